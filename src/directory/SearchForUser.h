#pragma once
// The search window: looks a user up by UIN (opens that user's info window)
// or searches the ICQ directory by name or by e-mail address (the results
// arrive in the search results window). It stays open after a search.

#include <Messenger.h>
#include <String.h>
#include <Window.h>

#include <optional>

class BRadioButton;
class BTextControl;
class BView;
class ZManager;

class SearchUserWindow : public BWindow {
public:
    enum Mode { kByUin = 1, kByName = 2, kByEmail = 3 };

    // opener: the view that asked for the window (the contact list), whose
    // window the info window of a UIN lookup opens beside.
    SearchUserWindow(BRect frame, BView* opener, ZManager* manager);
    ~SearchUserWindow() override;

    void MessageReceived(BMessage* message) override;
    void DispatchMessage(BMessage* message, BHandler* target) override;
    bool QuitRequested() override;

    int32 CurrentMode() const { return mode; }

    // The UIN the text names: digits only (blanks around them allowed),
    // from 1 to 4294967295; nothing for anything else.
    static std::optional<uint32> ParseUin(const char* text);
    // A number no two searches of this program share, for "SEARCH_ID".
    static int32 NextSearchId();

private:
    void BuildLayout();
    BTextControl* AddField(BView* parent, float top, const char* name, const char* labelKey);
    void SetMode(int32 newMode);
    void StartSearch();
    void LookUpUin();
    void SearchDirectory(BMessage* request);
    void ShowAlert(const char* text);
    const char* Text(const char* key) const;
    void Unregister();

    int32 mode = kByUin;
    BRadioButton* uinRadio = nullptr;
    BRadioButton* nameRadio = nullptr;
    BRadioButton* emailRadio = nullptr;
    BTextControl* uinField = nullptr;
    BTextControl* nickField = nullptr;
    BTextControl* firstField = nullptr;
    BTextControl* lastField = nullptr;
    BTextControl* emailField = nullptr;
    BMessenger contactListWindow; // reaches it only while it exists
    ZManager* manager;
    bool unregistered = false;
};
