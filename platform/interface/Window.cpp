/*
 * Runs a Be window as a message looper on top of a Qt top-level widget, and answers the
 * application when it wants its windows closed or brought forward. Fields such as the frame, title
 * and show level hold the wanted state; Realize() builds the widget from them, and later changes
 * to title, visibility, workspaces or pulse rate travel to the GUI thread in lambdas that check a
 * life token before touching the window. In the other direction, widget events update the same
 * fields and post Be messages, which DispatchMessage() turns into hook calls on the window and its
 * views. The views hang from one internal top view that is kept at the window's size. Once
 * fQuitting is set, widget events no longer change the window.
 */
#include "Window.h"

#include <AppDefs.h>
#include <Application.h>
#include <Autolock.h>
#include <Debug.h>
#include <Locker.h>
#include <PlatformHooks.h>

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Button.h"
#include "InterfacePrivate.h"
#include "MenuBar.h"
#include "MenuItem.h"
#include "View.h"
#include "Workspaces.h"

using zplatform::WindowPrivate;

namespace {

// What a window_type stands for once split up; the window stores these two values and not the
// type.
struct LookAndFeel {
    window_look look;
    window_feel feel;
};

// A type without a case of its own gets the titled look and normal feel, so the constructor has no
// failing input.
LookAndFeel FromType(window_type type) {
    switch (type) {
    case B_DOCUMENT_WINDOW:
        return {B_DOCUMENT_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL};
    case B_MODAL_WINDOW:
        return {B_MODAL_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL};
    case B_FLOATING_WINDOW:
        return {B_FLOATING_WINDOW_LOOK, B_FLOATING_APP_WINDOW_FEEL};
    case B_BORDERED_WINDOW:
        return {B_BORDERED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL};
    default:
        return {B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL};
    }
}

// The modifiers that tell one shortcut from another. Command is left out because HandleShortcut()
// demands it for every shortcut, and masking with this also drops bits such as a lock key that
// must not spoil a match.
constexpr uint32 kShortcutModifiers = B_SHIFT_KEY | B_CONTROL_KEY | B_OPTION_KEY;

// Folds ASCII letters only, so 'W' (0x57) and 'w' (0x77) are one key; values from 0x80 up pass
// unchanged, since tolower() is not defined for arbitrary large integers.
uint32 LowerKey(uint32 key) {
    return (key < 0x80) ? static_cast<uint32>(std::tolower(static_cast<int>(key))) : key;
}

// Walks parent first. A view without B_PULSE_NEEDED is skipped itself, but its children are still
// visited, so a flagged view deep in the tree gets its pulse.
void PulseTree(BView* view) {
    if (view->Flags() & B_PULSE_NEEDED) {
        view->Pulse();
    }
    // The count is read again on every round because Pulse() may add or remove children.
    for (int32 i = 0; i < view->CountChildren(); ++i) {
        PulseTree(view->ChildAt(i));
    }
}

// Unlike the pulse, activation needs no flag: each view in the tree is told, parents before their
// children.
void ActivateTree(BView* view, bool active) {
    view->WindowActivated(active);
    for (int32 i = 0; i < view->CountChildren(); ++i) {
        ActivateTree(view->ChildAt(i), active);
    }
}

// Depth-first search that looks into an item's submenu before testing the item itself. The caller
// must pass a key already folded by LowerKey() and modifiers already masked, as they are compared
// directly. Disabled items are found too; the caller decides what to do with them.
BMenuItem* FindShortcutItem(BMenu* menu, uint32 key, uint32 modifiers) {
    if (!menu) {
        return nullptr;
    }
    for (int32 i = 0; i < menu->CountItems(); ++i) {
        BMenuItem* item = menu->ItemAt(i);
        // An item without a submenu passes null here, which ends the recursion.
        if (BMenuItem* found = FindShortcutItem(item->Submenu(), key, modifiers)) {
            return found;
        }
        uint32 itemModifiers = 0;
        const char shortcut = item->Shortcut(&itemModifiers);
        // The cast to uint8 matters where char is signed: a byte such as 0xE9 would otherwise
        // widen to a huge number and match no key.
        if (shortcut && LowerKey(static_cast<uint8>(shortcut)) == key &&
            (itemModifiers & kShortcutModifiers) == modifiers) {
            return item;
        }
    }
    return nullptr;
}

// The window that was active last (checked for life before use).
BWindow* sLastActive = nullptr;

// Lets the window's queue run until the window is deleted (it was told to
// quit from outside its own dispatch); false when it is still there.
bool WaitUntilGone(BWindow* window, const std::weak_ptr<void>& life) {
    // Other threads do not dispatch here; they just learn whether the window is gone already.
    if (!zplatform::IsGuiThread()) {
        return life.expired();
    }
    // Life is tested before each step because the message just dispatched may have deleted the
    // window. The bound of 10000 keeps a window that goes on posting to itself from holding the
    // caller forever.
    for (int32 i = 0; i < 10000 && !life.expired(); ++i) {
        if (!WindowPrivate::Of(window)->DispatchOne()) {
            break;
        }
    }
    return life.expired();
}

// be_app's QuitRequested: asks every window, oldest first, and quits each that
// agrees, so that their destructors have run when the application quits.
// The first refusal stops the round.
bool QuitAllWindows() {
    for (BWindow* window : zplatform::LiveWindowsInOrder()) {
        // Quitting one window can delete others further down the list, so each pointer is checked
        // before it is used.
        if (!zplatform::IsLiveWindow(window)) {
            continue;
        }
        if (WindowPrivate::IsQuitting(window)) {
            // Told to quit while an earlier one went (a window that closes
            // the windows it owns): it is not asked again, only let go.
            WaitUntilGone(window, window->LifeToken());
            continue;
        }
        // A window that cannot be locked is passed over and does not count as a refusal.
        if (!window->Lock()) {
            continue;
        }
        // The lock is held while the window is asked. A refusal releases it here; on agreement it
        // stays held into the quit, and nothing is unlocked afterwards because the window may no
        // longer exist.
        if (!window->QuitRequested()) {
            window->Unlock();
            return false;
        }
        zplatform::QuitWindowAndWait(window);
    }
    return true;
}

// A second launch asked this one to come forward: the window used last (or
// the oldest shown one) is activated, the other shown ones raised.
void ActivateAllWindows() {
    BAutolock lock(zplatform::InterfaceLock());
    std::vector<BWindow*> shown;
    for (BWindow* window : zplatform::LiveWindowsInOrder()) {
        if (!window->IsHidden()) {
            shown.push_back(window);
        }
    }
    if (shown.empty()) {
        return;
    }
    BWindow* front = shown.front();
    // The remembered pointer is only compared until it turns up among the shown windows, so a
    // stale or hidden one is never called; the oldest shown window then stays in front.
    if (sLastActive && std::find(shown.begin(), shown.end(), sLastActive) != shown.end()) {
        front = sLastActive;
    }
    // The others are raised first so that the front window, activated last, ends up above them.
    // Minimized ones stay minimized, except the front one, which Activate() restores.
    for (BWindow* window : shown) {
        QWidget* widget = window->NativeWidget();
        if (window != front && !window->IsMinimized() && widget) {
            widget->raise();
        }
    }
    front->Activate();
}

// The Qt application object is a widget application wherever the interface
// kit is linked in, and the application kit asks the windows when it quits
// or is launched again.
[[maybe_unused]] const bool sFactoryRegistered = [] {
    // Runs during static initialization, so linking this code in is enough to install the hooks;
    // the constant exists just to trigger the call.
    zplatform::SetQtAppFactory(&zplatform::CreateGuiApplication);
    zplatform::SetQuitAllWindowsHook(&QuitAllWindows);
    zplatform::SetActivateHook(&ActivateAllWindows);
    return true;
}();

} // namespace

