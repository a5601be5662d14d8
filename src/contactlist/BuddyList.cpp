/*
 * Runs the contact list window of an ICQ client. Its view takes messages from the session, the
 * menus, the tray icon and other windows and turns them into calls on the services held by one
 * ZManager. Three handlers are offered a message in turn, and the first to claim it ends the
 * search. Sign-on state lives in the manager's loggedIn and ownUin and in fLastUin and
 * fSignOffAsked here; menus, status strip, tray icon and chat windows are brought in line when it
 * changes. Attaching the view builds its menus and children, so it must happen before messages are
 * handled.
 */
#include "BuddyList.h"

#include <Application.h>
#include <Bitmap.h>
#include <Debug.h>
#include <Dragger.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <Message.h>
#include <OS.h>
#include <PopUpMenu.h>

#include <Alert.h>
#include <Messenger.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "AwayMessageWindow.h"
#include "BuddyListStatusView.h"
#include "BuddyListView.h"
#include "ChatWindow.h"
#include "Globals.h"
#include "History.h"
#include "HistoryWindow.h"
#include "KDeskbar.h"
#include "Locale.h"
#include "MiscStuff.h"
#include "PasswordChanger.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "ResourceBitmaps.h"
#include "SearchForUser.h"
#include "TrayIcon.h"
#include "UpdateInfo.h"
#include "WindowManager.h"
#include "ZManager.h"
#include "classSoundMaster.h"
#include "protoICQ.h"

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";
// In microseconds, so a tenth of a second. Shutdown sleeps this long after Logout, which only
// posts its request to the session.
constexpr bigtime_t kLogoutGrace = 100000;
constexpr int32 kFailureSound = 8;
// bigtime_t counts microseconds. The type is 64 bits wide, so a delay multiplied by it does not
// overflow: 3000 seconds already gives 3,000,000,000, too much for an int32.
constexpr bigtime_t kSecond = 1000000;

// Library disconnection reasons, as the session reports them in "REASON".
enum : int32 {
    kReasonNetwork = 1,
    kReasonUnknownUin = 2,
    kReasonRateLimited = 3,
    kReasonPassword = 4,
    // CauseText gives this and kReasonPassword the same text.
    kReasonPasswordMismatch = 5,
    kReasonDualLogin = 6,
    kReasonRefused = 7,
};

// An alert that goes its own way: the window that asked for it may be gone.
void ShowAlert(const std::string& text) {
    auto* alert =
        new BAlert("", text.c_str(), "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
    // Go with a null invoker returns at once and the alert deletes itself when it is closed, so no
    // caller waits and nobody may keep the pointer.
    alert->Go(nullptr);
}

// A missing field reads as 0, the same as a field that holds 0. Callers build on that: a UIN, a
// CODE or a DELAY of 0 means there is none.
int32 Int32Field(const BMessage* message, const char* name) {
    int32 value = 0;
    message->FindInt32(name, &value);
    return value;
}

// UINs travel in messages as int32, and the cast brings the unsigned value back. 3000000000 is
// carried as -1294967296 and comes out as 3000000000 again.
uint32 UinField(const BMessage* message, const char* name) {
    return static_cast<uint32>(Int32Field(message, name));
}

// Sends a message to the tray icon; without one it is lost.
void TellDeskbar(const BMessage* message) {
    KDeskbar::Instance()->TalkToReplicant(message);
}

} // namespace

ZPLATFORM_REGISTER_ARCHIVABLE(BuddyList);

// ---- The window ----------------------------------------------------------------------

BuddyWindow::BuddyWindow(BRect frame, ZManager* manager)
    : BWindow(frame, manager && manager->locale ? manager->locale->FindString("title3") : "",
              B_DOCUMENT_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, B_NOT_ZOOMABLE, B_ALL_WORKSPACES),
      fManager(manager) {
    // Without a manager or its settings the window keeps the frame it was given and shows on all
    // workspaces. The "blrect" read here is the one QuitRequested writes, and it passes through
    // AdjustFrame before it is applied.
    if (fManager && fManager->prefs) {
        BRect saved = fManager->prefs->ReadRect("blrect", frame, true);
        if (fManager->windowManager) {
            fManager->windowManager->AdjustFrame(saved);
        }
        MoveTo(saved.LeftTop());
        ResizeTo(saved.Width(), saved.Height());
        const bool allWorkspaces = fManager->prefs->ReadBool("bl_aw", true, false);
        SetWorkspaces(allWorkspaces ? B_ALL_WORKSPACES : B_CURRENT_WORKSPACE);
    }
    // One pulse a second, for views that ask for B_PULSE_NEEDED. QuitRequested sets the rate to 0
    // before it closes the other windows.
    SetPulseRate(1000000);
}

// A close of this window by the user (its close box, Command+W, the window
// manager) while the tray icon is shown hides it to the tray instead; the
// application's own quit and "killapp" = false still close it.
// Closing, the other windows close first, while this window and every service
// are still there: the manager goes with this window's view, and no window
// may outlive it. That holds also when only this window closes ("killapp").
bool BuddyWindow::QuitRequested() {
    // Written before anything is decided, so the position is kept also when the window only hides
    // to the tray.
    if (fManager && fManager->prefs) {
        fManager->prefs->WriteRect("blrect", Frame(), true);
    }
    bool killApp = true;
    BMessage* current = CurrentMessage();
    // A close by the user is recognised by what is absent: a B_QUIT_REQUESTED without a "killapp"
    // field. Code that wants a real close from this window has to add the field, whatever its
    // value.
    const bool userClose = current && current->what == B_QUIT_REQUESTED &&
                           current->FindBool("killapp", &killApp) != B_OK;
    // The flag alone is not enough, because it tells only what was true when it was last set. The
    // tray is asked as well, since a window hidden without an icon could not be brought back.
    if (userClose && fManager && fManager->deskbarIconShown &&
        KDeskbar::Instance()->CountReplicant(kViewName) > 0) {
        // Hide calls are counted, and a window hidden twice needs two Shows. ShowHiddenWindow
        // calls Show once, so Hide must not be called on a window that is hidden already.
        if (!IsHidden()) {
            Hide();
        }
        return false;
    }
    SetPulseRate(0);
    if (fManager && fManager->windowManager) {
        fManager->windowManager->CloseEveryWindow();
    }
    // "killapp" = false closes this window and leaves the application running. With "killapp" =
    // true, or with no such field and no tray icon to hide to, the code goes on and posts a quit
    // to the application.
    if (current && current->FindBool("killapp", &killApp) == B_OK && !killApp) {
        return true;
    }
    if (be_app) {
        be_app->PostMessage(B_QUIT_REQUESTED);
    }
    return true;
}

// ---- Construction and archiving ------------------------------------------------------

BuddyList::BuddyList(BRect frame, ZManager* manager)
    : BView(frame, "BuddyView", B_FOLLOW_ALL, B_WILL_DRAW | B_PULSE_NEEDED),
      fFrame(frame.OffsetToCopy(0, 0)), fManager(manager) {
    // False means the view lives in the application's own window. Workspace and tray icon settings
    // are applied only in that case.
    fReplicant = false;
    AddDragger();
}

