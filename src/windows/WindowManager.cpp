#include "WindowManager.h"

// Before the storage kit: both kits name B_MIME_TYPE_LENGTH.
#include <AppDefs.h>
#include <AtomicFileWriter.h>
#include <Autolock.h>
#include <File.h>
#include <Message.h>
#include <Path.h>
#include <Screen.h>
#include <View.h>
#include <Window.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "AboutBox.h"
#include "BuddyList.h"
#include "ChatWindow.h"
#include "Globals.h"
#include "InfoWindow.h"
#include "LoginBox.h"
#include "MiscStuff.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "PrefsWindow.h"
#include "ResultsWindow.h"
#include "ZManager.h"

namespace {

const BRect kFirstCascadeFrame(25, 25, 350, 280);
// 210 pixels: room for the title beside a window manager's buttons and for a
// typical nickname after its status icon (159 showed "Con…ist").
const BRect kBuddyListFrame(0, 0, 209, 280);
const BRect kLoginFrame(0, 0, 230, 205);
const BRect kPrefsFrame(0, 0, 520, 210);
const BRect kAboutFrame(0, 0, 150, 100);
const BRect kResultsFrame(100, 100, 520, 330);
constexpr float kCascadeStep = 20;
constexpr float kScreenEdgeGap = 10;
constexpr float kMenuBarHeight = 29;
constexpr size_t kLongestLine = 511;
constexpr off_t kLargestPositionsFile = 1024 * 1024;
constexpr const char* kWindowPositionsPrefix = "windowpos";

BRect ScreenFrame() {
    return BScreen().Frame();
}

// The top-right corner of the screen, kScreenEdgeGap in from the right edge.
void PlaceTopRight(BRect& frame) {
    frame.OffsetBy(ScreenFrame().Width() - frame.Width() - kScreenEdgeGap, kMenuBarHeight);
}

// One line of a window positions file: "<uin>\t<left>\t<top>\t<right>\t<bottom>".
// Lines without all five numbers, or with numbers no frame can have, are skipped.
bool ParsePositionLine(const std::string& line, WinPos& position) {
    const char* cursor = line.c_str();
    char* end = nullptr;
    errno = 0;
    long uin = std::strtol(cursor, &end, 10);
    if (end == cursor || errno != 0 || uin <= 0 || uin > long(UINT32_MAX)) {
        return false;
    }
    float edges[4];
    for (float& edge : edges) {
        cursor = end;
        double value = std::strtod(cursor, &end);
        if (end == cursor || !std::isfinite(value) || std::fabs(value) > 1e6) {
            return false;
        }
        edge = static_cast<float>(value);
    }
    position.uin = static_cast<uint32>(uin);
    position.frame = BRect(edges[0], edges[1], edges[2], edges[3]);
    return true;
}

} // namespace

WindowManager::WindowManager(ZManager* manager) : fCascade(kFirstCascadeFrame), fManager(manager) {}

WindowManager::~WindowManager() {
    CloseSignOnWindow(true);
    SaveWindowPositions();
    CloseAllGeneralWindows();
    CloseAllIMWindows();
    FreeWindowPositions();
}

// ---- Contact list and login windows ---------------------------------------------

void WindowManager::OpenBuddyList(BPoint*) {
    BAutolock lock(fLock);
    if (fBuddyList && fBuddyList->Window()) {
        BWindow* window = fBuddyList->Window();
        if (window->Lock()) {
            // Also out of the tray, where closing it may have put it.
            if (window->IsHidden()) {
                window->Show();
            }
            window->Activate();
            window->Unlock();
        }
        return;
    }
    BRect frame = kBuddyListFrame;
    PlaceTopRight(frame);
    auto* window = new BuddyWindow(frame, fManager);
    auto* view = new BuddyList(window->Bounds(), fManager);
    window->AddChild(view);
    SetBuddyListView(view);
    window->AddShortcut(',', B_COMMAND_KEY, new BMessage(WINDOW_SWITCH_BACK), view);
    window->AddShortcut('.', B_COMMAND_KEY, new BMessage(WINDOW_SWITCH_NEXT), view);
    for (int32 status = 0; status <= 6; ++status) {
        auto* message = new BMessage(BUDDY_MY_STATUS);
        message->AddInt32("status", status);
        window->AddShortcut('1' + status, B_COMMAND_KEY, message, view);
    }
    window->Show();
    // The contact list opened the login window while it was being built;
    // shown after it, it would come in front of the login window.
    if (fLoginWindow && fLoginWindow->Lock()) {
        fLoginWindow->Activate();
        fLoginWindow->Unlock();
    }
}