// Returns true when the window is gone, which includes a null window. False means it still exists,
// for instance because its own thread of dispatch has yet to finish the quit.
bool zplatform::QuitWindowAndWait(BWindow* window) {
    if (!window) {
        return true;
    }
    // A window that never ran is deleted by Quit() itself.
    std::weak_ptr<void> life = window->LifeToken();
    // The token was taken before this call because the pointer may dangle after it;
    // WaitUntilGone() tests the token before it uses the pointer.
    window->Quit();
    return WaitUntilGone(window, life);
}

// ---- Construction ---------------------------------------------------------------

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspaces)
    : BLooper(title, B_DISPLAY_PRIORITY) {
    // The type is reduced to look and feel at once, so both constructors share one path through
    // Init().
    const LookAndFeel lf = FromType(type);
    Init(frame, title, lf.look, lf.feel, flags, workspaces);
}

BWindow::BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
                 uint32 workspaces)
    : BLooper(title, B_DISPLAY_PRIORITY) {
    Init(frame, title, look, feel, flags, workspaces);
}

// The order matters: the Qt application must exist before a widget can, fPrivate before the wake
// callback that calls it, and the top view before Realize(), which builds its widget.
void BWindow::Init(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
                   uint32 workspaces) {
    zplatform::EnsureGuiApplication();
    fTitle = title ? title : "";
    fFrame = frame;
    fLook = look;
    fFeel = feel;
    fFlags = flags;
    fWorkspaces = workspaces;
    fPrivate = std::make_unique<WindowPrivate>(this);
    // The looper shares the interface kit's one lock instead of using its own, and calls Wake()
    // when it has work, so messages are run by the window's private part.
    UseExternalDispatch(&zplatform::InterfaceLock(), [this] { fPrivate->Wake(); });

    // The top view has no parent to resize it, so ResizeTo() and WidgetMovedOrResized() must pass
    // the window's size on to it by hand; its children then follow by their resizing modes.
    fTopView = new BView(Bounds(), "top_view", B_FOLLOW_ALL_SIDES, 0);
    fTopView->SetViewColor(B_TRANSPARENT_COLOR);
    fTopView->SetWindowOfTree(this);

    // Be's standing shortcuts; the edit commands go to the focus view.
    AddShortcut('X', 0, new BMessage(B_CUT), nullptr);
    // A null target stands for whichever view has the focus when the key is pressed, looked up in
    // HandleShortcut().
    AddShortcut('C', 0, new BMessage(B_COPY), nullptr);
    AddShortcut('V', 0, new BMessage(B_PASTE), nullptr);
    AddShortcut('A', 0, new BMessage(B_SELECT_ALL), nullptr);
    // A window that may not be closed gets no Command+W either. The target is the window itself,
    // so the key takes the same B_QUIT_REQUESTED message as other quit requests.
    if (!(flags & B_NOT_CLOSABLE)) {
        AddShortcut('W', 0, new BMessage(B_QUIT_REQUESTED), this);
    }
    for (Shortcut& shortcut : fShortcuts) {
        if (!shortcut.target) {
            shortcut.target = nullptr; // focus view, resolved at dispatch
        }
    }

    if (zplatform::IsGuiThread()) {
        Realize();
    } else {
        // The window may be deleted before the GUI thread runs the lambda, so `this` is touched
        // only while the token lives. Show() also calls Realize(); whichever comes second finds
        // the widget and returns.
        std::weak_ptr<void> life = LifeToken();
        zplatform::RunOnGuiThread([this, life] {
            if (!life.expired()) {
                BAutolock lock(zplatform::InterfaceLock());
                Realize();
            }
        });
    }
}

