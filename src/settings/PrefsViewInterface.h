#pragma once
// The pages of the preferences window: General, Chat Windows, Connection and
// Language. Each page reads its settings while it is built and writes them
// only in Save(). The two per-user pages hold a login-mode flag: opened from
// the login window nobody has signed on yet, so they show the chosen user's
// values (or the defaults, for a user without a settings file) greyed out,
// and Save leaves them alone.

#include <View.h>

#include <string>
#include <vector>

class BCheckBox;
class BListView;
class BMenuField;
class BStringView;
class BTextControl;
class Locale;
class ZManager;
class ZPreferences;

// The width the pages need to show every text of the language table whole.
float PrefsPagesWidth(ZManager* manager);
// The height the tallest page needs.
float PrefsPagesHeight();

class PrefsView : public BView {
public:
    PrefsView(BRect frame, const char* name, ZManager* manager);

    // Whether Save may store what the page holds; a page that says no has
    // told the user why. No page stores anything unless every page agrees.
    virtual bool CanSave() { return true; }
    virtual void Save() {}
    void MessageReceived(BMessage* message) override;

protected:
    std::string Text(const char* key) const;
    ZPreferences* Prefs() const;

    ZManager* fManager;
};

// A page of one user's settings.
class UserPrefView : public PrefsView {
public:
    // hasUser false: there is no user file to read (a new or no UIN in the
    // login window), so the page shows the defaults.
    UserPrefView(BRect frame, const char* name, ZManager* manager, bool loginMode, bool hasUser);

protected:
    bool ReadUserBool(const char* key, bool defaultValue) const;
    int32 ReadUserInt32(const char* key, int32 defaultValue) const;
    bool WritesAllowed() const;

    bool fLoginMode;
    bool fHasUser;
};

class GenPrefView : public UserPrefView {
public:
    GenPrefView(BRect frame, ZManager* manager, bool loginMode, bool hasUser);

    void AttachedToWindow() override;
    void MessageReceived(BMessage* message) override;
    void Save() override;

    // The Deskbar rule: the flash box follows the Deskbar box.
    void SetDBStuffOn();
    uint32 ChosenEncoding() const { return fEncoding; }
    BCheckBox* Box(const char* key) const;
    BMenuField* EncodingField() const { return fEncodingField; }

private:
    void MarkEncoding(uint32 encoding);

    struct Setting {
        const char* key;
        const char* textKey;
        BCheckBox* box;
    };
    std::vector<Setting> fBoxes;
    BMenuField* fEncodingField = nullptr;
    uint32 fEncoding;
};

class ChatWindowPrefView : public UserPrefView {
public:
    ChatWindowPrefView(BRect frame, ZManager* manager, bool loginMode, bool hasUser);

    void Save() override;
    BCheckBox* Box(const char* key) const;

private:
    struct Setting {
        const char* key;
        bool defaultValue;
        BCheckBox* box;
    };
    std::vector<Setting> fBoxes;
};

class ConnectionPrefView : public PrefsView {
public:
    ConnectionPrefView(BRect frame, ZManager* manager);

    // A port outside 1 to 65535 or an empty host: an alert, and no.
    bool CanSave() override;
    void Save() override;

    BTextControl* HostField() const { return fHost; }
    BTextControl* PortField() const { return fPort; }
    BCheckBox* ReconnectBox() const { return fReconnect; }

private:
    void Refuse(const char* textKey, BTextControl* field);

    BTextControl* fHost;
    BTextControl* fPort;
    BCheckBox* fReconnect;
};

class LocalePrefView : public PrefsView {
public:
    // installedFolder: the program's own language folder, listed after the
    // settings folder's "Locale".
    LocalePrefView(BRect frame, ZManager* manager, const std::string& installedFolder);
    ~LocalePrefView() override;

    void Save() override;
    BListView* LanguageList() const { return fList; }

private:
    BListView* fList;
};