// Builds the view from an archive, as a replicant. The manager of the archiving program can't
// travel along, so a new one is made here; the bounds and the signed-on flag are what Archive adds
// for it. fFrame is moved to the origin, because the dragger and the child views are laid out in
// the view's own coordinates.
BuddyList::BuddyList(BMessage* archive) : BView(archive) {
    SetName("BuddyList");
    fManager = new ZManager();
    fReplicant = true;
    BRect bounds = Bounds();
    archive->FindRect("buddy_bounds", &bounds);
    fFrame = bounds.OffsetToCopy(0, 0);
    bool loggedIn = false;
    archive->FindBool("logged_in", &loggedIn);
    fManager->loggedIn = loggedIn;
    _setDebugFlag(false);
    AddDragger();
}

BuddyList::~BuddyList() {
    // Set first, because removing the icon ends in ShowHiddenWindow, which must not show a window
    // that is being torn down. The manager is deleted last: DoDeskbarIcon still writes to it. This
    // view owns the manager in both cases, whether it was passed in or made from an archive.
    fDestroying = true;
    if (fManager && fManager->deskbarIconShown) {
        DoDeskbarIcon(false);
    }
    delete fManager;
    fManager = nullptr;
}

void BuddyList::AddDragger() {
    // The handle takes the bottom left corner, 8 by 8 pixels, since both edges of a BRect count:
    // with a bottom of 299 it covers rows 292 to 299.
    const BRect bounds = fFrame;
    AddChild(new BDragger(BRect(0, bounds.bottom - 7, 7, bounds.bottom), this,
                          B_FOLLOW_LEFT | B_FOLLOW_BOTTOM, B_WILL_DRAW));
}

// Returns null for an archive of another class. Otherwise the caller gets a new view, which still
// has no menus or lists: those are made when it is attached to a window.
BArchivable* BuddyList::Instantiate(BMessage* archive) {
    if (!validate_instantiation(archive, "BuddyList")) {
        return nullptr;
    }
    return new BuddyList(archive);
}

// The children are not archived: a replicant builds its own in Init.
status_t BuddyList::Archive(BMessage* archive, bool) const {
    BView::Archive(archive, false);
    // The signature tells a host that receives this archive which program holds the code of the
    // class. "buddy_bounds" and "logged_in" are read back by the archive constructor.
    archive->AddString("add_on", APP_SIGNATURE);
    archive->AddRect("buddy_bounds", Bounds());
    archive->AddBool("logged_in", fManager && fManager->loggedIn);
    return B_OK;
}

// ---- Building the view -----------------------------------------------------------------

void BuddyList::Init() {
    // The order matters. The locale must be set before BuildMenu takes its labels from it, and the
    // menu bar must be in the view before the children are placed, as its final height decides
    // where they start.
    DoZaboICQStartupStuff();
    fLocale = fManager->locale;
    BuildMenu();

    const float width = fFrame.Width();
    const float height = fFrame.Height();
    const float menuBottom = fMenuBar->Frame().bottom + 1;
    // The info view begins with no height, its top and bottom being the same row, and the list
    // starts at that row too. The list and the status strip share the rest: with a height of 300
    // the list ends at 286 and the strip runs from 287 to 300.
    fInfoView = new BuddyListInfoView(BRect(0, menuBottom, width, menuBottom), fManager);
    AddChild(fInfoView);
    fListView = new BuddyListView(BRect(0, menuBottom, width, height - 14), fManager);
    AddChild(fListView);
    fStatusView = new BuddyListStatusView(BRect(0, height - 13, width, height), fManager);
    AddChild(fStatusView);

    // Automatic away stays off until LoadPrefs has read the user's setting.
    fInfoView->autoAway = false;
    fStatusView->SetAutoAway(false);
}

// Builds the menu in its signed-off state: only About, the login item and Quit are enabled.
// SetSignedOnMenu and SetSignedOffMenu find several items by index, and separators count, which
// puts the preferences item at 4. An item added or moved here therefore needs the kMenu constants
// changed with it.
void BuddyList::BuildMenu() {
    auto label = [this](const char* key, bool ellipsis) {
        std::string text = fLocale->FindString(key);
        if (ellipsis) {
            text += kEllipsis;
        }
        return text;
    };
    fMenuBar = new BMenuBar(BRect(0, 0, fFrame.Width(), fFrame.Height()), "menu_bar",
                            B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_ITEMS_IN_ROW, true);
    fActionsMenu = new BMenu(fLocale->FindString("constant1"), B_ITEMS_IN_COLUMN);
    auto add = [this](const std::string& text, uint32 what, bool enabled) {
        auto* item = new BMenuItem(text.c_str(), new BMessage(what));
        item->SetEnabled(enabled);
        fActionsMenu->AddItem(item);
        return item;
    };
    add(label("menuitem1", true), BUDDY_SEARCH, false);
    add(label("menuitem2", true), BUDDY_UPDATE_INFO, false);
    add(label("menuitem3", true), BUDDY_CHANGE_PASSWORD, false);
    fActionsMenu->AddSeparatorItem();
    add(label("menuitem4", true), BUDDY_OPEN_PREFS, false);
    add(label("menuitem5", true), BUDDY_ABOUT, true);
    fActionsMenu->AddSeparatorItem();
    fLoginItem = add(label("menuitem6", false), BUDDY_LOGIN, true);
    fLogoutItem = add(label("menuitem7", false), BUDDY_LOGOUT, false);
    fActionsMenu->AddSeparatorItem();
    fQuitItem =
        new BMenuItem(label("menuitem8", false).c_str(), new BMessage(B_QUIT_REQUESTED), 'Q');
    fActionsMenu->AddItem(fQuitItem);
    // The bar builds its native menus as items join it, so it joins the view first.
    AddChild(fMenuBar);
    fMenuBar->AddItem(fActionsMenu);
}

void BuddyList::AttachedToWindow() {
    // Init comes first because it creates the menus, the list and the status strip that the
    // following lines set targets on.
    Init();
    fManager->icq->SetTarget(this, nullptr);
    if (fManager->windowManager) {
        fManager->windowManager->SetBuddyListView(this);
    }
    // Must come before the quit item gets its own target: this call sets the target of every item
    // in the menu and would otherwise take Quit back from the application.
    fActionsMenu->SetTargetForItems(this);
    if (be_app) {
        fQuitItem->SetTarget(be_app);
    }
    ClickableListView* list = fListView->List();
    list->SetTarget(this);
    list->ContactPopup()->SetTargetForItems(this);
    // A double click or Enter on the list then arrives here as BUDDY_LIST_INVOKE and opens the
    // selected contact.
    list->SetInvocationMessage(new BMessage(BUDDY_LIST_INVOKE));
    if (fManager->people) {
        fManager->people->SetDisplayList(list);
    }
    // A replicant whose archive said it was signed on gets no login window.
    if (!fManager->loggedIn && fManager->windowManager) {
        fManager->windowManager->OpenSignOnWindow(nullptr);
    }
}