BWindow::~BWindow() {
    // Set first so that widget events raised during the teardown are ignored and post nothing.
    fQuitting = true;
    if (sLastActive == this) {
        sLastActive = nullptr;
    }
    // The timer has no Qt parent that would delete it, so it is stopped and deleted here.
    if (fPrivate->fPulseTimer) {
        fPrivate->fPulseTimer->stop();
        delete fPrivate->fPulseTimer;
        fPrivate->fPulseTimer = nullptr;
    }
    // The window's views go with it, each told that it leaves the window.
    while (fTopView->CountChildren() > 0) {
        BView* child = fTopView->ChildAt(fTopView->CountChildren() - 1);
        // RemoveChild() comes before the delete so that the view leaves the tree while it is still
        // a whole object. Working from the last child keeps the remaining indexes valid.
        fTopView->RemoveChild(child);
        delete child;
    }
    fFocus = nullptr;
    fDefaultButton = nullptr;
    fKeyMenuBar = nullptr;
    // The top view gives up its widget while it still belongs to the window, before the window
    // widget above it is let go.
    fTopView->Unrealize();
    fTopView->SetWindowOfTree(nullptr);
    delete fTopView;
    fTopView = nullptr;
    if (QWidget* widget = fPrivate->fWidget) {
        // The widget can outlive this object until deleteLater() takes effect, so its link back to
        // the window is cut first.
        static_cast<zplatform::WindowWidget*>(widget)->DetachWindow();
        // The guarded pointer turns null if Qt deletes the widget before the lambda runs, which
        // prevents a second delete.
        QPointer<QWidget> guarded = widget;
        zplatform::RunOnGuiThread([guarded] {
            if (guarded) {
                guarded->hide();
                guarded->deleteLater();
            }
        });
    }
}

// Builds the widget once; later calls return at the first test, so callers need not know whether
// it exists. Must run on the GUI thread, as it creates widgets.
void BWindow::Realize() {
    if (fPrivate->fWidget) {
        return;
    }
    auto* widget = new zplatform::WindowWidget(this);
    // Stored before the steps below because ApplyLookAndFlags() reads it and does nothing while it
    // is null.
    fPrivate->fWidget = widget;
    widget->setWindowTitle(QString::fromStdString(fTitle));
    widget->setGeometry(zplatform::ToWidgetRect(fFrame));
    ApplyLookAndFlags();
    // The views get their widgets before the window is shown, so it appears complete.
    fTopView->Realize(widget);
    if (fPulseRate > 0) {
        StartPulse();
    }
    // Show() may have been called before the widget existed; the count remembers that.
    if (fShowLevel > 0) {
        widget->show();
    }
}

QWidget* BWindow::NativeWidget() const {
    return fPrivate->fWidget;
}

// Rebuilds the Qt flags, modality and size limits from the fields, so it can be called after a
// change to any of them. Without a widget it returns, and Realize() applies the stored values
// later.
void BWindow::ApplyLookAndFlags() {
    QWidget* widget = fPrivate->fWidget;
    if (!widget) {
        return;
    }
    Qt::WindowFlags qt = Qt::Window;
    if (fLook == B_MODAL_WINDOW_LOOK) {
        qt = Qt::Dialog;
    } else if (fLook == B_FLOATING_WINDOW_LOOK) {
        qt = Qt::Tool;
    }
    if (fLook == B_BORDERED_WINDOW_LOOK || fLook == B_NO_BORDER_WINDOW_LOOK) {
        qt |= Qt::FramelessWindowHint;
    } else {
        // CustomizeWindowHint switches off Qt's default decorations, so a button appears only if
        // its hint is added below.
        qt |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
        if (!(fFlags & B_NOT_CLOSABLE)) {
            qt |= Qt::WindowCloseButtonHint;
        }
        if (!(fFlags & B_NOT_MINIMIZABLE)) {
            qt |= Qt::WindowMinimizeButtonHint;
        }
        // Zooming changes the size, so a window that may not be resized gets no maximize button
        // even when zooming itself is allowed.
        if (!(fFlags & B_NOT_ZOOMABLE) && !(fFlags & B_NOT_RESIZABLE)) {
            qt |= Qt::WindowMaximizeButtonHint;
        }
    }
    if (fFeel == B_FLOATING_ALL_WINDOW_FEEL || fFeel == B_MODAL_ALL_WINDOW_FEEL) {
        qt |= Qt::WindowStaysOnTopHint;
    }
    if (fFlags & B_AVOID_FOCUS) {
        qt |= Qt::WindowDoesNotAcceptFocus;
    }
    // setWindowFlags() hides a widget, so its visibility is noted here and restored at the end.
    const bool visible = widget->isVisible();
    widget->setWindowFlags(qt);
    switch (fFeel) {
    case B_MODAL_APP_WINDOW_FEEL:
    case B_MODAL_ALL_WINDOW_FEEL:
        widget->setWindowModality(Qt::ApplicationModal);
        break;
    case B_MODAL_SUBSET_WINDOW_FEEL:
        widget->setWindowModality(Qt::WindowModal);
        break;
    default:
        // Set explicitly so that a window whose feel changes from modal to normal stops blocking
        // others.
        widget->setWindowModality(Qt::NonModal);
        break;
    }
    // Size limits are Be widths (pixels - 1); a fixed window keeps its size.
    const int width = qRound(fFrame.Width()) + 1;
    const int height = qRound(fFrame.Height()) + 1;
    // A fixed axis gets its current size as both minimum and maximum, and the other axis keeps its
    // limits. With B_NOT_H_RESIZABLE and a frame width of 299, the width is pinned at 300 pixels.
    const bool fixedH = fFlags & (B_NOT_RESIZABLE | B_NOT_H_RESIZABLE);
    const bool fixedV = fFlags & (B_NOT_RESIZABLE | B_NOT_V_RESIZABLE);
    // Turns a Be width into pixels within Qt's range: 0 becomes 1 and 99 becomes 100, while a
    // limit beyond QWIDGETSIZE_MAX is cut to it.
    auto limit = [](float value) { return std::clamp(qRound(value) + 1, 1, QWIDGETSIZE_MAX); };
    widget->setMinimumSize(fixedH ? width : limit(fMinWidth), fixedV ? height : limit(fMinHeight));
    widget->setMaximumSize(fixedH ? width : limit(fMaxWidth), fixedV ? height : limit(fMaxHeight));
    if (visible) {
        widget->show();
    }
}