void WindowManager::ToggleHidden() {
    BAutolock lock(fLock);
    if (!fBuddyList || !fBuddyList->Window()) {
        return;
    }
    BWindow* window = fBuddyList->Window();
    if (!window->Lock()) {
        return;
    }
    // A window hidden to the tray comes back in front.
    if (window->IsHidden()) {
        window->Show();
        window->Minimize(false);
        window->Activate();
    } else {
        window->Minimize(!window->IsMinimized());
    }
    window->Unlock();
}

void WindowManager::OpenSignOnWindow(BPoint*) {
    BAutolock lock(fLock);
    if (fLoginWindow) {
        return;
    }
    // Centred, where it covers no part of the contact list at the top right;
    // the window itself moves to the place it was left at, when one is stored.
    BRect frame = kLoginFrame;
    CenterFrame(frame);
    frame.OffsetTo(std::round(frame.left), std::round(frame.top));
    fLoginWindow = new LoginWindow(frame, fManager);
    fLoginWindow->Show();
}

void WindowManager::SignOnStop() {
    BAutolock lock(fLock);
    if (fLoginWindow) {
        fLoginWindow->PostMessage(LOGIN_SIGNON_STOP);
    }
}

void WindowManager::SignOnAccepted() {
    BAutolock lock(fLock);
    if (fLoginWindow && fLoginWindow->Lock()) {
        fLoginWindow->SaveLoginSettings();
        fLoginWindow->Unlock();
    }
}

void WindowManager::CloseSignOnWindow(bool quit) {
    BAutolock lock(fLock);
    LoginWindow* window = fLoginWindow;
    fLoginWindow = nullptr;
    if (!window) {
        return;
    }
    // Its deletion may come after this manager's: it must not call back.
    window->ForgetWindowManager();
    if (quit && window->Lock()) {
        window->Quit();
    }
}

void WindowManager::SignOnWindowGone(BWindow* window) {
    BAutolock lock(fLock);
    if (fLoginWindow == window) {
        fLoginWindow = nullptr;
    }
}

BWindow* WindowManager::SignOnWindow() {
    BAutolock lock(fLock);
    return fLoginWindow;
}

void WindowManager::SetBuddyListView(BView* view) {
    BAutolock lock(fLock);
    fBuddyList = view;
    fBuddyListMessenger = view && view->Window() ? BMessenger(view) : BMessenger();
}

BView* WindowManager::BuddyListView() {
    BAutolock lock(fLock);
    return fBuddyList;
}

void WindowManager::SendBuddyListMessage(BMessage* message) {
    BAutolock lock(fLock);
    if (!fBuddyList || !message) {
        return;
    }
    if (!fBuddyListMessenger.IsValid() && fBuddyList->Window()) {
        fBuddyListMessenger = BMessenger(fBuddyList);
    }
    fBuddyListMessenger.SendMessage(message);
}

void WindowManager::SendSignOnMessage(BMessage* message) {
    BAutolock lock(fLock);
    if (fLoginWindow && message) {
        fLoginWindow->PostMessage(message);
    }
}

// ---- Per-contact windows ------------------------------------------------------------

IMWindowItem* WindowManager::FindItem(uint32 uin, int32 type) {
    for (int32 i = 0; i < fUserWindows.CountItems();) {
        IMWindowItem* item = fUserWindows.ItemAt(i);
        if (item->uin != uin || item->type != type) {
            ++i;
            continue;
        }
        if (!item->messenger.IsValid()) {
            // The window has quit; its "closed" report is still on the way.
            // Its pointer must not be handed out in the meantime, and a newer
            // window of the same contact may stand behind it.
            fUserWindows.RemoveItem(item);
            delete item;
            continue;
        }
        return item;
    }
    return nullptr;
}

