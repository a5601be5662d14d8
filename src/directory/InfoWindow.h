#pragma once
// The user info window: what the ICQ directory says about one user, on three
// tabs (basic details, extended details, profile). It asks the session for
// the details when it opens and fills its fields as the two replies arrive;
// a spinner and a progress strip show what is still awaited. Its buttons add
// the user to the contact list and open the user's private notes.

#include <String.h>
#include <View.h>
#include <Window.h>

class BarberPole;
class BStringView;
class BTabView;
class BTextView;
class Locale;
class ZButton;
class ZManager;

// The progress strip at the bottom of the info window.
class ZStatusView : public BView {
public:
    ZStatusView(BRect frame, ZManager* manager);

    void Draw(BRect updateRect) override;
    void SetDone1(); // the basic details arrived
    void SetDone2(); // the extended details arrived
    bool BothDone() const { return basicDone && extendedDone; }
    const char* Text() const { return text.String(); }

private:
    BString text;
    bool basicDone = false;
    bool extendedDone = false;
    Locale* locale;
};

class InfoView : public BView {
public:
    // Texts of the replies are in `encoding` (a conversion constant).
    InfoView(BRect frame, const char* name, uint32 uin, uint32 encoding, ZManager* manager);

    void AttachedToWindow() override;
    // The basic details; returns the nickname when the reply held a non-empty one.
    BString UpdateDisplay(BMessage* message);
    void UpdateDisplay2(BMessage* message);
    // Stops and removes the spinner (call with the window locked).
    void RemoveSpinner();

    // What the location and age/sex fields show for a reply, or nothing
    // (false) when the reply leaves the field as it was.
    static bool ComposeLocation(BMessage* message, BString& location);
    static bool ComposeAgeSex(BMessage* message, BString& ageSex);
    static bool ComposeTimezone(BMessage* message, BString& zone);

private:
    BView* AddPage(BTabView* tabs, const char* name, const char* labelKey);
    BStringView* AddRows(BView* page, const char* boxKey, const char* const* labelKeys,
                         BStringView** values, int count);
    void BuildButtons(BRect bounds);
    void FinishIfDone();
    BString Text(BMessage* message, const char* field);

    BTabView* tabs = nullptr;
    BStringView* basic[6] = {};    // UIN, nick, first, last, e-mail, authorization
    BStringView* extended[6] = {}; // web page, location, country, phone, time zone, age/sex
    BTextView* profile = nullptr;
    ZButton* closeButton = nullptr;
    ZButton* addButton = nullptr;
    ZButton* notesButton = nullptr;
    ZStatusView* status = nullptr;
    BarberPole* spinner = nullptr;
    uint32 uin;
    uint32 encoding;
    ZManager* manager;
    Locale* locale;
};

class InfoWindow : public BWindow {
public:
    // encoding: the contact's; kFollowDefaultEncoding (or unknown) takes the
    // user's default.
    InfoWindow(BRect frame, uint32 uin, const char* nick, ZManager* manager, uint32 encoding = 42);

    ~InfoWindow() override;
    bool QuitRequested() override;
    void DispatchMessage(BMessage* message, BHandler* target) override;
    void MessageReceived(BMessage* message) override;
    void AddPerson();

    uint32 Uin() const { return uin; }
    InfoView* View() const { return infoView; }

private:
    void OpenNotes();
    void TellClosed();
    void SendToContactList(BMessage* message);

    InfoView* infoView;
    BString nickname;
    uint32 uin;
    ZManager* manager;
    bool told = false; // the contact list knows the window is gone
};
