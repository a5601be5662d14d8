#pragma once
// The login window: the user picks a saved user or types a UIN, gives the
// password, chooses whether it is remembered and whether the next start signs
// on by itself, and presses Login. The window then makes the user current,
// sends the sign-on command to the session and shows a progress strip with a
// Cancel button until the contact list closes it. A remembered user with
// auto-login and a saved password is signed on after a three second countdown
// unless the user cancels.

#include <Locker.h>
#include <Messenger.h>
#include <OS.h>
#include <View.h>
#include <Window.h>

#include <memory>

class BButton;
class BCheckBox;
class BMenuField;
class BPopUpMenu;
class BStringView;
class BTextControl;
class Locale;
class ZButton;
class ZManager;

class LoginView : public BView {
public:
    LoginView(BRect frame, ZManager* manager);

    // Index 0 ("Guest") clears the fields and boxes; other indexes name a
    // user by the label of that item of the user menu.
    void LoadUserSettings(int32 index);
    void LoadUserSettings(uint32 uin);
    void SaveUserSettings(uint32 uin);
    void EnableControls(bool enabled);
    // The UIN field read as a decimal number; 0 when it does not start with digits.
    uint32 TypedUin() const;
    void MakeUinFocus();
    void MakePasswordFocus();

    BTextControl* UinField() const { return fUin; }
    BTextControl* PasswordField() const { return fPassword; }
    BCheckBox* SavePasswordBox() const { return fSavePassword; }
    BCheckBox* AutoLoginBox() const { return fAutoLogin; }
    ZButton* LoginButton() const { return fLogin; }
    BPopUpMenu* UserMenu() const { return fUserMenu; }

private:
    void MakeUserList();

    BTextControl* fUin;
    BTextControl* fPassword;
    BCheckBox* fSavePassword;
    BCheckBox* fAutoLogin;
    ZButton* fSetup;
    ZButton* fLogin;
    BPopUpMenu* fUserMenu;
    BMenuField* fUserField;
    Locale* fLocale;
    ZManager* fManager;
};

class LoginProgressView : public BView {
public:
    LoginProgressView(BRect frame, Locale* locale);
    void AttachedToWindow() override;
    void SetCaption(const char* text);
    const char* Caption() const;
    BButton* CancelButton() const { return fCancel; }

private:
    BStringView* fCaption;
    BButton* fCancel;
    Locale* fLocale;
};

class LoginCountdownView : public BView {
public:
    LoginCountdownView(BRect frame, Locale* locale);
    ~LoginCountdownView() override;

    // Starts the countdown from three seconds (one tick at once, then one a second).
    void StartCountdown();
    void StopCountdown();
    void Tick();
    const char* Caption() const;
    BButton* CancelButton() const { return fCancel; }
    int32 SecondsLeft() const { return fSecondsLeft; }

    // The stop flag, shared with the countdown thread so that a thread
    // waking after the window has gone ends without touching it.
    struct Shared {
        BLocker lock{"countdown_lock"};
        bool stop = false;
        BMessenger window;
    };

private:
    static int32 CountdownThread(void* data);

    BLocker fLock{"countdown_view_lock"};
    int32 fSecondsLeft = 3;
    std::shared_ptr<Shared> fShared;
    BButton* fCancel;
    BStringView* fCaption;
    Locale* fLocale;
};

class LoginWindow : public BWindow {
public:
    LoginWindow(BRect frame, ZManager* manager);
    ~LoginWindow() override;

    void MessageReceived(BMessage* message) override;
    void DispatchMessage(BMessage* message, BHandler* target) override;
    bool QuitRequested() override;

    void LoadLoginSettings();
    void SaveLoginSettings();
    void SetCountdownMode(bool on);
    void SetProgressMode(bool on);
    void DoLogin();
    void DoLoginStep(const char* text);
    void StopCountdown();

    // Called by the window manager when it lets go of this window, which then
    // no longer reports its end there.
    void ForgetWindowManager() { fKnownToWindowManager = false; }

    bool InCountdownMode() const { return fCountingDown; }
    bool InProgressMode() const { return fSigningOn; }
    LoginView* View() const { return fLoginView; }
    LoginProgressView* ProgressView() const { return fProgressView; }
    LoginCountdownView* CountdownView() const { return fCountdownView; }

private:
    void SignOnFailed(const char* textKey);
    void HideTrayIcon();
    void RestoreBuiltSize();

    BRect fBuiltBounds;
    BRect fBuiltLoginBounds;
    LoginView* fLoginView;
    LoginProgressView* fProgressView;
    LoginCountdownView* fCountdownView;
    bool fCountingDown = false;
    bool fSigningOn = false;
    bool fKnownToWindowManager = true;
    Locale* fLocale;
    ZManager* fManager;
};