BWindow* WindowManager::FindUserWindow(uint32 uin, int32 type) {
    BAutolock lock(fLock);
    IMWindowItem* item = FindItem(uin, type);
    return item ? item->window : nullptr;
}

int32 WindowManager::CountUserWindows() {
    BAutolock lock(fLock);
    return fUserWindows.CountItems();
}

BWindow* WindowManager::OpenUserWindow(BMessage* message) {
    BAutolock lock(fLock);
    if (!message) {
        return nullptr;
    }
    const int32 type = message->GetInt32("wtype", 0);
    const uint32 uin = static_cast<uint32>(message->GetInt32("UIN", 0));
    const bool minimize = message->GetBool("minimize", false);
    // The window to open beside comes as a messenger: it may have closed
    // since the request was sent, and is held locked while it is looked at.
    BWindow* near = nullptr;
    BMessenger beside;
    BLooper* besideLooper = nullptr;
    if (message->FindMessenger("poswindow", &beside) == B_OK && beside.LockTarget()) {
        beside.Target(&besideLooper);
        near = dynamic_cast<BWindow*>(besideLooper);
        if (!near && besideLooper) {
            besideLooper->Unlock();
            besideLooper = nullptr;
        }
    }

    std::string name = ContactName(message, uin);
    const uint32 encoding = ContactEncoding(message, uin);
    if (IMWindowItem* item = FindItem(uin, type)) {
        return item->window;
    }
    BWindow* window = nullptr;
    if (type == WTYPE_CHAT) {
        window = MakeMessageWindow(uin, name.c_str(), minimize, encoding);
    } else if (type == WTYPE_INFO) {
        window = MakeInfoWindow(uin, name.c_str(), near, encoding);
    }
    if (besideLooper) {
        besideLooper->Unlock();
    }
    if (window && !FindItem(uin, type)) {
        fUserWindows.AddItem(new IMWindowItem{uin, type, window, BMessenger(window), fUin});
    }
    return window;
}

std::string WindowManager::ContactName(BMessage* message, uint32 uin) {
    const char* nick = nullptr;
    if (message->FindString("nick", &nick) == B_OK && nick) {
        return nick;
    }
    if (fManager && fManager->people) {
        if (const char* known = fManager->people->FindNameForUIN(uin)) {
            return known;
        }
    }
    return std::to_string(static_cast<unsigned long>(uin));
}

uint32 WindowManager::ContactEncoding(BMessage* message, uint32 uin) {
    int32 given = 0;
    if (message->FindInt32("encoding", &given) == B_OK) {
        return static_cast<uint32>(given);
    }
    uint32 known = 0;
    if (fManager && fManager->people && fManager->people->FindEncodingForUIN(uin, known)) {
        return known;
    }
    return fManager ? fManager->defaultEncoding : kDefaultEncoding;
}

BWindow* WindowManager::MakeMessageWindow(uint32 uin, const char* name, bool minimize,
                                          uint32 encoding) {
    BAutolock lock(fLock);
    BRect frame = fCascade;
    if (!FindWindowPosition(uin, frame)) {
        fCascade.OffsetBy(kCascadeStep, kCascadeStep);
        if (!ScreenFrame().Contains(fCascade)) {
            fCascade = kFirstCascadeFrame;
        }
    }
    return new ChatWindow(uin, name, frame, minimize, encoding, fManager);
}

BWindow* WindowManager::MakeInfoWindow(uint32 uin, const char* name, BWindow* near,
                                       uint32 encoding) {
    BAutolock lock(fLock);
    // Registered here, so that a window made by any caller gets its replies;
    // the contact's window that is open already is handed back instead.
    if (IMWindowItem* item = FindItem(uin, WTYPE_INFO)) {
        return item->window;
    }
    BRect frame(0, 0, 340, 215);
    if (near) {
        MakeDialogFrame(frame, near);
    } else {
        CenterFrame(frame);
    }
    auto* window = new InfoWindow(frame, uin, name, fManager, encoding);
    fUserWindows.AddItem(new IMWindowItem{uin, WTYPE_INFO, window, BMessenger(window), fUin});
    return window;
}