// Runs while the manager still exists, as only the destructor deletes it. The sign-off needs its
// session and window manager.
void BuddyList::DetachedFromWindow() {
    DoZaboICQShutdownStuff();
}

// ---- Settings --------------------------------------------------------------------------

void BuddyList::LoadPrefs() {
    ZPreferences* prefs = fManager->prefs;
    if (!prefs) {
        return;
    }
    // Signed on, the saved status is put into force in four places: the strip, its record of the
    // user's choice, the session and the tray icon. PREFS_RELOAD leads here as well, so a reload
    // sends the status again. Signed off, only the automatic away setting below is applied.
    if (fManager->loggedIn) {
        int32 status = prefs->ReadInt32("status", 0, false);
        // Only the seven statuses a user can choose are ever saved; any other
        // value in the settings file signs on as Available.
        if (status < 0 || status > static_cast<int32>(ICQ_STATUS_INVISIBLE)) {
            status = 0;
        }
        ShowOwnStatus(status, true);
        fStatusView->UserChoseStatus(status);
        // The text goes out before the status, so an away status never reaches the session ahead
        // of the message that belongs to it.
        SendAwayMessage(AwayMessages::Current(prefs));
        SendStatus(status, false);
        BMessage tray(BUDDY_MY_STATUS);
        tray.AddInt32("status", status);
        TellDeskbar(&tray);
    }
    const bool autoAway = prefs->ReadBool("gm_id", true, false);
    fStatusView->SetAutoAway(autoAway);
    fInfoView->autoAway = autoAway;
}

void BuddyList::DoGlobalPrefs() {
    ZPreferences* prefs = fManager->prefs;
    if (!prefs) {
        return;
    }
    const bool sounds = prefs->ReadBool("gm_ps", true, false);
    // Sounds and the tray icon are touched only where the setting differs from the present state,
    // so reloading unchanged settings does not remove and install the icon again.
    if (fManager->sounds && sounds != fManager->sounds->IsEnabled()) {
        fManager->sounds->SetEnabled(sounds);
    }
    if (!fReplicant) {
        const bool allWorkspaces = prefs->ReadBool("bl_aw", true, false);
        if (Window()) {
            Window()->SetWorkspaces(allWorkspaces ? B_ALL_WORKSPACES : B_CURRENT_WORKSPACE);
        }
        const bool trayIcon = prefs->ReadBool("gm_di", true, false);
        if (trayIcon != fManager->deskbarIconShown) {
            DoDeskbarIcon(trayIcon);
        }
        // Sent on every reload, also to an icon that was there before, because the flash setting
        // may have changed while the icon setting did not.
        if (trayIcon) {
            BMessage flash(TRAY_FLASH_ENABLE);
            flash.AddBool("enabled", prefs->ReadBool("gm_fl", true, false));
            TellDeskbar(&flash);
        }
    }
    // The fallback for a contact added without an encoding and for the history of a contact the
    // list does not know.
    fManager->defaultEncoding = static_cast<uint32>(prefs->ReadInt32("def_encoding", 14, false));
}

// The icon in the tray is a copy made from an archive: the local one goes as
// soon as it is installed. An install that fails leaves the shown flag off,
// so the next settings step or sign-on tries again.
void BuddyList::DoDeskbarIcon(bool show) {
    // Removing clears the flag and then shows the window if it was hidden to the tray. Installing
    // works from a temporary TrayIcon, checks with the tray that a copy is really there, and only
    // then sends it its first state.
    KDeskbar* deskbar = KDeskbar::Instance();
    if (!show) {
        deskbar->RemoveReplicant(kViewName);
        fManager->deskbarIconShown = false;
        ShowHiddenWindow();
        return;
    }
    BBitmap* active = nullptr;
    BBitmap* inactive = nullptr;
    GetBitmapFromResources(active, kTrayBitmapId, fLocale);
    GetBitmapFromResources(inactive, kTrayFlashBitmapId, fLocale);
    {
        TrayIcon icon(BRect(0, 0, 15, 15), active, inactive);
        icon.SetLabels(TrayLabels());
        deskbar->AddReplicant(&icon, false);
    }
    fManager->deskbarIconShown = deskbar->CountReplicant(kViewName) > 0;
    if (!fManager->deskbarIconShown) {
        return;
    }
    // The new copy knows nothing of the current state, so it is told to stop flashing and which
    // status to show. The status strip can still be null if Init has not run; then 0 is sent.
    BMessage flashOff(TRAY_FLASH_OFF);
    TellDeskbar(&flashOff);
    BMessage status(BUDDY_MY_STATUS);
    status.AddInt32("status", fStatusView ? fStatusView->status : 0);
    TellDeskbar(&status);
}

// Without an icon there is no way back to a hidden contact list.
void BuddyList::ShowHiddenWindow() {
    // Window() is null once the view is detached. The IsHidden test keeps a visible window from
    // getting a Show it does not need.
    if (!fDestroying && Window() && Window()->IsHidden()) {
        Window()->Show();
    }
}

// The popup texts the icon takes with it into the tray.
BMessage BuddyList::TrayLabels() const {
    // Gives an empty label while no locale is set, so the message has all its fields in any case.
    auto text = [this](const char* key, bool ellipsis) {
        std::string label = fLocale ? fLocale->FindString(key) : "";
        if (ellipsis) {
            label += kEllipsis;
        }
        return label;
    };
    BMessage labels;
    labels.AddString(TrayIcon::kLabelOneMessage, text("text240", false).c_str());
    labels.AddString(TrayIcon::kLabelMessages, text("text241", false).c_str());
    labels.AddString(TrayIcon::kLabelSearch, text("menuitem1", true).c_str());
    labels.AddString(TrayIcon::kLabelUpdateInfo, text("menuitem2", true).c_str());
    labels.AddString(TrayIcon::kLabelPreferences, text("menuitem4", true).c_str());
    // The status labels are added under one name, so the index of a label is its status: status 3
    // uses the key "menuitem23" and is found at index 3. The order of this loop has to stay that
    // of the statuses.
    for (int32 i = 0; i <= static_cast<int32>(ICQ_STATUS_INVISIBLE); ++i) {
        const std::string key = "menuitem2" + std::to_string(i);
        labels.AddString(TrayIcon::kLabelStatus, text(key.c_str(), false).c_str());
    }
    labels.AddString(TrayIcon::kLabelContactList, text("title3", false).c_str());
    labels.AddString(TrayIcon::kLabelQuit, text("menuitem8", false).c_str());
    labels.AddString(TrayIcon::kLabelToolTip, text("constant1", false).c_str());
    return labels;
}

// The icon goes with a sign-off; it comes back with the next sign-on when
// the user wants it, a reconnection included.
void BuddyList::InstallWantedTrayIcon() {
    // Does nothing for a replicant, without settings, when the icon is already shown or when the
    // user does not want one. The flash setting is sent only if the install worked, since there is
    // nobody to receive it otherwise.
    if (fReplicant || !fManager->prefs || fManager->deskbarIconShown ||
        !fManager->prefs->ReadBool("gm_di", true, false)) {
        return;
    }
    DoDeskbarIcon(true);
    if (fManager->deskbarIconShown) {
        BMessage flash(TRAY_FLASH_ENABLE);
        flash.AddBool("enabled", fManager->prefs->ReadBool("gm_fl", true, false));
        TellDeskbar(&flash);
    }
}

