#pragma once
// Internals shared by the interface kit's classes: the default view widget,
// the window's Qt side, the table from widgets to views, and the helpers that
// turn Be colours and rectangles into Qt ones.

#include <Message.h>
#include <Point.h>
#include <Rect.h>

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <QPainter>

#include "GraphicsDefs.h"
#include "Window.h"

class BView;
class BWindow;
class QCoreApplication;
class QMimeData;

namespace zplatform {

inline QColor ToQColor(rgb_color c) {
    return QColor(c.red, c.green, c.blue, c.alpha);
}
// The pixels a Be rectangle covers (right and bottom inclusive).
inline QRectF ToFillRect(BRect r) {
    return QRectF(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1);
}
// Each edge is rounded on its own: rounding the width instead would let a view
// at a fractional position reach one pixel into the next view down or across.
// A rectangle whose bottom lies above its top (a strip of zero height) covers
// no pixels.
inline QRect ToWidgetRect(BRect r) {
    const int left = qRound(r.left);
    const int top = qRound(r.top);
    return QRect(left, top, std::max(0, qRound(r.right) - left + 1),
                 std::max(0, qRound(r.bottom) - top + 1));
}
inline BRect FromWidgetRect(const QRect& r) {
    return BRect(r.left(), r.top(), r.left() + r.width() - 1, r.top() + r.height() - 1);
}

// The widget that backs a plain BView: paints the view colour and calls Draw().
class ViewWidget : public QWidget {
public:
    ViewWidget(BView* view, QWidget* parent);
    void DetachView() { fView = nullptr; }
    BView* View() const { return fView; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BView* fView;
};

// Views by widget, so input on any widget finds the view it belongs to.
void RegisterViewWidget(QWidget* widget, BView* view);
void UnregisterViewWidget(QWidget* widget);
// The view that owns widget or its nearest ancestor with a view.
BView* ViewForWidget(QObject* object);

// Runs fn on the GUI thread: at once when called there, else queued.
void RunOnGuiThread(std::function<void()> fn);

// Whether the window object is still alive (windows may be deleted by Quit()).
bool IsLiveWindow(const BWindow* window);
// Every live window, oldest first.
std::vector<BWindow*> LiveWindowsInOrder();

// The window's Qt side and dispatch state.
class WindowPrivate {
public:
    explicit WindowPrivate(BWindow* window);
    ~WindowPrivate();

    // Called for every post to the window (from any thread).
    void Wake();
    // Handles one queued message unless the window is inside a dispatch;
    // false when nothing was handled.
    bool DispatchOne();
    // Queues message for target and handles the window's queue at once.
    // Returns whether the base-class hook let the Qt event go on.
    bool DeliverNow(BMessage* message, BHandler* target);
    // Called by the base hooks: lets the Qt event of the current message
    // reach the native widget.
    void PassCurrentEventToNative();

    static BWindow* WindowOf(const BView* view);
    static WindowPrivate* Of(const BWindow* window);
    // Quit() has been called: the window is on its way out.
    static bool IsQuitting(const BWindow* window);
    // Records the focus view when Qt moved the focus (no MakeFocus hooks).
    static void NoteFocus(BWindow* window, BView* view);

    BWindow* fWindow;
    QPointer<QWidget> fWidget;
    QTimer* fPulseTimer = nullptr;
    int32 fDispatchDepth = 0;
    int32 fDeferredWakes = 0;
    std::set<int64> fPassedEvents;
    // What is being dragged over the window from another program.
    std::unique_ptr<BMessage> fDragMessage;
    bool fInFrameUpdate = false;
};

// The top-level widget of a window.
class WindowWidget : public QWidget {
public:
    explicit WindowWidget(BWindow* window);
    void DetachWindow() { fWindow = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    BWindow* fWindow;
};

// Builds the B_SIMPLE_DATA message for data dropped from another program, or
// returns false when the data holds nothing a Be view would take.
bool TranslateDrop(const QMimeData* data, BMessage* message);
// Builds Qt drag data for a Be message (the flattened message, plus URL and
// text forms where the message carries a bookmark).
QMimeData* MimeDataForMessage(const BMessage* message);

// Makes the widget application (the factory registered with the app kit).
QCoreApplication* CreateGuiApplication(int& argc, char** argv);

// Installs the application-wide input router once (GUI thread).
void InstallInputRouter();

// Access to a view's internals for the rest of the kit.
class ViewPrivate {
public:
    // Lets the Qt event behind the message being handled reach the native widget.
    static void PassToNative(BView* view);
    // Runs an edit command (B_CUT, ...) on a native text widget; false when
    // the widget has no such command.
    static bool EditCommand(BView* view, uint32 what);
    static bool IsPlainWidget(const BView* view);
    static uint32 QtButtons(Qt::MouseButtons buttons);
    static void Paint(BView* view, QPainter* painter, BRect updateRect);
    static void Realize(BView* view, QWidget* parent);
};

} // namespace zplatform