void WindowManager::ForwardIncomingMessage(BMessage* message, bool create) {
    BAutolock lock(fLock);
    if (!message) {
        return;
    }
    const uint32 uin = static_cast<uint32>(message->GetInt32("UIN", 0));
    const int32 type = message->GetInt32("wtype", 0);
    const bool chatEvent = type != WTYPE_INFO && message->what != CHAT_URL_SENT;
    IMWindowItem* item = FindItem(uin, type);
    // A window that is going (its closing report is still on the way) cannot
    // be locked through its messenger: it is forgotten, and the message opens
    // a new window as if there were none.
    if (item && !item->messenger.LockTarget()) {
        fUserWindows.RemoveItem(item);
        delete item;
        item = nullptr;
    }
    if (item) {
        if (chatEvent) {
            auto* chat = static_cast<ChatWindow*>(item->window);
            chat->NotifyDesktop(message);
            chat->Popup();
            chat->InformDeskbar(message->what);
        }
        item->window->PostMessage(message);
        item->window->Unlock();
        return;
    }
    if (!create || !chatEvent) {
        return;
    }
    message->RemoveName("minimize");
    message->AddBool("minimize", true);
    BWindow* window = OpenUserWindow(message);
    if (window && type == WTYPE_CHAT) {
        auto* chat = static_cast<ChatWindow*>(window);
        chat->NotifyDesktop(message);
        chat->InformDeskbar(message->what);
        chat->Popup();
    }
}

void WindowManager::BroadcastMessage(BMessage* message, bool toContactList) {
    BAutolock lock(fLock);
    if (!message) {
        return;
    }
    if (toContactList) {
        SendBuddyListMessage(message);
    }
    for (int32 i = 0; i < fUserWindows.CountItems(); ++i) {
        fUserWindows.ItemAt(i)->messenger.SendMessage(message);
    }
}

void WindowManager::PostToUserWindow(uint32 uin, int32 type, BMessage* message) {
    BAutolock lock(fLock);
    if (IMWindowItem* item = message ? FindItem(uin, type) : nullptr) {
        item->messenger.SendMessage(message);
    }
}

void WindowManager::UserWindowClosed(BMessage* message) {
    BAutolock lock(fLock);
    if (!message) {
        return;
    }
    const uint32 uin = static_cast<uint32>(message->GetInt32("uin", 0));
    const int32 type = message->GetInt32("wtype", 0);
    // A window of the user before the last sign-on has had its frame saved
    // with that user's positions; it does not belong to the new user's.
    IMWindowItem* item = FindItem(uin, type);
    // A late report of a window that has gone must not take the entry of the
    // contact's newer window: the report names its window by a messenger (a
    // pointer could be the newer window's, at the same address).
    BMessenger window;
    if (message->FindMessenger("window", &window) == B_OK && item && item->messenger != window) {
        item = nullptr;
    }
    BRect frame;
    if (message->FindRect("rect", &frame) == B_OK && (!item || item->ownerUin == fUin)) {
        SetWindowPosition(uin, frame);
    }
    if (item) {
        fUserWindows.RemoveItem(item);
        delete item;
    }
}

void WindowManager::UserWindowOpened(BMessage*) {
    // Windows are registered when OpenUserWindow makes them.
}

void WindowManager::SwitchUserWindow(BMessage* message) {
    BAutolock lock(fLock);
    if (!message || fUserWindows.IsEmpty()) {
        return;
    }
    IMWindowItem* item =
        message->what == WINDOW_SWITCH_BACK ? fUserWindows.LastItem() : fUserWindows.FirstItem();
    if (item && item->messenger.LockTarget()) {
        item->window->Activate();
        item->window->Unlock();
    }
}

// Windows quit here do not run QuitRequested, so the frames of the current
// user's chat windows are taken before they go.
void WindowManager::CloseAllIMWindows() {
    BAutolock lock(fLock);
    while (!fUserWindows.IsEmpty()) {
        IMWindowItem* item = fUserWindows.RemoveItem(int32(0));
        if (item->messenger.LockTarget()) {
            RememberFrame(item);
            item->window->Quit();
        }
        delete item;
    }
}