// ---- Sign-on state -----------------------------------------------------------------------

void BuddyList::DoZaboICQStartupStuff() {
    // 0 stands for nobody having been signed on yet. SignedOn compares the new UIN with it, so the
    // first sign-on always counts as a change of user.
    fLastUin = 0;
}

// The window's QuitRequested has closed the other windows already, unless the
// window was quit without being asked; then they go here.
void BuddyList::DoZaboICQShutdownStuff() {
    CloseAwayPrompt();
    if (fManager->windowManager) {
        fManager->windowManager->CloseEveryWindow();
    }
    // Logout only posts ICQ_LOGOUT, and the manager is deleted soon after the view is detached.
    // The short sleep gives the session time to act on the request.
    if (fManager->loggedIn) {
        Logout();
        snooze(kLogoutGrace);
    }
    if (fManager->windowManager) {
        fManager->windowManager->CloseSignOnWindow(true);
    }
}

// The sign-off the user asked for, also used to stop a reconnection and at shutdown. The local
// state changes first and the session is told near the end. Its ICQ_LOGGED_OUT, if it comes, runs
// SignedOff over the same state; the icon is removed only once because its flag is already off by
// then.
void BuddyList::Logout() {
    CloseAwayPrompt();
    // Until the session answers with ICQ_LOGGED_IN or ICQ_LOGGED_OUT, this makes
    // HandleSessionMessage drop ICQ_RECONNECTING. One that was already queued would otherwise put
    // the strip back to reconnecting.
    fSignOffAsked = true;
    fManager->loggedIn = false;
    // Remembered so that SignedOn can tell whether the same user comes back and the chat windows
    // may stay.
    fLastUin = fManager->ownUin;
    // Not waiting for the session's answer: a session that is already dead
    // (or still reconnecting) sends none, and Login must work again.
    SetSignedOffMenu();
    fStatusView->connectionNote.clear();
    fStatusView->reconnectAt = 0;
    TellChatWindows(false, "");
    if (fManager->windowManager) {
        fManager->windowManager->CloseAllGeneralWindows();
    }
    // 7 lies beyond the range 0 to 6 that ChangeOwnStatus accepts, so no choice of the user can
    // produce it. The popup is disabled with it, as there is no session to take a status.
    ShowOwnStatus(7, false);
    if (fManager->deskbarIconShown) {
        DoDeskbarIcon(false);
    }
    if (fManager->windowManager) {
        fManager->windowManager->SignOnStop();
    }
    fManager->icq->PostMessage(ICQ_LOGOUT);
    if (fManager->people) {
        fManager->people->Reset();
    }
}

void BuddyList::ShowOwnStatus(int32 status, bool popupEnabled) {
    fStatusView->status = status;
    fStatusView->statusPopup->SetEnabled(popupEnabled);
    fStatusView->UpdatePulseRate();
    // LockLooper fails when the strip is in no window; then there is nothing to redraw, and the
    // stored status is used at the next drawing.
    if (fStatusView->LockLooper()) {
        fStatusView->Invalidate();
        fStatusView->UnlockLooper();
    }
}

void BuddyList::SetSignedOnMenu() {
    fActionsMenu->ItemAt(kMenuSearch)->SetEnabled(true);
    // Without a tray icon this menu is the only way to the own-details editor.
    fActionsMenu->ItemAt(kMenuUpdateInfo)->SetEnabled(true);
    fActionsMenu->ItemAt(kMenuChangePassword)->SetEnabled(true);
    fActionsMenu->ItemAt(kMenuPreferences)->SetEnabled(true);
    // The login and logout items are always set to opposite states, here and in SetSignedOffMenu.
    fLoginItem->SetEnabled(false);
    fLogoutItem->SetEnabled(true);
}

void BuddyList::SetSignedOffMenu() {
    fActionsMenu->ItemAt(kMenuSearch)->SetEnabled(false);
    fActionsMenu->ItemAt(kMenuUpdateInfo)->SetEnabled(false);
    fActionsMenu->ItemAt(kMenuChangePassword)->SetEnabled(false);
    fActionsMenu->ItemAt(kMenuPreferences)->SetEnabled(false);
    fLoginItem->SetEnabled(true);
    fLogoutItem->SetEnabled(false);
}

// The UIN being signed on is the user the login window made current; its
// chat windows stay when the same user signs on again, those of another user
// are closed.
void BuddyList::SignedOn() {
    // Must be set before LoadPrefs, which sends the saved status and away message only when signed
    // on.
    fManager->loggedIn = true;
    fManager->failedSignOns = 0;
    fStatusView->connectionNote.clear();
    fStatusView->reconnectAt = 0;
    // With 0 as the current user the UIN the manager already holds stays.
    const uint32 signingOn = fManager->prefs ? fManager->prefs->CurrentUser() : fManager->ownUin;
    if (signingOn != 0) {
        fManager->ownUin = signingOn;
    }
    // Before LoadPrefs, so that the status it sends to the tray finds an icon there.
    InstallWantedTrayIcon();
    LoadPrefs();
    if (fManager->windowManager) {
        fManager->windowManager->SignOnAccepted();
        fManager->windowManager->CloseSignOnWindow(true);
        // With fLastUin 1001, signing on as 1001 keeps the chat windows and signing on as 1002
        // closes them. The windows that are left hear from TellChatWindows below that they are
        // online again.
        if (fManager->ownUin != fLastUin) {
            fManager->windowManager->CloseAllIMWindows();
        }
    }
    if (fManager->sounds) {
        fManager->sounds->PlaySound(SOUND_LOGGED_ON);
    }
    SetSignedOnMenu();
    TellChatWindows(true, "");
}

// The session's own word that it signed off. Unlike ShowDisconnected it resets the contact list
// and leaves no note, since nothing went wrong that the user must be told about.
void BuddyList::SignedOff() {
    CloseAwayPrompt();
    if (fManager->windowManager) {
        fManager->windowManager->SignOnStop();
    }
    if (fManager->people) {
        fManager->people->Reset();
    }
    fManager->loggedIn = false;
    SetSignedOffMenu();
    if (fManager->deskbarIconShown) {
        DoDeskbarIcon(false);
    }
    fStatusView->connectionNote.clear();
    fStatusView->reconnectAt = 0;
    ShowOwnStatus(7, false);
    TellChatWindows(false, "");
}

// The state after a connection ended without the user asking: signed off
// menus, nobody's presence known, the own status offline or reconnecting,
// and why. The chat windows of this user stay open.
void BuddyList::ShowDisconnected(int32 status, const std::string& note) {
    // The UIN is remembered only if it really was in use. A sign-on that fails from the signed-off
    // state must not make its UIN the last user, or SignedOn would later keep windows that belong
    // to somebody else.
    if (fManager->loggedIn || status == ICQ_STATUS_RECONNECTING) {
        fLastUin = fManager->ownUin;
    }
    fManager->loggedIn = false;
    SetSignedOffMenu();
    if (fManager->deskbarIconShown) {
        DoDeskbarIcon(false);
    }
    if (fManager->people) {
        // The contacts stay listed and only their presence goes, where Logout and SignedOff reset
        // the list.
        fManager->people->SetEveryoneOffline();
    }
    fStatusView->connectionNote = note;
    ShowOwnStatus(status, false);
    TellChatWindows(false, note);
}