// ---- Dispatch ---------------------------------------------------------------------

void BWindow::DispatchMessage(BMessage* message, BHandler* target) {
    if (!message) {
        return;
    }
    // Null when the target is the window or another handler that is not a view; key events are
    // then dropped, while mouse events fall through to the looper.
    BView* view = dynamic_cast<BView*>(target);
    switch (message->what) {
    case B_KEY_DOWN: {
        // Shortcuts and the default button get the key before the view does, and a key they
        // consume never reaches KeyDown().
        if (HandleShortcut(message) || HandleDefaultButton(message)) {
            return;
        }
        const char* bytes = nullptr;
        if (view && message->FindString("bytes", &bytes) == B_OK && bytes) {
            view->KeyDown(bytes, static_cast<int32>(std::strlen(bytes)));
        }
        return;
    }
    case B_KEY_UP: {
        const char* bytes = nullptr;
        if (view && message->FindString("bytes", &bytes) == B_OK && bytes) {
            view->KeyUp(bytes, static_cast<int32>(std::strlen(bytes)));
        }
        return;
    }
    case B_MOUSE_DOWN:
    case B_MOUSE_UP:
    case B_MOUSE_MOVED: {
        if (!view) {
            break;
        }
        BPoint where;
        message->FindPoint("where", &where);
        if (message->what == B_MOUSE_DOWN) {
            view->MouseDown(where);
        } else if (message->what == B_MOUSE_UP) {
            view->MouseUp(where);
        } else {
            // A message without a transit field counts as a move inside the view.
            int32 transit = B_INSIDE_VIEW;
            message->FindInt32("be:transit", &transit);
            bool dragging = false;
            message->FindBool("_drag", &dragging);
            // The event carries just a flag; the dragged message itself stays with fPrivate, and
            // the view gets a pointer it must not keep or delete.
            const BMessage* drag = dragging ? fPrivate->fDragMessage.get() : nullptr;
            // Recorded before the hook runs, so that ViewRemoved() can still clear it if
            // MouseMoved() takes the view out of the window.
            fLastMouseView = transit == B_EXITED_VIEW ? nullptr : view;
            view->MouseMoved(where, static_cast<uint32>(transit), drag);
        }
        return;
    }
    case B_PULSE:
        PulseTree(fTopView);
        return;
    case B_WINDOW_ACTIVATED: {
        bool active = false;
        message->FindBool("active", &active);
        // Stored before the hooks so that they see the new state; the window is told first, then
        // its views.
        fActive = active;
        WindowActivated(active);
        ActivateTree(fTopView, active);
        return;
    }
    case B_WINDOW_RESIZED: {
        // The current frame fills in for a missing field, so the hook gets usable numbers either
        // way.
        float width = fFrame.Width();
        float height = fFrame.Height();
        message->FindFloat("width", &width);
        message->FindFloat("height", &height);
        FrameResized(width, height);
        return;
    }
    case B_WINDOW_MOVED: {
        BPoint where = fFrame.LeftTop();
        message->FindPoint("where", &where);
        FrameMoved(where);
        return;
    }
    case B_MINIMIZE: {
        // A bare B_MINIMIZE minimizes; restoring needs the field set to false.
        bool minimize = true;
        message->FindBool("minimize", &minimize);
        Minimize(minimize);
        return;
    }
    case B_CUT:
    case B_COPY:
    case B_PASTE:
    case B_SELECT_ALL:
    case B_UNDO:
        // Edit commands without a target go to the focus view.
        if (target == this) {
            // The view is called directly within this dispatch, so it sees the same current
            // message. Without a focus view the command is dropped and does not reach the window's
            // MessageReceived().
            if (fFocus) {
                fFocus->MessageReceived(message);
            }
            return;
        }
        break;
    default:
        break;
    }
    BLooper::DispatchMessage(message, target);
}

void BWindow::MessageReceived(BMessage* message) {
    BLooper::MessageReceived(message);
}