void WindowManager::RememberFrame(const IMWindowItem* item) {
    if (item->type == WTYPE_CHAT && item->ownerUin == fUin) {
        SetWindowPosition(item->uin, item->window->Frame());
    }
}

// The window is locked by the caller; its QuitRequested is its last word
// (a refusal cannot keep it: the services it uses are about to go).
void WindowManager::QuitAndForget(BWindow* window) {
    window->QuitRequested();
    zplatform::QuitWindowAndWait(window);
}

void WindowManager::CloseEveryWindow() {
    BAutolock lock(fLock);
    if (LoginWindow* login = fLoginWindow; login && login->Lock()) {
        QuitAndForget(login);
    }
    fLoginWindow = nullptr;
    fClosingAll = true;
    while (!fGeneralWindows.IsEmpty()) {
        BWindow* window = fGeneralWindows.RemoveItem(int32(0));
        if (window->Lock()) {
            QuitAndForget(window);
        }
    }
    fClosingAll = false;
    while (!fUserWindows.IsEmpty()) {
        IMWindowItem* item = fUserWindows.RemoveItem(int32(0));
        if (item->messenger.LockTarget()) {
            RememberFrame(item);
            QuitAndForget(item->window);
        }
        delete item;
    }
    if (fResultsWindow.LockTarget()) {
        BLooper* looper = nullptr;
        fResultsWindow.Target(&looper);
        QuitAndForget(static_cast<BWindow*>(looper));
    }
    fResultsWindow = BMessenger();
    SaveWindowPositions();
}

// ---- General windows -------------------------------------------------------------------

void WindowManager::AddGeneralWindow(BWindow* window) {
    BAutolock lock(fLock);
    if (window && !fGeneralWindows.HasItem(window)) {
        fGeneralWindows.AddItem(window);
    }
}

void WindowManager::CloseGeneralWindow(BWindow* window, bool quit) {
    // While all of them are being closed the closer holds the lock and has
    // already taken this window off the list.
    if (fClosingAll) {
        return;
    }
    BAutolock lock(fLock);
    if (!fGeneralWindows.RemoveItem(window)) {
        return;
    }
    if (quit && window->Lock()) {
        window->Quit();
    }
}

void WindowManager::CloseAllGeneralWindows() {
    BAutolock lock(fLock);
    fClosingAll = true;
    while (!fGeneralWindows.IsEmpty()) {
        BWindow* window = fGeneralWindows.RemoveItem(int32(0));
        if (window->Lock()) {
            window->Quit();
        }
    }
    fClosingAll = false;
}

int32 WindowManager::CountGeneralWindows() {
    BAutolock lock(fLock);
    return fGeneralWindows.CountItems();
}

BWindow* WindowManager::GeneralWindowAt(int32 index) {
    BAutolock lock(fLock);
    return fGeneralWindows.ItemAt(index);
}

namespace {

// The window a messenger reaches, locked, or null.
BWindow* LockedWindow(BMessenger& messenger) {
    BLooper* looper = nullptr;
    if (!messenger.LockTarget()) {
        return nullptr;
    }
    messenger.Target(&looper);
    return static_cast<BWindow*>(looper);
}

} // namespace

void WindowManager::PlaceDialog(BRect& frame) {
    BAutolock lock(fLock);
    if (fBuddyList && fBuddyList->Window()) {
        MakeDialogFrame(frame, fBuddyList);
    } else {
        CenterFrame(frame);
    }
}

void WindowManager::OpenPrefsWindow(bool loginMode, BPoint* where, uint32 loginUin) {
    BAutolock lock(fLock);
    if (BWindow* open = LockedWindow(fPrefsWindow)) {
        open->Activate();
        open->Unlock();
        return;
    }
    BRect frame = PrefsWindow::FrameFor(fManager, kPrefsFrame);
    PlaceDialog(frame);
    if (where) {
        frame.OffsetTo(*where);
        AdjustFrame(frame);
    }
    auto* window = new PrefsWindow(frame, fManager, loginMode, loginUin);
    fPrefsWindow = BMessenger(window);
    AddGeneralWindow(window);
    window->Show();
}