void BuddyList::Reconnecting(BMessage* message) {
    const int32 delay = Int32Field(message, "DELAY");
    // A message without "REASON" keeps the cause shown so far, so the user still sees why the
    // connection was lost while further attempts are made.
    std::string note = fStatusView->connectionNote;
    if (message->HasInt32("REASON")) {
        note = CauseText(message);
    }
    // "DELAY" is in seconds: 30 gives a moment 30,000,000 microseconds from now. Without a delay
    // the time is 0, meaning none is set. It is stored before ShowDisconnected, which redraws the
    // strip.
    fStatusView->reconnectAt = delay > 0 ? system_time() + delay * kSecond : 0;
    ShowDisconnected(ICQ_STATUS_RECONNECTING, note);
}

// The short cause of a failed sign-on or a lost connection, from the
// session's "REASON" and the library's "ERROR" text.
std::string BuddyList::CauseText(BMessage* message) {
    const int32 reason = Int32Field(message, "REASON");
    const char* rawError = "";
    message->FindString("ERROR", &rawError);
    const std::string error = rawError ? rawError : "";
    // The text for whatever is not recognised below: an unknown or missing reason, and a network
    // error whose wording matches none of the phrases.
    const char* key = "text405";
    switch (reason) {
    case kReasonNetwork:
        // The network causes are told apart by phrases in the library's error text, and the first
        // match wins. "connection timed out" gives text406. If the library changes its wording,
        // the cause falls back to the general text405 without any warning, so the phrases must
        // follow it.
        if (error.find("cannot resolve") != std::string::npos) {
            key = "text408";
        } else if (error.find("timed out") != std::string::npos ||
                   error.find("stopped answering") != std::string::npos) {
            key = "text406";
        } else if (error.find("cannot connect") != std::string::npos) {
            key = "text407";
        }
        break;
    case kReasonUnknownUin:
        key = "text413";
        break;
    case kReasonRateLimited:
        key = "text410";
        break;
    case kReasonPassword:
    case kReasonPasswordMismatch:
        key = "text412";
        break;
    case kReasonDualLogin:
        key = "text411";
        break;
    case kReasonRefused:
        // A refusal with a code from the server has its own text; code 0 means the server gave
        // none.
        key = Int32Field(message, "CODE") != 0 ? "text414" : "text409";
        break;
    default:
        break;
    }
    return fLocale->FindString(key);
}

// A refused or failed sign-on, or a lost connection that is not retried:
// the strip says why, an alert names the cause (host and port, the server's
// code), and a fresh login window opens.
void BuddyList::SignOnFailed(BMessage* message) {
    bool lost = false;
    message->FindBool("LOST", &lost);
    // Only sign-ons that never succeeded are counted. A lost connection was a good sign-on before,
    // and SignedOn sets the counter back to 0.
    if (!lost) {
        fManager->failedSignOns++;
    }
    const std::string cause = CauseText(message);
    fStatusView->reconnectAt = 0;
    ShowDisconnected(ICQ_STATUS_OFFLINE, cause);
    if (fManager->windowManager) {
        // The open login window hears of the failure before ReopenLogin closes it and opens a new
        // one.
        BMessage failed(LOGIN_FAILED);
        fManager->windowManager->SendSignOnMessage(&failed);
    }
    ReopenLogin();
    if (fManager->sounds) {
        fManager->sounds->PlaySound(kFailureSound);
    }
    // A bad password has one fixed text. Otherwise the parts are joined: a network failure that
    // was not a lost connection, with the error "cannot connect to host" and code 5, reads
    // text415, a colon, text407 and a full stop, then the error on its own line, followed by
    // text416 and 5 in brackets.
    std::string text;
    if (message->what == ICQ_BAD_PASSWORD) {
        text = fLocale->FindString("text100");
    } else {
        text = std::string(fLocale->FindString(lost ? "text404" : "text415")) + ": " + cause + ".";
        const char* error = "";
        if (message->FindString("ERROR", &error) == B_OK && error && *error) {
            text += std::string("\n") + error;
        }
        if (const int32 code = Int32Field(message, "CODE")) {
            text += std::string(" (") + fLocale->FindString("text416") + " " +
                    std::to_string(code) + ")";
        }
    }
    ShowAlert(text);
}

// Another client took this UIN: said once, and nothing signs on again by
// itself (no login window counting down), so the two never take turns.
void BuddyList::DualLogin(BMessage* message) {
    // Differs from SignOnFailed in that ReopenLogin is not called. The login item is enabled by
    // ShowDisconnected, so signing on again is left to the user.
    fStatusView->reconnectAt = 0;
    ShowDisconnected(ICQ_STATUS_OFFLINE, CauseText(message));
    if (fManager->windowManager) {
        fManager->windowManager->SignOnStop();
    }
    ShowAlert(fLocale->FindString("text417"));
}

void BuddyList::TellChatWindows(bool online, const std::string& note) {
    if (!fManager->windowManager) {
        return;
    }
    // Three cases reach the chat windows: online with an empty note, offline with an empty note
    // after a sign-off, and offline with the cause after a lost or failed connection.
    BMessage state(CHAT_CONNECTION_STATE);
    state.AddBool("online", online);
    state.AddString("note", note.c_str());
    fManager->windowManager->BroadcastMessage(&state, false);
}

// To the contact's chat window, if one is open.
void BuddyList::ForwardToChat(BMessage* message) {
    if (!fManager->windowManager) {
        return;
    }
    // AddInt32 appends to a name that exists instead of replacing its value, and a plain FindInt32
    // reads the first one. Without the removal a "wtype" already in the message would win.
    message->RemoveName("wtype");
    message->AddInt32("wtype", WTYPE_CHAT);
    fManager->windowManager->ForwardIncomingMessage(message, false);
}

void BuddyList::ReopenLogin() {
    SetSignedOffMenu();
    if (fManager->windowManager) {
        fManager->windowManager->CloseSignOnWindow(true);
        fManager->windowManager->OpenSignOnWindow(nullptr);
    }
}

// ---- Commands ------------------------------------------------------------------------------

void BuddyList::SendStatus(int32 status, bool automatic) {
    // The session takes the protocol's status value and invisibility as separate fields. Presence
    // coming in goes the other way, through StatusA in HandleContactMessage. "AUTO" is added only
    // for automatic changes, so its absence means the user chose.
    const auto program = static_cast<ICQStatus>(status);
    BMessage setStatus(ICQ_SET_STATUS);
    setStatus.AddInt32("STATUS", StatusB(program));
    setStatus.AddBool("INVISIBLE", StatusInvisible(program));
    if (automatic) {
        setStatus.AddBool("AUTO", true);
    }
    fManager->icq->PostMessage(&setStatus);
}