// Looks in the key menu bar first, then in the window's shortcut list, then for Command+Q; the
// first match wins. True means the key is used up, even if nothing was invoked.
bool BWindow::HandleShortcut(BMessage* message) {
    int32 modifiers = 0;
    const char* bytes = nullptr;
    if (message->FindInt32("modifiers", &modifiers) != B_OK || !(modifiers & B_COMMAND_KEY) ||
        message->FindString("bytes", &bytes) != B_OK || !bytes || !bytes[0]) {
        return false;
    }
    // Just the first byte is compared. Command+Shift+S arriving as "S" gives key 's' with
    // B_SHIFT_KEY in extra, and matches only an entry with exactly that modifier.
    const uint32 key = LowerKey(static_cast<uint8>(bytes[0]));
    const uint32 extra = static_cast<uint32>(modifiers) & kShortcutModifiers;
    if (fKeyMenuBar) {
        // The hook runs before the search so that a window can bring its items up to date, and the
        // enabled test below then sees the fresh state. It runs for each Command key, matched or
        // not.
        MenusBeginning();
        BMenuItem* item = FindShortcutItem(fKeyMenuBar, key, extra);
        MenusEnded();
        if (item) {
            // A disabled item still swallows the key, so it cannot fall through to a window
            // shortcut with the same letter.
            if (item->IsEnabled()) {
                item->Invoke();
            }
            return true;
        }
    }
    for (const Shortcut& shortcut : fShortcuts) {
        if (shortcut.key != key || (shortcut.modifiers & kShortcutModifiers) != extra) {
            continue;
        }
        BHandler* target = shortcut.target;
        if (!target) {
            target = fFocus;
            if (!target) {
                // With no focus view there is nobody to send to, yet the key counts as used.
                return true;
            }
        }
        // The shortcut keeps ownership of its message, so the next press can send it again.
        PostMessage(shortcut.message.get(), target);
        return true;
    }
    // Command+Q asks the application to quit (unless the window took the key).
    if (key == 'q' && extra == 0) {
        if (be_app) {
            be_app->PostMessage(B_QUIT_REQUESTED);
        }
        return true;
    }
    return false;
}

// Takes a lone Enter, with or without Shift; Command, Control or Option lets it pass on to the
// view.
bool BWindow::HandleDefaultButton(BMessage* message) {
    const char* bytes = nullptr;
    int32 modifiers = 0;
    message->FindInt32("modifiers", &modifiers);
    if (!fDefaultButton || message->FindString("bytes", &bytes) != B_OK || !bytes ||
        bytes[0] != B_ENTER || bytes[1] != '\0' ||
        (modifiers & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY))) {
        return false;
    }
    // A focus view such as a multi-line editor can claim Enter for itself.
    if (fFocus && fFocus->WantsEnterKey()) {
        return false;
    }
    // A disabled or hidden default button is not invoked, but the Enter is still consumed.
    if (fDefaultButton->IsEnabled() && !fDefaultButton->IsHidden()) {
        fDefaultButton->Invoke();
    }
    return true;
}

bool BWindow::QuitRequested() {
    return true;
}

// Hides the widget at once because the deletion may come later. The base call stays last, since
// the window may be deleted inside it.
void BWindow::Quit() {
    fQuitting = true;
    if (zplatform::IsGuiThread() && fPrivate->fWidget) {
        fPrivate->fWidget->hide();
    }
    BLooper::Quit();
}

thread_id BWindow::Run() {
    return BLooper::Run();
}

// Empty defaults for subclasses. The two frame hooks run when their queued message is dispatched,
// so fFrame may already be newer than the values they receive.
void BWindow::FrameMoved(BPoint) {}
void BWindow::FrameResized(float, float) {}
void BWindow::WindowActivated(bool) {}
void BWindow::MenusBeginning() {}
void BWindow::MenusEnded() {}
void BWindow::WorkspacesChanged(uint32, uint32) {}

// ---- Showing ------------------------------------------------------------------------

void BWindow::Show() {
    // The first Show() starts the looper, also when the window was hidden
    // before and stays hidden after it.
    if (Thread() < 0) {
        Run();
    }
    // Calls are counted, and only reaching 1 shows the window. Two Show() calls need two Hide()
    // calls, and a Hide() at level 0 gives -1, after which the next Show() reaches 0 and the
    // window stays hidden.
    ++fShowLevel;
    if (fShowLevel != 1) {
        return;
    }
    std::weak_ptr<void> life = LifeToken();
    zplatform::RunOnGuiThread([this, life] {
        if (life.expired()) {
            return;
        }
        BAutolock lock(zplatform::InterfaceLock());
        Realize();
        QWidget* widget = fPrivate->fWidget;
        // The level is tested again because Hide() may have run before the GUI thread got here.
        if (!widget || fShowLevel <= 0) {
            return;
        }
        PRINT(("BWindow::Show %s\n", Title()));
        // Minimize() on a hidden window just sets the flag; it takes effect here.
        if (fMinimized) {
            widget->showMinimized();
        } else {
            widget->show();
            if (!(fFlags & B_AVOID_FOCUS)) {
                widget->raise();
                widget->activateWindow();
            }
        }
        // Comes after the show because ApplyWorkspaces() skips an invisible widget.
        ApplyWorkspaces();
    });
}

void BWindow::Hide() {
    --fShowLevel;
    // Only the step down to 0 hides; higher levels still owe a Hide(), and negative ones were
    // hidden already.
    if (fShowLevel != 0) {
        return;
    }
    std::weak_ptr<void> life = LifeToken();
    zplatform::RunOnGuiThread([this, life] {
        if (!life.expired() && fPrivate->fWidget && fShowLevel <= 0) {
            fPrivate->fWidget->hide();
        }
    });
}

void BWindow::Minimize(bool minimize) {
    // Stored even when the window is hidden or has no widget yet, so that Show() can open it in
    // the right state.
    fMinimized = minimize;
    std::weak_ptr<void> life = LifeToken();
    zplatform::RunOnGuiThread([this, life, minimize] {
        if (life.expired() || !fPrivate->fWidget || fShowLevel <= 0) {
            return;
        }
        if (minimize) {
            fPrivate->fWidget->showMinimized();
        } else {
            fPrivate->fWidget->showNormal();
        }
    });
}

