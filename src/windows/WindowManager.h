#pragma once
// WindowManager: knows every window of the program except message boxes. It
// opens the contact list and login windows, keeps the registry of per-contact
// windows (one chat and one info window per contact) and routes messages
// about a contact to them, keeps the general windows so they can be closed
// together, places new windows on the screen and remembers, per signed-on
// user, where each contact's chat window was left ("windowpos-<uin>").
//
// Not a looper: every operation runs on the caller's thread under
// "window_lock" (recursive). Lock order: this lock, then a window's lock.

#include <Locker.h>
#include <Messenger.h>
#include <Point.h>
#include <Rect.h>
#include <SupportDefs.h>

#include <string>

#include "PList.h"

class BMessage;
class BView;
class BWindow;
class LoginWindow;
class ZManager;

// One registered per-contact window; (uin, type) is unique in the registry.
struct IMWindowItem {
    uint32 uin;
    int32 type; // "wtype": 1 chat window, 2 user info window
    BWindow* window;
    BMessenger messenger; // reaches the window only while it exists
    uint32 ownerUin = 0;  // the signed-on user it was opened for
};

// One remembered chat window frame.
struct WinPos {
    uint32 uin;
    BRect frame;
};

class WindowManager {
public:
    explicit WindowManager(ZManager* manager);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // ---- Contact list and login windows ------------------------------------
    void OpenBuddyList(BPoint* where = nullptr);
    void ToggleHidden();
    void OpenSignOnWindow(BPoint* where = nullptr);
    void SignOnStop();
    // The server took the sign-on: the login window stores what it keeps
    // only then (the password) before it is closed.
    void SignOnAccepted();
    void CloseSignOnWindow(bool quit);
    void SendBuddyListMessage(BMessage* message);
    void SendSignOnMessage(BMessage* message);

    // The contact list view, where every session report goes; set by the
    // view itself when it is attached to its window.
    void SetBuddyListView(BView* view);
    BView* BuddyListView();
    BWindow* SignOnWindow();
    // A login window going away forgets itself (only if it is still the one).
    void SignOnWindowGone(BWindow* window);

    // ---- Per-contact windows -------------------------------------------------
    BWindow* OpenUserWindow(BMessage* message);
    BWindow* MakeMessageWindow(uint32 uin, const char* name, bool minimize, uint32 encoding);
    // near: the window to open beside (locked by the caller), or null for
    // the middle of the screen. encoding: the contact's, or
    // kFollowDefaultEncoding to take the contact list's (else the default).
    BWindow* MakeInfoWindow(uint32 uin, const char* name, BWindow* near, uint32 encoding = 42);
    void ForwardIncomingMessage(BMessage* message, bool create);
    void BroadcastMessage(BMessage* message, bool toContactList);
    // Posts a copy to the registered window of (uin, type), when there is one.
    void PostToUserWindow(uint32 uin, int32 type, BMessage* message);
    void UserWindowClosed(BMessage* message);
    void UserWindowOpened(BMessage* message);
    void SwitchUserWindow(BMessage* message);
    void CloseAllIMWindows();
    // Closes every window it knows except the contact list window, each one
    // asked (QuitRequested) and gone before this returns, and saves the
    // window positions with the frames of the chat windows that were open.
    // The contact list window runs it before the manager goes away, so that
    // no window outlives the services it uses.
    void CloseEveryWindow();
    // The registered window of (uin, type), or null.
    BWindow* FindUserWindow(uint32 uin, int32 type);
    int32 CountUserWindows();

    // ---- General windows ---------------------------------------------------------
    void AddGeneralWindow(BWindow* window);
    void CloseGeneralWindow(BWindow* window, bool quit);
    void CloseAllGeneralWindows();
    int32 CountGeneralWindows();
    BWindow* GeneralWindowAt(int32 index);
    // One preferences window at a time: a second request brings the open one
    // forward. loginUin: the user chosen in the login window (login mode).
    void OpenPrefsWindow(bool loginMode, BPoint* where = nullptr, uint32 loginUin = 0);
    // A fresh about box on every request.
    void DoAbout();
    // The open preferences window and the newest open about box, or null.
    BWindow* PrefsWindowShown();
    BWindow* AboutBoxShown();
    BWindow* SearchResultsShown();
    void OpenEmailSearchResultsWindow(BMessage* message);
    void ForwardEmailSearchResults(BMessage* message);
    // Forgets the results window; a report naming another (an earlier window
    // whose report came late) leaves the open one alone.
    void EmailSearchResultsWindowClosed(const BMessenger& closed = BMessenger());

    // ---- Frames ------------------------------------------------------------------------
    void CenterFrame(BRect& frame);
    void MakeDialogFrame(BRect& frame, BPoint origin);
    void MakeDialogFrame(BRect& frame, BWindow* window);
    void MakeDialogFrame(BRect& frame, BView* view);
    void AdjustFrame(BRect& frame);

    // ---- Window positions ----------------------------------------------------------
    void SetProgramUser(uint32 uin);
    bool FindWindowPosition(uint32 uin, BRect& frame);
    void SetWindowPosition(uint32 uin, BRect frame);
    void LoadWindowPositions();
    void SaveWindowPositions();
    // The frame the next chat window without a remembered frame gets.
    BRect CascadeFrame();

private:
    IMWindowItem* FindItem(uint32 uin, int32 type);
    // A contact's window title and encoding: from the message, else the
    // contact list, else the UIN and the default encoding.
    std::string ContactName(BMessage* message, uint32 uin);
    uint32 ContactEncoding(BMessage* message, uint32 uin);
    void FreeWindowPositions();
    // Remembers the frame of an open chat window of the current user.
    void RememberFrame(const IMWindowItem* item);
    void QuitAndForget(BWindow* window);
    // A dialog's frame next to the contact list window, or centred without one.
    void PlaceDialog(BRect& frame);
    std::string WindowPositionsFileName() const;

    BRect fCascade;
    PList<IMWindowItem> fUserWindows;
    PList<WinPos> fPositions;
    PList<BWindow> fGeneralWindows;
    BView* fBuddyList = nullptr;
    BMessenger fBuddyListMessenger;
    LoginWindow* fLoginWindow = nullptr;
    BMessenger fResultsWindow;
    // Messengers, not pointers: a closed window must not be reached.
    BMessenger fPrefsWindow;
    BMessenger fAboutBox;
    BLocker fLock{"window_lock"};
    uint32 fUin = 0;
    bool fClosingAll = false;
    ZManager* fManager;
};