void WindowManager::DoAbout() {
    BRect frame = AboutBox::FrameFor(fManager, kAboutFrame);
    PlaceDialog(frame);
    auto* box = new AboutBox(frame, fManager);
    AddGeneralWindow(box);
    {
        BAutolock lock(fLock);
        fAboutBox = BMessenger(box);
    }
    box->Show();
}

BWindow* WindowManager::PrefsWindowShown() {
    BAutolock lock(fLock);
    BWindow* window = LockedWindow(fPrefsWindow);
    if (window) {
        window->Unlock();
    }
    return window;
}

BWindow* WindowManager::AboutBoxShown() {
    BAutolock lock(fLock);
    BWindow* window = LockedWindow(fAboutBox);
    if (window) {
        window->Unlock();
    }
    return window;
}

BWindow* WindowManager::SearchResultsShown() {
    BAutolock lock(fLock);
    BWindow* window = LockedWindow(fResultsWindow);
    if (window) {
        window->Unlock();
    }
    return window;
}

void WindowManager::OpenEmailSearchResultsWindow(BMessage* message) {
    BAutolock lock(fLock);
    if (BWindow* open = LockedWindow(fResultsWindow)) {
        open->Activate();
        open->Unlock();
    } else {
        BRect frame = kResultsFrame;
        PlaceDialog(frame);
        auto* window = new SearchResultsWindow(frame, fManager);
        fResultsWindow = BMessenger(window);
        AddGeneralWindow(window);
        window->Show();
    }
    if (message) {
        fResultsWindow.SendMessage(message);
    }
}

void WindowManager::ForwardEmailSearchResults(BMessage* message) {
    if (message && fResultsWindow.IsValid()) {
        fResultsWindow.SendMessage(message);
    }
}

void WindowManager::EmailSearchResultsWindowClosed(const BMessenger& closed) {
    BAutolock lock(fLock);
    if (closed.LooperToken() >= 0 && closed != fResultsWindow) {
        return;
    }
    fResultsWindow = BMessenger();
}

// ---- Frames --------------------------------------------------------------------------------

void WindowManager::CenterFrame(BRect& frame) {
    BAutolock lock(fLock);
    BRect screen = ScreenFrame();
    frame.OffsetTo((screen.Width() - frame.Width()) * 0.5f,
                   (screen.Height() - frame.Height()) * 0.5f);
}

void WindowManager::MakeDialogFrame(BRect& frame, BPoint origin) {
    BAutolock lock(fLock);
    frame.OffsetTo(origin.x + 20, origin.y + 40);
    AdjustFrame(frame);
}

void WindowManager::MakeDialogFrame(BRect& frame, BWindow* window) {
    if (!window) {
        return;
    }
    BAutolock lock(fLock);
    BPoint origin;
    if (window->Lock()) {
        origin = window->Frame().LeftTop();
        window->Unlock();
    }
    MakeDialogFrame(frame, origin);
}

void WindowManager::MakeDialogFrame(BRect& frame, BView* view) {
    if (!view) {
        return;
    }
    BAutolock lock(fLock);
    // The view's place on the screen: its frame alone is in its parent's
    // coordinates, which for a window's top view is always (0, 0).
    BPoint origin;
    BWindow* window = view->Window();
    if (window && window->Lock()) {
        origin = view->ConvertToScreen(view->Bounds().LeftTop());
        window->Unlock();
    } else if (!window) {
        origin = view->Frame().LeftTop();
    }
    MakeDialogFrame(frame, origin);
}

void WindowManager::AdjustFrame(BRect& frame) {
    BAutolock lock(fLock);
    BRect screen = ScreenFrame();
    if (screen.Contains(frame)) {
        return;
    }
    const float dx = frame.right - screen.Width();
    const float dy = frame.bottom - screen.Height();
    frame.OffsetBy(dx >= 0 ? -dx - 20 : 0, dy >= 0 ? -dy - 20 : 0);
}

// ---- Window positions ----------------------------------------------------------------------

// The frames remembered so far belong to the user signed on until now: they
// are saved, with those of that user's open chat windows, before the next
// user's file replaces them (also when the same user signs on again).
void WindowManager::SetProgramUser(uint32 uin) {
    BAutolock lock(fLock);
    if (fUin != 0) {
        for (int32 i = 0; i < fUserWindows.CountItems(); ++i) {
            IMWindowItem* item = fUserWindows.ItemAt(i);
            if (item->messenger.LockTarget()) {
                RememberFrame(item);
                item->window->Unlock();
            }
        }
        SaveWindowPositions();
    }
    fUin = uin;
    LoadWindowPositions();
}