void BWindow::Activate(bool active) {
    // Deactivating is not carried out: a request with false leaves the window as it is.
    if (!active) {
        return;
    }
    if (fMinimized) {
        Minimize(false);
    }
    std::weak_ptr<void> life = LifeToken();
    zplatform::RunOnGuiThread([this, life] {
        if (life.expired() || !fPrivate->fWidget || fShowLevel <= 0) {
            return;
        }
        fPrivate->fWidget->raise();
        fPrivate->fWidget->activateWindow();
    });
}

bool BWindow::IsFront() const {
    // On the GUI thread Qt is asked for the current answer; elsewhere the last recorded activation
    // has to do, as widgets must not be touched there.
    if (zplatform::IsGuiThread() && fPrivate->fWidget) {
        return QApplication::activeWindow() == fPrivate->fWidget;
    }
    return fActive;
}

void BWindow::SetWorkspaces(uint32 workspaces) {
    const uint32 old = fWorkspaces;
    fWorkspaces = workspaces;
    std::weak_ptr<void> life = LifeToken();
    zplatform::RunOnGuiThread([this, life] {
        if (!life.expired()) {
            ApplyWorkspaces();
        }
    });
    // The hook is called on the caller's thread and just for a real change, possibly before the
    // GUI thread has moved the window.
    if (old != workspaces) {
        WorkspacesChanged(old, workspaces);
    }
}

void BWindow::ApplyWorkspaces() {
    QWidget* widget = fPrivate->fWidget;
    // The value stays in fWorkspaces while the widget is hidden and is applied at the next Show().
    if (widget && widget->isVisible()) {
        zplatform::SetWindowWorkspaces(widget, fWorkspaces);
    }
}

void BWindow::SetPulseRate(bigtime_t rate) {
    // A negative rate becomes 0, which stops the pulse.
    fPulseRate = rate < 0 ? 0 : rate;
    std::weak_ptr<void> life = LifeToken();
    zplatform::RunOnGuiThread([this, life] {
        if (!life.expired()) {
            StartPulse();
        }
    });
}

void BWindow::StartPulse() {
    if (fPulseRate <= 0) {
        if (fPrivate->fPulseTimer) {
            fPrivate->fPulseTimer->stop();
        }
        return;
    }
    // The timer is made once and reused; a new rate merely restarts it with another interval.
    if (!fPrivate->fPulseTimer) {
        fPrivate->fPulseTimer = new QTimer;
        std::weak_ptr<void> life = LifeToken();
        QObject::connect(fPrivate->fPulseTimer, &QTimer::timeout, [this, life] {
            // One pulse waits in the queue at most.
            if (!life.expired() && !fQuitting) {
                PostMessage(B_PULSE);
            }
        });
    }
    // The rate is in microseconds and the timer takes milliseconds: 500000 gives 500, and 300
    // would give 0, so it is raised to 1. The upper bound keeps the value within the timer's int.
    const bigtime_t ms = std::max<bigtime_t>(1, fPulseRate / 1000);
    fPrivate->fPulseTimer->start(static_cast<int>(std::min<bigtime_t>(ms, INT32_MAX)));
}

// ---- Views ----------------------------------------------------------------------------

void BWindow::AddChild(BView* child, BView* before) {
    // Children added to the window belong to the top view, so a child's Parent() is that view; the
    // calls below hide this level from callers.
    fTopView->AddChild(child, before);
}

bool BWindow::RemoveChild(BView* child) {
    return fTopView->RemoveChild(child);
}

int32 BWindow::CountChildren() const {
    return fTopView->CountChildren();
}

BView* BWindow::ChildAt(int32 index) const {
    return fTopView->ChildAt(index);
}

BView* BWindow::FindView(const char* name) const {
    return fTopView->FindView(name);
}

// Descends from the top view and returns the deepest visible view under the point, or null if no
// child is hit. Later children are tried first, so the last added wins where siblings overlap.
BView* BWindow::FindView(BPoint point) const {
    BView* found = nullptr;
    BView* view = fTopView;
    while (view) {
        BView* hit = nullptr;
        for (int32 i = view->CountChildren() - 1; i >= 0; --i) {
            BView* child = view->ChildAt(i);
            if (!child->IsHidden(view) && child->Frame().Contains(view->ConvertFromParent(point))) {
                hit = child;
                break;
            }
        }
        if (!hit) {
            break;
        }
        // The point moves into this view's coordinates for the next round. Without scrolling, (17,
        // 18) inside a child at (10, 10) becomes (7, 8), which is then tested against the
        // grandchildren's frames.
        point = view->ConvertFromParent(point);
        found = hit;
        view = hit;
    }
    return found;
}

void BWindow::SetFocusView(BView* view) {
    if (fFocus == view) {
        return;
    }
    BView* old = fFocus;
    // Changed before the old view is told, so that it already sees itself without focus when
    // MakeFocus(false) runs.
    fFocus = view;
    if (old) {
        old->MakeFocus(false);
    }
    // A view without a widget, or a call from another thread, changes just the stored focus.
    if (view && view->NativeWidget() && zplatform::IsGuiThread()) {
        view->NativeWidget()->setFocus(Qt::OtherFocusReason);
    }
}

// Clears the window's plain pointers to a view that leaves, so that later key and mouse handling
// cannot reach a deleted one. The view gets no MakeFocus(false) here.
void BWindow::ViewRemoved(BView* view) {
    if (fFocus == view) {
        fFocus = nullptr;
    }
    if (fLastMouseView == view) {
        fLastMouseView = nullptr;
    }
    if (static_cast<BView*>(fDefaultButton) == view) {
        fDefaultButton = nullptr;
    }
    if (static_cast<BView*>(fKeyMenuBar) == view) {
        fKeyMenuBar = nullptr;
    }
}