// Line breaks go out as CR LF, as in every text to a contact.
void BuddyList::SendAwayMessage(const std::string& text) {
    std::string wire;
    // "Back\nsoon" goes out as "Back\r\nsoon", 10 bytes instead of 9. The text has to come in with
    // bare line feeds: a CR LF already in it would become CR CR LF.
    for (char c : text) {
        if (c == '\n') {
            wire += '\r';
        }
        wire += c;
    }
    BMessage away(ICQ_SET_AWAY_MESSAGE);
    away.AddString("TEXT", wire.c_str());
    fManager->icq->PostMessage(&away);
}

// Only the seven statuses a user can choose are taken (Offline is signing
// off); anything else, as a malformed message from outside could carry, is
// refused. Signed off, a status change is ignored: it would start a sign-on
// nobody asked for. Automatic away's changes are not saved as the status to
// restore, and ask for no away message: the last one given stays in force.
void BuddyList::ChangeOwnStatus(BMessage* message) {
    const int32 status = Int32Field(message, "status");
    if (status < 0 || status > static_cast<int32>(ICQ_STATUS_INVISIBLE)) {
        std::fprintf(stderr, "BUDDY_MY_STATUS: unknown status %d refused\n", status);
        return;
    }
    if (!fManager->loggedIn) {
        return;
    }
    bool automatic = false;
    message->FindBool("auto", &automatic);
    fStatusView->status = status;
    fStatusView->UpdatePulseRate();
    if (fStatusView->LockLooper()) {
        fStatusView->Invalidate();
        fStatusView->UnlockLooper();
    }
    // A sender that brings its own "away_message" is not asked for one afterwards. An empty string
    // counts as given, so a user can choose to have no message. It is taken before the status is
    // sent, to be in force when the status is.
    const char* given = nullptr;
    if (message->FindString("away_message", &given) == B_OK && given) {
        TakeAwayMessage(given);
    }
    SendStatus(status, automatic);
    // The tray icon gets the message as it came, for automatic changes too, so the icon follows
    // every status the strip shows.
    TellDeskbar(message);
    if (automatic) {
        return;
    }
    fStatusView->UserChoseStatus(status);
    if (fManager->prefs) {
        fManager->prefs->WriteInt32("status", status, false);
    }
    // The status has been sent by now and holds while the prompt is open. The text follows later
    // as AWAY_MESSAGE_CHOSEN, and a prompt closed without an answer leaves the last message in
    // force.
    if (AwayMessages::StatusHasMessage(status) && !given) {
        AskForAwayMessage(status);
    }
}

void BuddyList::TakeAwayMessage(const std::string& text) {
    // What is sent is read back from the settings after storing, not taken from the argument, so
    // the session has the same text that LoadPrefs will send at the next sign-on.
    AwayMessages::Remember(fManager->prefs, text);
    SendAwayMessage(AwayMessages::Current(fManager->prefs));
}

// One prompt at a time: a second away status retitles the open one.
void BuddyList::AskForAwayMessage(int32 status) {
    BMessage retitle(BUDDY_MY_STATUS);
    retitle.AddInt32("status", status);
    // IsValid alone can't be relied on, as the user may close the prompt in the meantime. Only a
    // message that was really delivered counts as retitled; otherwise a new prompt is opened.
    if (fAwayPrompt.IsValid() && fAwayPrompt.SendMessage(&retitle) == B_OK) {
        return;
    }
    BRect frame(0, 0, AwayMessageWindow::kWidth, AwayMessageWindow::kHeight);
    if (fManager->windowManager) {
        fManager->windowManager->MakeDialogFrame(frame, this);
    }
    auto* prompt = new AwayMessageWindow(frame, status, fManager, BMessenger(this));
    // The window runs in its own thread and deletes itself when it is closed, so a messenger is
    // kept and not a pointer.
    fAwayPrompt = BMessenger(prompt);
    prompt->Show();
}

// The prompt belongs to the signed-on user: it goes when they sign off.
void BuddyList::CloseAwayPrompt() {
    if (fAwayPrompt.IsValid()) {
        fAwayPrompt.SendMessage(B_QUIT_REQUESTED);
    }
    // Forgotten at once, without waiting for the window to go, so that AskForAwayMessage does not
    // retitle a prompt that is about to close.
    fAwayPrompt = BMessenger();
}

// Opens the contact's conversation, where the answer will show, and asks.
void BuddyList::FetchAwayMessage(BMessage* message) {
    const int32 uin = Int32Field(message, "UIN");
    if (uin == 0 || !fManager->loggedIn) {
        return;
    }
    BMessage open(WINDOW_OPEN_USER);
    open.AddInt32("wtype", WTYPE_CHAT);
    open.AddInt32("UIN", uin);
    const char* nick = nullptr;
    if (message->FindString("nick", &nick) == B_OK && nick) {
        open.AddString("nick", nick);
    }
    open.AddBool("minimize", false);
    // The window is opened before the question is posted, so the answer has a conversation to
    // appear in.
    OpenUserWindow(&open);
    BMessage ask(ICQ_GET_AWAY_MESSAGE);
    ask.AddInt32("UIN", uin);
    fManager->icq->PostMessage(&ask);
}

// History is written before the chat window sees the message.
void BuddyList::IncomingMessage(BMessage* message) {
    // The history gets a message of its own with its own field names ("uin", "own_uin", "time"),
    // while the original goes on to the chat window. The same message code is used, which is how a
    // URL stays apart from a text.
    BMessage record(message->what);
    // A message the server stored is recorded at the time it was sent.
    int64 now = static_cast<int64>(time(nullptr));
    message->FindInt64("time", &now);
    const int32 sender = Int32Field(message, "FROM");
    // The chat window is found by "UIN", but an incoming message names its sender in "FROM". The
    // old value is removed first, as a second one under the same name would not be read.
    message->RemoveName("UIN");
    message->AddInt32("UIN", sender);
    message->RemoveName("wtype");
    message->AddInt32("wtype", WTYPE_CHAT);

    const char* text = "";
    message->FindString("TEXT", &text);
    record.AddString("TEXT", text);
    if (message->what == ICQ_URL) {
        const char* url = "";
        message->FindString("URL", &url);
        record.AddString("URL", url);
    }
    bool utf8 = false;
    // Copied only if the message has it, so the record does not claim an encoding for a text that
    // came without the field.
    if (message->FindBool("UTF8", &utf8) == B_OK) {
        record.AddBool("UTF8", utf8);
    }
    record.AddInt32("uin", sender);
    record.AddInt32("own_uin", static_cast<int32>(fManager->ownUin));
    record.AddInt64("time", now);
    if (fManager->history) {
        fManager->history->Add(&record);
    }
    if (fManager->people) {
        fManager->people->SetPersonMessage(static_cast<uint32>(sender), true);
    }
    if (fManager->windowManager) {
        fManager->windowManager->ForwardIncomingMessage(message, true);
    }
    RedrawList();
}

void BuddyList::RedrawList() {
    ClickableListView* list = fListView->List();
    if (list->LockLooper()) {
        list->Invalidate();
        list->UnlockLooper();
    }
}

