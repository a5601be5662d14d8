#pragma once
// BWindow: a looper that owns a tree of views and a Qt top-level widget.
//
// Threads: every window lives on the Qt GUI thread. Its message queue is the
// BLooper queue, drained on the GUI thread one message at a time (each post
// wakes the GUI thread, which calls DispatchOneMessage()). Lock() takes the
// one recursive interface lock shared by all windows (InterfaceLock()); the
// GUI thread holds it while it handles any window message or Qt event and
// lets go of it whenever it waits for events, also inside the nested event
// loops of synchronous alerts and popup menus. Another thread that holds the
// lock may post, read plain fields and Invalidate(); everything else that
// touches Qt belongs on the GUI thread.
//
// Events: Qt input on the window's widgets becomes Be messages (see View.h)
// dispatched through DispatchMessage(), so a subclass sees every key as
// B_KEY_DOWN with "bytes" (UTF-8, or the B_* control byte) and "modifiers"
// (B_COMMAND_KEY is Ctrl) before the views do. The base DispatchMessage()
// handles, for B_KEY_DOWN: Command shortcuts (AddShortcut, menu items of the
// key menu bar, and the built-in Command+W/Q/X/C/V/A), plain Enter to the
// default button, then KeyDown() of the focus view. Command+Q (unless a
// shortcut or menu item of the window takes it) posts B_QUIT_REQUESTED to
// be_app. The close box posts B_QUIT_REQUESTED; a true QuitRequested() quits
// the window.
//
// The application: be_app's QuitRequested() asks every window, oldest first,
// and quits (and deletes) each that agrees before it returns; the first
// refusal stops it. A second launch activates the window used last and
// raises the other shown ones.
//
// Frames are Be frames: Frame() is the content area in screen coordinates,
// Bounds() starts at (0, 0); both inclusive.

#include <Looper.h>
#include <Message.h>
#include <Point.h>
#include <Rect.h>

#include <memory>
#include <string>
#include <vector>

#include "InterfaceDefs.h"

class BButton;
class BLocker;
class BMenuBar;
class BWindow;
class BView;
class QWidget;

namespace zplatform {
class WindowPrivate;
class WindowWidget;

// The recursive lock behind every BWindow::Lock().
BLocker& InterfaceLock();
// Makes sure a Qt GUI application object exists (creates one when none does)
// and that the interface lock is handed over while the GUI thread waits.
void EnsureGuiApplication();
// True on the thread that runs the Qt GUI.
bool IsGuiThread();
// Quits a window that the caller has locked and returns once it is deleted,
// as Quit() does from a thread of its own: on the GUI thread, outside the
// window's own dispatch, the window's queue is handled up to its end. True
// when the window is gone.
bool QuitWindowAndWait(BWindow* window);
} // namespace zplatform

