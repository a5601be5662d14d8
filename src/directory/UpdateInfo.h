#pragma once
// The editor of the user's own published details. It starts from the details
// the session fetched at sign-on (its Update button waits for them, so a save
// never blanks what is published), sends the edited details to the session,
// which uploads them, and reports the server's answer: on success it closes,
// on failure it says so and stays open. Sex, country and the authorization
// choice are also kept in the user's settings.

#include <MenuItem.h>
#include <Window.h>

#include "PList.h"

#include <string>

class BMenu;
class BMenuField;
class BTextControl;
class BTextView;
class ZButton;
class ZManager;

class CountryMenuItem : public BMenuItem {
public:
    CountryMenuItem(const char* label, BMessage* message, int16 code)
        : BMenuItem(label, message), code(code) {}
    int16 code;
};

// True when the item's code is the int16 that `code` points to.
bool global_code_find(CountryMenuItem* item, void* code);

class UpdateInfoWindow : public BWindow {
public:
    UpdateInfoWindow(BRect frame, ZManager* manager);
    // Also a window quit without QuitRequested leaves the general windows.
    ~UpdateInfoWindow() override;

    bool QuitRequested() override;
    void DispatchMessage(BMessage* message, BHandler* target) override;
    void MessageReceived(BMessage* message) override;

    void Load();
    void Save();
    // Whether the details to start from have arrived (Update is enabled).
    bool HasDetails() const { return haveDetails; }
    bool IsWaiting() const { return resultsAwaited > 0; }

private:
    void BuildViews();
    BView* AddPage(const char* name);
    BTextControl* AddField(BView* page, BRect frame, const char* name, const char* key,
                           int32 maxBytes);
    BMenuField* AddMenuField(BView* page, BRect frame, const char* key, BMenu* menu);
    void BuildCountryMenu(BMenu* menu);
    void MarkCountry(int16 code);
    void MarkSex(int32 sex);
    void ShowDetails(BMessage* details);
    void TakeResult(BMessage* result);
    int32 MarkedSex() const;
    std::string Outgoing(const char* utf8) const;
    std::string Incoming(BMessage* message, const char* field, int32 maxBytes) const;
    void ShowAlert(const char* text);

    BTextControl* nick = nullptr;
    BTextControl* first = nullptr;
    BTextControl* last = nullptr;
    BTextControl* email = nullptr;
    BTextControl* age = nullptr;
    BTextControl* city = nullptr;
    BTextControl* state = nullptr;
    BTextControl* zip = nullptr;
    BTextControl* home = nullptr;
    BTextControl* phone = nullptr;
    BTextView* profile = nullptr;
    BMenuItem* authYes = nullptr;
    BMenuItem* authNo = nullptr;
    BMenuItem* sexMale = nullptr;
    BMenuItem* sexFemale = nullptr;
    BMenuItem* sexUnspecified = nullptr;
    PList<CountryMenuItem> countries;
    ZButton* updateButton = nullptr;
    bool authRequired = false;
    int16 countryCode = 1;
    bool haveDetails = false;
    int32 resultsAwaited = 0;
    bool resultFailed = false;
    ZManager* manager;
};