void BuddyList::InvokeSelection() {
    ClickableListView* list = fListView->List();
    // With nothing selected the index is -1 and ItemAt gives null. The cast also turns away a row
    // that is not a contact, so both cases end here.
    auto* person = dynamic_cast<PeopleItem*>(list->ItemAt(list->CurrentSelection()));
    if (!person) {
        return;
    }
    BMessage open(WINDOW_OPEN_USER);
    open.AddInt32("wtype", WTYPE_CHAT);
    open.AddInt32("UIN", static_cast<int32>(person->GetUIN()));
    open.AddInt32("encoding", static_cast<int32>(person->GetEncoding()));
    open.AddString("nick", person->GetDisplayName());
    open.AddBool("minimize", false);
    OpenUserWindow(&open);
}

// The rectangle starts at the origin with the given size, and MakeDialogFrame adjusts it. Without
// a window manager it stays at the origin.
BRect BuddyList::DialogFrame(float width, float height) {
    BRect frame(0, 0, width, height);
    if (fManager->windowManager) {
        fManager->windowManager->MakeDialogFrame(frame, static_cast<BView*>(this));
    }
    return frame;
}

BMessenger BuddyList::OpenDialog(BWindow* window) {
    if (fManager->windowManager) {
        // Registered as a general window, the dialog is among those Logout closes through
        // CloseAllGeneralWindows. The returned messenger is what ActivateDialog needs to find it
        // again.
        fManager->windowManager->AddGeneralWindow(window);
    }
    window->Show();
    return BMessenger(window);
}

// One editor of each kind: choosing it again brings the open one forward.
bool BuddyList::ActivateDialog(const BMessenger& dialog) {
    BLooper* looper = nullptr;
    // Succeeds only while the window still exists, and then leaves it locked, so it can't go away
    // before Activate. A messenger that was never set has no target and gives false, which makes
    // the caller open a new dialog. The Unlock below belongs to this lock.
    if (!dialog.LockTarget()) {
        return false;
    }
    dialog.Target(&looper);
    if (auto* window = dynamic_cast<BWindow*>(looper)) {
        window->Activate();
    }
    looper->Unlock();
    return true;
}

void BuddyList::OpenUserWindow(BMessage* message) {
    if (!fManager->windowManager) {
        return;
    }
    BWindow* window = fManager->windowManager->OpenUserWindow(message);
    if (!window) {
        return;
    }
    // The cast depends on OpenUserWindow returning a ChatWindow for WTYPE_CHAT. Other windows run
    // in threads of their own and have to be locked before they are shown; if the lock fails, the
    // window is already going.
    if (Int32Field(message, "wtype") == WTYPE_CHAT) {
        static_cast<ChatWindow*>(window)->ForcePopup();
    } else if (window->Lock()) {
        window->Show();
        window->Unlock();
    }
}

void BuddyList::OpenHistory(BMessage* message) {
    const uint32 uin = static_cast<uint32>(Int32Field(message, "UIN"));
    // Received texts are read in the contact's own encoding, as its chat
    // window reads them.
    uint32 encoding = static_cast<uint32>(fManager->defaultEncoding);
    // The default encoding stays for a UIN that is not in the contact list.
    if (fManager->people) {
        fManager->people->FindEncodingForUIN(uin, encoding);
    }
    HistoryWindow* window = new HistoryWindow(uin, fManager->ownUin, fManager, encoding);
    if (fManager->windowManager) {
        fManager->windowManager->AddGeneralWindow(window);
    }
}

void BuddyList::RecordSentURL(BMessage* message) {
    if (fManager->windowManager) {
        // Forwarded before the history fields are added, so the window gets the message as it was
        // sent. The same message then becomes the record: "uin" repeats "UIN", because field names
        // are case sensitive and the history uses the lower case one.
        fManager->windowManager->ForwardIncomingMessage(message, true);
    }
    message->AddInt32("uin", Int32Field(message, "UIN"));
    message->AddInt32("own_uin", static_cast<int32>(fManager->ownUin));
    message->AddInt64("time", static_cast<int64>(time(nullptr)));
    if (fManager->history) {
        fManager->history->Add(message);
    }
}

// ---- The message table ------------------------------------------------------------------

void BuddyList::MessageReceived(BMessage* message) {
    // The handlers are asked from left to right and the first true ends it. Message codes that
    // none of them claims go on to BView.
    if (HandleSessionMessage(message) || HandleContactMessage(message) ||
        HandleWindowMessage(message)) {
        return;
    }
    BView::MessageReceived(message);
}

bool BuddyList::HandleSessionMessage(BMessage* message) {
    switch (message->what) {
    case ICQ_BAD_PASSWORD:
    case ICQ_LOGIN_ERROR:
        SignOnFailed(message);
        return true;
    case ICQ_DUAL_LOGIN:
        DualLogin(message);
        return true;
    case ICQ_MESSAGE_FAILED:
        ForwardToChat(message);
        return true;
    case BUDDY_RECONNECT_NOW:
        fManager->icq->PostMessage(ICQ_RECONNECT_NOW);
        return true;
    // Giving up on a reconnection is an ordinary sign-off: it marks the request as the user's, so
    // later reconnecting notices are dropped.
    case BUDDY_RECONNECT_STOP:
        Logout();
        return true;
    case BUDDY_LOGIN:
        ReopenLogin();
        return true;
    case ICQ_LOGGED_IN:
        // The session has answered, so reconnecting notices count again from here on.
        // ICQ_LOGGED_OUT clears the flag for the same reason.
        fSignOffAsked = false;
        SignedOn();
        return true;
    case ICQ_LOGGED_OUT:
        fSignOffAsked = false;
        SignedOff();
        return true;
    case ICQ_RECONNECTING:
        if (!fSignOffAsked) {
            Reconnecting(message);
        }
        return true;
    case BUDDY_LOGOUT:
        Logout();
        return true;
    case BUDDY_MY_STATUS:
        ChangeOwnStatus(message);
        return true;
    case AWAY_MESSAGE_CHOSEN: {
        const char* text = "";
        message->FindString("TEXT", &text);
        TakeAwayMessage(text ? text : "");
        return true;
    }
    case BUDDY_GET_AWAY_MESSAGE:
        FetchAwayMessage(message);
        return true;
    case ICQ_MESSAGE:
    case ICQ_URL:
        IncomingMessage(message);
        return true;
    case ICQ_OWN_INFO: {
        // The session's own UIN replaces the one taken from the settings. It is the value that
        // history records are stamped with.
        fManager->ownUin = UinField(message, "UIN");
        const char* nick = "";
        message->FindString("NICKNAME", &nick);
        if (fManager->protocolManager) {
            fManager->protocolManager->SetNick(nick);
        }
        return true;
    }
    case ICQ_AUTH_REQUEST:
    case ICQ_INFO_UPDATE_RESULT:
    case BUDDY_NOTIFY_ONLINE:
        if (fManager->protocolManager) {
            // The message is claimed even without a protocol manager; it is then dropped and does
            // not reach BView.
            fManager->protocolManager->HandleMessage(message);
        }
        return true;
    case PREFS_RELOAD:
        // First the global settings, which may install the tray icon, then LoadPrefs, whose status
        // message needs that icon.
        DoGlobalPrefs();
        LoadPrefs();
        return true;
    case TRAY_SHOW_ICON: {
        bool enabled = false;
        message->FindBool("enabled", &enabled);
        DoDeskbarIcon(enabled);
        return true;
    }
    case CHAT_MESSAGE_SENT:
        if (fManager->history) {
            fManager->history->Add(message);
        }
        return true;
    case CHAT_URL_SENT:
        RecordSentURL(message);
        return true;
    default:
        return false;
    }
}