class BWindow : public BLooper {
public:
    BWindow(BRect frame, const char* title, window_type type, uint32 flags,
            uint32 workspaces = B_CURRENT_WORKSPACE);
    BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
            uint32 workspaces = B_CURRENT_WORKSPACE);
    virtual ~BWindow();

    // ---- Hooks ----------------------------------------------------------
    virtual void DispatchMessage(BMessage* message, BHandler* target);
    virtual void MessageReceived(BMessage* message);
    virtual bool QuitRequested();
    virtual void Quit();
    virtual void FrameMoved(BPoint newPosition);
    virtual void FrameResized(float newWidth, float newHeight);
    virtual void WindowActivated(bool active);
    virtual void MenusBeginning();
    virtual void MenusEnded();
    virtual void WorkspacesChanged(uint32 oldWorkspaces, uint32 newWorkspaces);
    virtual void Minimize(bool minimize);
    virtual void Show();
    virtual void Hide();
    virtual thread_id Run();

    // ---- Views -------------------------------------------------------------
    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    BView* FindView(const char* name) const;
    BView* FindView(BPoint point) const;
    BView* CurrentFocus() const { return fFocus; }
    BView* LastMouseMovedView() const { return fLastMouseView; }
    void SetDefaultButton(BButton* button);
    BButton* DefaultButton() const { return fDefaultButton; }
    void SetKeyMenuBar(BMenuBar* bar) { fKeyMenuBar = bar; }
    BMenuBar* KeyMenuBar() const { return fKeyMenuBar; }
    void UpdateIfNeeded();
    void DisableUpdates() {}
    void EnableUpdates() {}

    // ---- Shortcuts: Command (Ctrl) + key + modifiers posts message to target
    // (the window when null). The window owns the message.
    void AddShortcut(uint32 key, uint32 modifiers, BMessage* message);
    void AddShortcut(uint32 key, uint32 modifiers, BMessage* message, BHandler* target);
    void RemoveShortcut(uint32 key, uint32 modifiers);
    bool HasShortcut(uint32 key, uint32 modifiers) const;

    // ---- State -----------------------------------------------------------------
    bool IsHidden() const { return fShowLevel <= 0; }
    bool IsMinimized() const { return fMinimized; }
    bool IsActive() const { return fActive; }
    bool IsFront() const;
    void Activate(bool active = true);
    void SetWorkspaces(uint32 workspaces);
    uint32 Workspaces() const { return fWorkspaces; }
    void SetPulseRate(bigtime_t rate);
    bigtime_t PulseRate() const { return fPulseRate; }

    // ---- Title, look and feel ------------------------------------------------
    void SetTitle(const char* title);
    const char* Title() const { return fTitle.c_str(); }
    window_look Look() const { return fLook; }
    window_feel Feel() const { return fFeel; }
    status_t SetLook(window_look look);
    status_t SetFeel(window_feel feel);
    uint32 Flags() const { return fFlags; }
    status_t SetFlags(uint32 flags);
    window_type Type() const;

    // ---- Geometry --------------------------------------------------------------
    BRect Frame() const { return fFrame; }
    BRect Bounds() const { return BRect(0, 0, fFrame.Width(), fFrame.Height()); }
    void MoveTo(BPoint where);
    void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
    void MoveBy(float dx, float dy);
    void ResizeTo(float width, float height);
    void ResizeBy(float dx, float dy);
    void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight);
    void GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight, float* maxHeight) const;
    void SetZoomLimits(float maxWidth, float maxHeight);
    void CenterOnScreen();
    void ConvertToScreen(BPoint* point) const;
    BPoint ConvertToScreen(BPoint point) const;
    void ConvertToScreen(BRect* rect) const;
    BRect ConvertToScreen(BRect rect) const;
    void ConvertFromScreen(BPoint* point) const;
    BPoint ConvertFromScreen(BPoint point) const;
    void ConvertFromScreen(BRect* rect) const;
    BRect ConvertFromScreen(BRect rect) const;

    // ---- The Qt side -------------------------------------------------------------
    // The top-level widget once the window is realized, else null. GUI thread.
    QWidget* NativeWidget() const;

private:
    friend class BView;
    friend class zplatform::WindowPrivate;
    friend class zplatform::WindowWidget;

    struct Shortcut {
        uint32 key;
        uint32 modifiers;
        std::unique_ptr<BMessage> message;
        BHandler* target;
    };

    void Init(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
              uint32 workspaces);
    void Realize();
    void ApplyLookAndFlags();
    void ApplyWorkspaces();
    void SetFocusView(BView* view);
    void ViewRemoved(BView* view);
    bool HandleShortcut(BMessage* message);
    bool HandleDefaultButton(BMessage* message);
    void WidgetMovedOrResized();
    void WidgetActivationChanged(bool active);
    void WidgetMinimizedChanged(bool minimized);
    void StartPulse();
    void SendPulse(BView* view);

    std::string fTitle;
    BRect fFrame;
    window_look fLook = B_TITLED_WINDOW_LOOK;
    window_feel fFeel = B_NORMAL_WINDOW_FEEL;
    uint32 fFlags = 0;
    uint32 fWorkspaces = B_CURRENT_WORKSPACE;
    int32 fShowLevel = 0;
    bool fMinimized = false;
    bool fActive = false;
    bool fQuitting = false;
    float fMinWidth = 0, fMaxWidth = 32768, fMinHeight = 0, fMaxHeight = 32768;
    bigtime_t fPulseRate = 0;
    BView* fTopView = nullptr;
    BView* fFocus = nullptr;
    BView* fLastMouseView = nullptr;
    BButton* fDefaultButton = nullptr;
    BMenuBar* fKeyMenuBar = nullptr;
    std::vector<Shortcut> fShortcuts;
    std::unique_ptr<zplatform::WindowPrivate> fPrivate;
};
