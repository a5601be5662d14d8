#pragma once
// The contact list window and its top view. BuddyList is the command hub of
// the program: every report of the session and most user commands arrive
// here and are turned into calls on the services of the central manager.
// The view owns the manager.

#include <Message.h>
#include <Messenger.h>
#include <View.h>
#include <Window.h>

#include <string>

class BMenu;
class BMenuBar;
class BMenuItem;
class BuddyListInfoView;
class BuddyListStatusView;
class BuddyListView;
class Locale;
class ZManager;

class BuddyWindow : public BWindow {
public:
    BuddyWindow(BRect frame, ZManager* manager);
    bool QuitRequested() override;

private:
    ZManager* fManager;
};

// Indexes of the actions menu.
enum : int32 {
    kMenuSearch = 0,
    kMenuUpdateInfo = 1,
    kMenuChangePassword = 2,
    kMenuPreferences = 4,
    kMenuAbout = 5,
    kMenuLogin = 7,
    kMenuLogout = 8,
    kMenuQuit = 10,
};

class BuddyList : public BView {
public:
    BuddyList(BRect frame, ZManager* manager);
    explicit BuddyList(BMessage* archive);
    ~BuddyList() override;

    static BArchivable* Instantiate(BMessage* archive);
    status_t Archive(BMessage* archive, bool deep = true) const override;

    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    void MessageReceived(BMessage* message) override;

    void Init();
    void LoadPrefs();
    void DoGlobalPrefs();
    void DoDeskbarIcon(bool show);
    void Logout();
    void DoZaboICQStartupStuff();
    void DoZaboICQShutdownStuff();

    // For the window and for tests.
    ZManager* Manager() const { return fManager; }
    BMenu* ActionsMenu() const { return fActionsMenu; }
    BuddyListStatusView* StatusView() const { return fStatusView; }
    BuddyListView* ListContainer() const { return fListView; }
    BuddyListInfoView* InfoView() const { return fInfoView; }
    bool IsReplicant() const { return fReplicant; }
    uint32 LastUin() const { return fLastUin; }
    // The away-message prompt, while it is open.
    BMessenger AwayPrompt() const { return fAwayPrompt; }

private:
    void AddDragger();
    void BuildMenu();
    void SetSignedOnMenu();
    void SetSignedOffMenu();
    void ShowOwnStatus(int32 status, bool popupEnabled);
    void ChangeOwnStatus(BMessage* message);
    void SendStatus(int32 status, bool automatic);
    void SendAwayMessage(const std::string& text);
    void TakeAwayMessage(const std::string& text);
    void AskForAwayMessage(int32 status);
    void CloseAwayPrompt();
    void FetchAwayMessage(BMessage* message);
    void IncomingMessage(BMessage* message);
    void SignedOn();
    void SignedOff();
    void Reconnecting(BMessage* message);
    void SignOnFailed(BMessage* message);
    void DualLogin(BMessage* message);
    void ShowDisconnected(int32 status, const std::string& note);
    void TellChatWindows(bool online, const std::string& note);
    void ForwardToChat(BMessage* message);
    std::string CauseText(BMessage* message);
    void ReopenLogin();
    void InvokeSelection();
    void OpenUserWindow(BMessage* message);
    // A dialog frame of that size beside this view, and a general window shown.
    BRect DialogFrame(float width, float height);
    BMessenger OpenDialog(BWindow* window);
    bool ActivateDialog(const BMessenger& dialog);
    void OpenHistory(BMessage* message);
    void RecordSentURL(BMessage* message);
    void RedrawList();
    void ShowHiddenWindow();
    void InstallWantedTrayIcon();
    BMessage TrayLabels() const;
    bool HandleContactMessage(BMessage* message);
    bool HandleWindowMessage(BMessage* message);
    bool HandleSessionMessage(BMessage* message);

    bool fReplicant = false;
    // The user signed off: reconnect reports the session sent before it took
    // that in are stale. Until the session's next sign-on or sign-off report.
    bool fSignOffAsked = false;
    bool fDestroying = false;
    uint32 fLastUin = 0;
    BMenuBar* fMenuBar = nullptr;
    BuddyListView* fListView = nullptr;
    BuddyListStatusView* fStatusView = nullptr;
    BuddyListInfoView* fInfoView = nullptr;
    BMenu* fActionsMenu = nullptr;
    BMenuItem* fLoginItem = nullptr;
    BMenuItem* fLogoutItem = nullptr;
    BMenuItem* fQuitItem = nullptr;
    BRect fFrame;
    ZManager* fManager = nullptr;
    Locale* fLocale = nullptr;
    BMessenger fUpdateInfo;      // the own-details editor while it is open
    BMessenger fPasswordChanger; // the password changer while it is open
    BMessenger fAwayPrompt;      // the away-message prompt while it is open
};