// Commands that change the contact model; they do nothing without one.
bool BuddyList::HandleContactMessage(BMessage* message) {
    PeopleList* people = fManager->people;
    switch (message->what) {
    case BUDDY_ADD_CONTACT: {
        const char* nick = nullptr;
        message->FindString("NICKNAME", &nick);
        int32 encoding = static_cast<int32>(fManager->defaultEncoding);
        message->FindInt32("encoding", &encoding);
        if (people) {
            people->AddPerson(UinField(message, "UIN"), nick, ICQ_STATUS_OFFLINE,
                              static_cast<uint32>(encoding), false, true, true);
        }
        return true;
    }
    // These share one check for a missing contact list; without it they are claimed and dropped. A
    // new command of this kind must be added both here and in the inner switch, or it is claimed
    // and does nothing.
    case BUDDY_REMOVE_CONTACT:
    case BUDDY_SET_CONTACT_STATUS:
    case ICQ_CONTACT_OFFLINE:
    case ICQ_CONTACT_ONLINE:
    case ICQ_CONTACT_STATUS:
    case CHAT_SET_ENCODING:
    case BUDDY_SET_NOTIFY:
        if (!people) {
            return true;
        }
        switch (message->what) {
        case BUDDY_REMOVE_CONTACT: {
            // The server stops sending its presence too.
            people->RemovePerson(UinField(message, "UIN"), true);
            BMessage forget(ICQ_REMOVE_CONTACT);
            forget.AddInt32("UIN", Int32Field(message, "UIN"));
            fManager->icq->PostMessage(&forget);
            break;
        }
        case BUDDY_SET_CONTACT_STATUS:
            // This command carries a program status in "status" and the contact in lower case
            // "uin". The session's messages below use "UIN" and a protocol value in "STATUS",
            // which StatusA converts first.
            people->SetPersonStatus(UinField(message, "uin"),
                                    static_cast<ICQStatus>(Int32Field(message, "status")));
            break;
        case ICQ_CONTACT_OFFLINE:
            people->SetPersonStatus(UinField(message, "UIN"), ICQ_STATUS_OFFLINE);
            break;
        case ICQ_CONTACT_ONLINE:
        case ICQ_CONTACT_STATUS:
            people->SetPersonStatus(UinField(message, "UIN"),
                                    StatusA(Int32Field(message, "STATUS")));
            break;
        case CHAT_SET_ENCODING:
            people->SetPersonEncoding(UinField(message, "UIN"),
                                      static_cast<uint32>(Int32Field(message, "encoding")));
            break;
        case BUDDY_SET_NOTIFY: {
            bool enabled = false;
            message->FindBool("enabled", &enabled);
            people->SetPersonNotify(UinField(message, "UIN"), enabled);
            break;
        }
        default:
            break;
        }
        return true;
    default:
        return false;
    }
}

bool BuddyList::HandleWindowMessage(BMessage* message) {
    WindowManager* windows = fManager->windowManager;
    switch (message->what) {
    case BUDDY_LIST_INVOKE:
        InvokeSelection();
        return true;
    case WINDOW_OPEN_IM:
    case WINDOW_OPEN_USER:
        OpenUserWindow(message);
        return true;
    case INFO_USER_UPDATED: {
        // Open windows hear of the new details first, then the contact list takes the new
        // nickname. Either part works without the other.
        if (windows) {
            windows->BroadcastMessage(message, false);
        }
        const char* nick = "";
        message->FindString("NICKNAME", &nick);
        if (fManager->people) {
            fManager->people->SetPersonNick(UinField(message, "UIN"), nick);
        }
        return true;
    }
    case ICQ_EXT_USER_INFO:
    case ICQ_USER_INFO:
        // Answers with user details are addressed to the info window of that contact; an older
        // "wtype" has to go first, as in ForwardToChat.
        message->RemoveName("wtype");
        message->AddInt32("wtype", WTYPE_INFO);
        if (windows) {
            windows->ForwardIncomingMessage(message, true);
        }
        return true;
    case BUDDY_OPEN_HISTORY:
        OpenHistory(message);
        return true;
    case BUDDY_CHANGE_PASSWORD:
        if (!ActivateDialog(fPasswordChanger)) {
            fPasswordChanger = OpenDialog(new PasswordChanger(DialogFrame(230, 110), fManager));
        }
        return true;
    case BUDDY_UPDATE_INFO:
        if (!ActivateDialog(fUpdateInfo)) {
            fUpdateInfo = OpenDialog(new UpdateInfoWindow(DialogFrame(330, 210), fManager));
        }
        return true;
    case BUDDY_SEARCH:
        // Unlike the two dialogs above, no messenger is kept, so choosing search again opens
        // another window.
        OpenDialog(new SearchUserWindow(DialogFrame(230, 240), this, fManager));
        return true;
    default:
        break;
    }
    // What follows needs the window manager. Without one these messages are not claimed and go on
    // to BView, unlike the commands above, which are claimed either way.
    if (!windows) {
        return false;
    }
    switch (message->what) {
    case SEARCH_DONE:
    case SEARCH_RESULT:
    case SEARCH_EXPIRED:
        windows->ForwardEmailSearchResults(message);
        return true;
    case BUDDY_ABOUT:
    case B_ABOUT_REQUESTED:
        windows->DoAbout();
        return true;
    case WINDOW_USER_CLOSED:
        windows->UserWindowClosed(message);
        return true;
    case WINDOW_USER_OPENED:
        windows->UserWindowOpened(message);
        return true;
    case ICQ_OFFLINE_DONE:
        windows->BroadcastMessage(message, false);
        return true;
    case LOGIN_SIGNON_SUCCESS:
    case LOGIN_STATUS_TEXT:
    case LOGIN_FAILED:
        windows->SendSignOnMessage(message);
        return true;
    case SEARCH_RESULTS_CLOSED: {
        // The closed results window is identified by a messenger, so no pointer to a window that
        // may be gone is passed around.
        BMessenger closed;
        message->FindMessenger("window", &closed);
        windows->EmailSearchResultsWindowClosed(closed);
        return true;
    }
    case WINDOW_SWITCH_BACK:
    case WINDOW_SWITCH_NEXT:
        windows->SwitchUserWindow(message);
        return true;
    case BUDDY_OPEN_PREFS:
        windows->OpenPrefsWindow(false, nullptr);
        return true;
    case SEARCH_OPEN_RESULTS:
        windows->OpenEmailSearchResultsWindow(message);
        return true;
    default:
        return false;
    }
}