void BWindow::SetDefaultButton(BButton* button) {
    if (fDefaultButton == button) {
        return;
    }
    BButton* old = fDefaultButton;
    // Stored before either button is told, so a call back into this method with the same button
    // ends at the first test.
    fDefaultButton = button;
    if (old) {
        old->MakeDefault(false);
    }
    if (button) {
        button->MakeDefault(true);
    }
}

void BWindow::UpdateIfNeeded() {
    if (zplatform::IsGuiThread() && fPrivate->fWidget && fPrivate->fWidget->isVisible()) {
        // repaint() paints before it returns, whereas update() would wait for the event loop.
        fPrivate->fWidget->repaint();
    }
}

// ---- Shortcuts ---------------------------------------------------------------------------

void BWindow::AddShortcut(uint32 key, uint32 modifiers, BMessage* message) {
    // The short form sends to the window itself, unlike a null target, which means the focus view.
    AddShortcut(key, modifiers, message, this);
}

void BWindow::AddShortcut(uint32 key, uint32 modifiers, BMessage* message, BHandler* target) {
    if (!message) {
        return;
    }
    // An older entry for the same combination goes first, so a combination occurs once at most;
    // adding 'w' without modifiers replaces the standing close shortcut. The message belongs to
    // the list from here on and is deleted with its entry.
    RemoveShortcut(key, modifiers);
    fShortcuts.push_back(Shortcut{LowerKey(key), modifiers & kShortcutModifiers,
                                  std::unique_ptr<BMessage>(message), target});
}

void BWindow::RemoveShortcut(uint32 key, uint32 modifiers) {
    // Key and modifiers are normalized as in AddShortcut(), so 'S' and 's' name the same entry and
    // a Command bit makes no difference.
    const uint32 lower = LowerKey(key);
    const uint32 extra = modifiers & kShortcutModifiers;
    std::erase_if(fShortcuts,
                  [&](const Shortcut& s) { return s.key == lower && s.modifiers == extra; });
}

bool BWindow::HasShortcut(uint32 key, uint32 modifiers) const {
    const uint32 lower = LowerKey(key);
    const uint32 extra = modifiers & kShortcutModifiers;
    return std::any_of(fShortcuts.begin(), fShortcuts.end(),
                       [&](const Shortcut& s) { return s.key == lower && s.modifiers == extra; });
}

// ---- Title, look, feel ---------------------------------------------------------------------

void BWindow::SetTitle(const char* title) {
    // A null title is stored as an empty one; a widget built later takes it from here.
    fTitle = title ? title : "";
    std::weak_ptr<void> life = LifeToken();
    zplatform::RunOnGuiThread([this, life] {
        if (!life.expired() && fPrivate->fWidget) {
            fPrivate->fWidget->setWindowTitle(QString::fromStdString(fTitle));
        }
    });
}

status_t BWindow::SetLook(window_look look) {
    // Before the window has a widget this only stores the value, which Realize() then applies.
    fLook = look;
    ApplyLookAndFlags();
    return B_OK;
}

status_t BWindow::SetFeel(window_feel feel) {
    fFeel = feel;
    ApplyLookAndFlags();
    return B_OK;
}

status_t BWindow::SetFlags(uint32 flags) {
    fFlags = flags;
    ApplyLookAndFlags();
    return B_OK;
}

window_type BWindow::Type() const {
    // Judged by the look alone: a window given the modal look with a normal feel still reports
    // B_MODAL_WINDOW, and a borderless one reports B_UNTYPED_WINDOW.
    switch (fLook) {
    case B_DOCUMENT_WINDOW_LOOK:
        return B_DOCUMENT_WINDOW;
    case B_MODAL_WINDOW_LOOK:
        return B_MODAL_WINDOW;
    case B_FLOATING_WINDOW_LOOK:
        return B_FLOATING_WINDOW;
    case B_BORDERED_WINDOW_LOOK:
        return B_BORDERED_WINDOW;
    case B_TITLED_WINDOW_LOOK:
        return B_TITLED_WINDOW;
    default:
        return B_UNTYPED_WINDOW;
    }
}

// ---- Geometry ----------------------------------------------------------------------------------

void BWindow::MoveTo(BPoint where) {
    fFrame.OffsetTo(where);
    if (fPrivate->fWidget && zplatform::IsGuiThread()) {
        // Frame() is the content area: the widget's geometry, not its
        // position, which a window manager takes to include its decoration
        // (moving by pos() would drift the window by it at every start).
        QWidget* widget = fPrivate->fWidget;
        // Keeps WidgetMovedOrResized() from treating this change as one made by the user and
        // posting a second message.
        fPrivate->fInFrameUpdate = true;
        widget->setGeometry(QRect(QPoint(qRound(where.x), qRound(where.y)), widget->size()));
        fPrivate->fInFrameUpdate = false;
    }
    // Posted even when the position is the same or no widget exists, so FrameMoved() follows each
    // call.
    BMessage moved(B_WINDOW_MOVED);
    moved.AddPoint("where", where);
    PostMessage(&moved);
}

void BWindow::MoveBy(float dx, float dy) {
    MoveTo(BPoint(fFrame.left + dx, fFrame.top + dy));
}