BRect WindowManager::CascadeFrame() {
    BAutolock lock(fLock);
    return fCascade;
}

bool WindowManager::FindWindowPosition(uint32 uin, BRect& frame) {
    BAutolock lock(fLock);
    for (int32 i = 0; i < fPositions.CountItems(); ++i) {
        WinPos* position = fPositions.ItemAt(i);
        if (position->uin == uin) {
            frame = position->frame;
            return true;
        }
    }
    return false;
}

void WindowManager::SetWindowPosition(uint32 uin, BRect frame) {
    BAutolock lock(fLock);
    for (int32 i = 0; i < fPositions.CountItems(); ++i) {
        WinPos* position = fPositions.ItemAt(i);
        if (position->uin == uin) {
            position->frame = frame;
            return;
        }
    }
    fPositions.AddItem(new WinPos{uin, frame});
}

void WindowManager::FreeWindowPositions() {
    while (!fPositions.IsEmpty()) {
        delete fPositions.RemoveItem(int32(0));
    }
}

std::string WindowManager::WindowPositionsFileName() const {
    char name[B_FILE_NAME_LENGTH];
    MakeFilenameFromUIN(name, fUin, kWindowPositionsPrefix);
    return name;
}

void WindowManager::LoadWindowPositions() {
    BAutolock lock(fLock);
    FreeWindowPositions();
    if (!fManager || !fManager->prefs) {
        return;
    }
    BFile file;
    if (fManager->prefs->FindConfigFile(nullptr, WindowPositionsFileName().c_str(), &file,
                                        B_READ_ONLY) != B_OK) {
        return;
    }
    // A few thousand lines at most are ever written; anything much larger is
    // not a positions file, and is not read into memory.
    off_t size = 0;
    if (file.GetSize(&size) == B_OK && size > kLargestPositionsFile) {
        std::fprintf(stderr, "Ignoring the window positions file %s: %lld bytes is too large\n",
                     WindowPositionsFileName().c_str(), static_cast<long long>(size));
        return;
    }
    std::string contents;
    char buffer[4096];
    ssize_t got;
    while (contents.size() < size_t(kLargestPositionsFile) &&
           (got = file.Read(buffer, sizeof buffer)) > 0) {
        contents.append(buffer, static_cast<size_t>(got));
    }
    std::string_view rest(contents);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        WinPos position{};
        if (ParsePositionLine(std::string(line.substr(0, kLongestLine)), position)) {
            fPositions.AddItem(new WinPos(position));
        }
    }
}

// Without any frame there is nothing to keep, and a file that could not be
// read is not replaced by an empty one.
void WindowManager::SaveWindowPositions() {
    BAutolock lock(fLock);
    if (fUin == 0 || !fManager || !fManager->prefs || fPositions.IsEmpty()) {
        return;
    }
    BPath path = fManager->prefs->SettingDir();
    path.Append(WindowPositionsFileName().c_str());
    zplatform::AtomicFileWriter writer(path.Path());
    bool written = writer.InitCheck() == B_OK;
    for (int32 i = 0; written && i < fPositions.CountItems(); ++i) {
        const WinPos* position = fPositions.ItemAt(i);
        char line[256];
        std::snprintf(line, sizeof line, "%lu\t%f\t%f\t%f\t%f\n",
                      static_cast<unsigned long>(position->uin), position->frame.left,
                      position->frame.top, position->frame.right, position->frame.bottom);
        written = writer.WriteString(line) >= 0;
    }
    // After a failed write Commit refuses and gives its reason.
    const status_t status = writer.InitCheck() == B_OK ? writer.Commit() : writer.InitCheck();
    if (status != B_OK) {
        std::fprintf(stderr, "Failed to write the window positions: %s\n", path.Path());
        fManager->ReportStorageFailure("text1301", path.Path(), status);
    } else {
        fManager->ReportStorageSuccess("text1301", path.Path());
    }
}