void BWindow::ResizeTo(float width, float height) {
    // clamp() needs each minimum to be no larger than its maximum, which SetSizeLimits() ensures.
    width = std::clamp(width, fMinWidth, fMaxWidth);
    height = std::clamp(height, fMinHeight, fMaxHeight);
    // Compared after clamping, so asking for more than the maximum when already at it does nothing
    // and posts nothing.
    if (width == fFrame.Width() && height == fFrame.Height()) {
        return;
    }
    fFrame.right = fFrame.left + width;
    fFrame.bottom = fFrame.top + height;
    fTopView->ResizeTo(width, height);
    if (fPrivate->fWidget && zplatform::IsGuiThread()) {
        fPrivate->fInFrameUpdate = true;
        // The limits must be renewed before the resize: a fixed window is pinned to its old size,
        // and Qt would refuse the new one. It works from fFrame, which was updated above.
        ApplyLookAndFlags();
        fPrivate->fWidget->resize(qRound(width) + 1, qRound(height) + 1);
        fPrivate->fInFrameUpdate = false;
    }
    BMessage resized(B_WINDOW_RESIZED);
    resized.AddFloat("width", width);
    resized.AddFloat("height", height);
    PostMessage(&resized);
}

void BWindow::ResizeBy(float dx, float dy) {
    ResizeTo(fFrame.Width() + dx, fFrame.Height() + dy);
}

void BWindow::SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight) {
    // Negative minimums become 0, and a maximum below its minimum is raised to it: 200 and 100
    // give a fixed width of 200.
    fMinWidth = std::max(0.0f, minWidth);
    fMaxWidth = std::max(fMinWidth, maxWidth);
    fMinHeight = std::max(0.0f, minHeight);
    fMaxHeight = std::max(fMinHeight, maxHeight);
    ApplyLookAndFlags();
}

void BWindow::GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight,
                            float* maxHeight) const {
    // Null pointers are skipped, so a caller can ask for just the limits it needs.
    if (minWidth) {
        *minWidth = fMinWidth;
    }
    if (maxWidth) {
        *maxWidth = fMaxWidth;
    }
    if (minHeight) {
        *minHeight = fMinHeight;
    }
    if (maxHeight) {
        *maxHeight = fMaxHeight;
    }
}

void BWindow::SetZoomLimits(float, float) {}

void BWindow::CenterOnScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect area = screen->geometry();
    // Measured on the whole primary screen. With 1920 pixels and a frame width of 799, left
    // becomes 560.5, which MoveTo() rounds to pixel 561 for the widget. Adding the area's own
    // corner keeps this right when the screen does not start at 0.
    MoveTo(BPoint(area.left() + (area.width() - fFrame.Width()) / 2,
                  area.top() + (area.height() - fFrame.Height()) / 2));
}

void BWindow::ConvertToScreen(BPoint* point) const {
    if (point) {
        // fFrame is the content area in screen coordinates, so its corner is the whole difference:
        // in a window at (100, 50), the point (5, 5) becomes (105, 55).
        point->x += fFrame.left;
        point->y += fFrame.top;
    }
}

BPoint BWindow::ConvertToScreen(BPoint point) const {
    ConvertToScreen(&point);
    return point;
}

void BWindow::ConvertToScreen(BRect* rect) const {
    if (rect) {
        rect->OffsetBy(fFrame.left, fFrame.top);
    }
}

BRect BWindow::ConvertToScreen(BRect rect) const {
    ConvertToScreen(&rect);
    return rect;
}

void BWindow::ConvertFromScreen(BPoint* point) const {
    if (point) {
        point->x -= fFrame.left;
        point->y -= fFrame.top;
    }
}

BPoint BWindow::ConvertFromScreen(BPoint point) const {
    ConvertFromScreen(&point);
    return point;
}

void BWindow::ConvertFromScreen(BRect* rect) const {
    if (rect) {
        // Only the position shifts; width and height stay the same.
        rect->OffsetBy(-fFrame.left, -fFrame.top);
    }
}

BRect BWindow::ConvertFromScreen(BRect rect) const {
    ConvertFromScreen(&rect);
    return rect;
}

// ---- Widget events --------------------------------------------------------------------------

void BWindow::WidgetMovedOrResized() {
    QWidget* widget = fPrivate->fWidget;
    // Ignores changes the window makes itself in MoveTo() and ResizeTo(), which have already
    // updated fFrame and post their own messages.
    if (!widget || fPrivate->fInFrameUpdate || fQuitting) {
        return;
    }
    const QRect geometry = widget->geometry();
    const BRect frame = zplatform::FromWidgetRect(geometry);
    if (frame.left != fFrame.left || frame.top != fFrame.top) {
        // OffsetTo() keeps the old size, so the size test below still sees the difference.
        // Dragging the left edge changes both position and width, and posts both messages.
        fFrame.OffsetTo(frame.LeftTop());
        BMessage moved(B_WINDOW_MOVED);
        moved.AddPoint("where", frame.LeftTop());
        PostMessage(&moved);
    }
    if (frame.Width() != fFrame.Width() || frame.Height() != fFrame.Height()) {
        fFrame = frame;
        // The views are laid out now, before the queued message brings the window's
        // FrameResized().
        fTopView->ResizeTo(frame.Width(), frame.Height());
        BMessage resized(B_WINDOW_RESIZED);
        resized.AddFloat("width", frame.Width());
        resized.AddFloat("height", frame.Height());
        PostMessage(&resized);
    }
}

void BWindow::WidgetActivationChanged(bool active) {
    // Recorded on gaining activation and kept on losing it, so the last used window is still known
    // while another application is in front.
    if (active && !fQuitting) {
        sLastActive = this;
    }
    // Repeated reports of the same state post nothing, so the hooks run once per change.
    if (active == fActive || fQuitting) {
        return;
    }
    fActive = active;
    BMessage message(B_WINDOW_ACTIVATED);
    message.AddBool("active", active);
    PostMessage(&message);
}

void BWindow::WidgetMinimizedChanged(bool minimized) {
    if (fQuitting) {
        return;
    }
    // Just recorded, with no message posted; Show() and Activate() read it to decide how to bring
    // the window up.
    fMinimized = minimized;
}
