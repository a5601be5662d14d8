/*
 * Joins Qt's widgets and event loop to the interface kit. An application-wide event filter finds
 * the view behind a widget and turns mouse, key, crossing and drag events into messages.
 * DeliverNow() posts such a message and has the window handle its queue before Qt goes on; a
 * handler can call PassToNative() to let the native widget have the event as well. Wake() instead
 * queues a call that handles one message later. The GUI thread works under the interface lock and
 * gives it up while it waits for events.
 */
#include "InterfacePrivate.h"

#include <AppDefs.h>
#include <Autolock.h>
#include <Entry.h>
#include <InputState.h>
#include <Locker.h>
#include <OS.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QDataStream>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSettings>
#include <QThread>
#include <QToolTip>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "IdleTime.h"
#include "View.h"
#include "Window.h"

namespace zplatform {

namespace {

// A widget application whose every event on the GUI thread is handled with
// the interface lock. Objects living on other threads (the sound player's, for
// one) get their events without it: a window holding the lock may be waiting
// for such a thread, and taking the lock there would deadlock.
class GuiApplication : public QApplication {
public:
    GuiApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != thread()) {
            return QApplication::notify(receiver, event);
        }
        // Taken again for events sent from inside a handler, so the lock is often held several
        // levels deep; ReleaseWhileBlocked() counts on that.
        BAutolock lock(InterfaceLock());
        return QApplication::notify(receiver, event);
    }
};

// Set on the GUI thread from mouse and key events and read by CurrentModifiers() on other threads,
// hence atomic.
std::atomic<uint32> sLastModifiers{0};
// Holds the widgets registered for views. Their child widgets are not in it; ViewForWidget()
// reaches the view through the parents.
std::unordered_map<QWidget*, BView*>& ViewTable() {
    static std::unordered_map<QWidget*, BView*> table;
    return table;
}
// Guards the window list apart from the interface lock, so the list can be asked for without
// holding that lock.
std::mutex sLiveMutex;
// In the order the windows were made.
std::vector<BWindow*>& LiveWindows() {
    static std::vector<BWindow*> windows;
    return windows;
}

// The GUI thread lets go of the interface lock while it waits for events
// (also in nested loops) and takes it back, as often as it held it, on waking.
int32 sHandedOff = 0;

void ReleaseWhileBlocked() {
    BLocker& lock = InterfaceLock();
    if (!lock.IsLocked()) {
        return;
    }
    // Unlocking once would not free a nested lock. If a nested loop blocks with the lock held
    // three times, it is unlocked three times here and locked three times in RetakeOnWake();
    // otherwise other threads would be shut out for the whole wait.
    sHandedOff = lock.CountLocks();
    for (int32 i = 0; i < sHandedOff; ++i) {
        lock.Unlock();
    }
}

void RetakeOnWake() {
    BLocker& lock = InterfaceLock();
    // Counts down to zero, so a wake-up that no release came before takes no lock.
    for (; sHandedOff > 0; --sHandedOff) {
        lock.Lock();
    }
}

void InstallLockHandOff() {
    static bool installed = false;
    if (installed || !qApp) {
        return;
    }
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(qApp->thread());
    // Without a dispatcher the flag stays false, and a later call tries again.
    if (!dispatcher) {
        return;
    }
    installed = true;
    // Plain functions are called directly in the thread that emits the signal. That matters
    // because the thread that holds the lock must be the one to unlock it.
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &ReleaseWhileBlocked);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &RetakeOnWake);
}

uint32 ToBeModifiers(Qt::KeyboardModifiers qt) {
    uint32 result = 0;
    // Qt's modifier flags do not tell left from right, so the left key's bit is set along with the
    // general one. Ctrl with Shift gives 0x1 + 0x100 + 0x2 + 0x400 = 0x503.
    if (qt & Qt::ShiftModifier) {
        result |= B_SHIFT_KEY | B_LEFT_SHIFT_KEY;
    }
    if (qt & Qt::ControlModifier) {
        result |= B_COMMAND_KEY | B_LEFT_COMMAND_KEY;
    }
    if (qt & Qt::AltModifier) {
        result |= B_OPTION_KEY | B_LEFT_OPTION_KEY;
    }
    if (qt & Qt::MetaModifier) {
        result |= B_CONTROL_KEY | B_LEFT_CONTROL_KEY;
    }
    return result;
}

uint32 CurrentModifiers() {
    if (IsGuiThread()) {
        // Asks for the present state of the keyboard, which can be newer than the last event; Qt's
        // GUI functions belong to this thread. Others get the state of the last routed event.
        return ToBeModifiers(QGuiApplication::queryKeyboardModifiers());
    }
    return sLastModifiers.load();
}

// The "bytes" of a key: Be's control byte for special keys, else the UTF-8
// text the key types (for Command combinations, the unshifted character).
std::string KeyBytes(const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        return std::string(1, B_ESCAPE);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return std::string(1, B_ENTER);
    case Qt::Key_Backspace:
        return std::string(1, B_BACKSPACE);
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return std::string(1, B_TAB);
    case Qt::Key_Delete:
        return std::string(1, B_DELETE);
    case Qt::Key_Left:
        return std::string(1, B_LEFT_ARROW);
    case Qt::Key_Right:
        return std::string(1, B_RIGHT_ARROW);
    case Qt::Key_Up:
        return std::string(1, B_UP_ARROW);
    case Qt::Key_Down:
        return std::string(1, B_DOWN_ARROW);
    case Qt::Key_Home:
        return std::string(1, B_HOME);
    case Qt::Key_End:
        return std::string(1, B_END);
    case Qt::Key_PageUp:
        return std::string(1, B_PAGE_UP);
    case Qt::Key_PageDown:
        return std::string(1, B_PAGE_DOWN);
    case Qt::Key_Insert:
        return std::string(1, B_INSERT);
    default:
        break;
    }
    // The function keys share one byte; the "key" field that RouteKey() adds carries the scan code
    // to tell them apart.
    if (event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F35) {
        return std::string(1, B_FUNCTION_KEY);
    }
    // With Ctrl held, text() would give a control character such as 0x03 for Ctrl+C. Qt's key
    // codes for letters are the capitals, so 0x43 becomes 'c' here, or stays 'C' with Shift.
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (command && event->key() >= 0x20 && event->key() < 0x7f) {
        char c = static_cast<char>(event->key());
        if (c >= 'A' && c <= 'Z' && !(event->modifiers() & Qt::ShiftModifier)) {
            c = static_cast<char>(c - 'A' + 'a');
        }
        return std::string(1, c);
    }
    // Empty for keys that type nothing, such as Shift alone; RouteKey() sends no message for
    // those.
    return event->text().toStdString();
}

int64 sNextEventSerial = 1;

struct LastMouse {
    QEvent::Type type = QEvent::None;
    quint64 timestamp = 0;
    QPointF global;
} sLastMouse;

// Qt offers a mouse event that a widget ignored to its parents, and the filter then sees it again.
// Equal type, time and global position mark such a repeat, so the views get one message for one
// event.
bool SeenMouseEvent(const QMouseEvent* event) {
    if (event->type() == sLastMouse.type && event->timestamp() == sLastMouse.timestamp &&
        event->globalPosition() == sLastMouse.global) {
        return true;
    }
    sLastMouse = {event->type(), event->timestamp(), event->globalPosition()};
    return false;
}

// The address is compared and not followed, as the event may be gone. Since a later event can
// reuse the address, RouteKey() also checks the type and whether the new receiver is an ancestor
// of the earlier one. The QPointer becomes null when that widget is deleted.
const QKeyEvent* sLastKey = nullptr;
QEvent::Type sLastKeyType = QEvent::None;
QPointer<QWidget> sLastKeyReceiver;

// Turns Qt input into Be messages for the views (see View.h).
class InputRouter : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    bool RouteMouse(BView* view, QWidget* widget, QMouseEvent* event);
    bool RouteCrossing(BView* view, QWidget* widget, QEvent* event, uint32 transit);
    bool RouteKey(BView* view, QWidget* widget, QKeyEvent* event);
    bool RouteDrag(BView* view, QWidget* widget, QEvent* event);
    bool RouteToolTip(BView* view, QWidget* widget, QHelpEvent* event);
};

// Maps a point from a widget inside the view to the view's widget, then adds the origin of the
// bounds, which moves when the view scrolls. The point (5, 5) in a child at (10, 20) of a view
// whose bounds start at (0, 100) gives (15, 125).
BPoint ViewPoint(BView* view, QWidget* widget, QPointF local) {
    const QPoint inView = widget->mapTo(view->NativeWidget(), local.toPoint());
    const BRect bounds = view->Bounds();
    return BPoint(inView.x() + bounds.left, inView.y() + bounds.top);
}

bool InputRouter::eventFilter(QObject* object, QEvent* event) {
    // Comes before the selection by type, because wheel, touch and tablet events count as input
    // though they are not routed.
    NoteInputEvent(event);
    // Sorts out the many other events before the lock is taken and the view is looked up.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::FocusIn:
    case QEvent::ToolTip:
        break;
    default:
        return false;
    }
    // The filter sits on the application, so it also sees events for objects that are not widgets.
    if (!object->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(object);
    BAutolock lock(InterfaceLock());
    BView* view = ViewForWidget(widget);
    // A view outside a window has nobody to deliver to, and ViewPoint() needs the native widget.
    if (!view || !view->Window() || !view->NativeWidget()) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        return RouteMouse(view, widget, static_cast<QMouseEvent*>(event));
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return RouteKey(view, widget, static_cast<QKeyEvent*>(event));
    case QEvent::Enter:
        // Moving between child widgets inside the view also gives enter and leave events; those do
        // not cross the view's edge.
        return widget == view->NativeWidget() && RouteCrossing(view, widget, event, B_ENTERED_VIEW);
    case QEvent::Leave:
        return widget == view->NativeWidget() && RouteCrossing(view, widget, event, B_EXITED_VIEW);
    case QEvent::FocusIn:
        WindowPrivate::NoteFocus(view->Window(), view);
        // The focus is noted and the event goes on, as the widget needs it to take the focus
        // itself.
        return false;
    case QEvent::ToolTip:
        return RouteToolTip(view, widget, static_cast<QHelpEvent*>(event));
    default:
        return RouteDrag(view, widget, event);
    }
}

// The view names the tooltip for the point; a view with none leaves Qt's own.
bool InputRouter::RouteToolTip(BView* view, QWidget* widget, QHelpEvent* event) {
    const std::string text = view->ToolTipAt(ViewPoint(view, widget, event->pos()));
    if (text.empty()) {
        return false;
    }
    QToolTip::showText(event->globalPos(), QString::fromStdString(text), widget);
    return true;
}

bool InputRouter::RouteMouse(BView* view, QWidget* widget, QMouseEvent* event) {
    if (SeenMouseEvent(event)) {
        return false;
    }
    // Asked before delivery: a handler may close the window, so the view is not touched after
    // DeliverNow().
    const bool plain = ViewPrivate::IsPlainWidget(view);
    BMessage message;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        message.what = B_MOUSE_DOWN;
        break;
    case QEvent::MouseButtonRelease:
        message.what = B_MOUSE_UP;
        break;
    default:
        message.what = B_MOUSE_MOVED;
        break;
    }
    const BPoint where = ViewPoint(view, widget, event->position());
    const QPointF global = event->globalPosition();
    sLastModifiers = ToBeModifiers(event->modifiers());
    message.AddInt64("when", system_time());
    message.AddPoint("where", where);
    message.AddPoint("screen_where", BPoint(global.x(), global.y()));
    message.AddInt32("modifiers", static_cast<int32>(sLastModifiers.load()));
    message.AddInt32("buttons", static_cast<int32>(ViewPrivate::QtButtons(event->buttons())));
    if (message.what == B_MOUSE_DOWN) {
        // A double click arrives from Qt as a press of its own type, so the count is 1 or 2.
        message.AddInt32("clicks", event->type() == QEvent::MouseButtonDblClick ? 2 : 1);
    }
    if (message.what == B_MOUSE_MOVED) {
        message.AddInt32("be:transit", B_INSIDE_VIEW);
    }
    const bool passed = WindowPrivate::Of(view->Window())->DeliverNow(&message, view);
    // A plain widget has no native behaviour to run, so the event ends here. A native widget gets
    // it when the handler passed it on.
    return plain || !passed;
}

bool InputRouter::RouteCrossing(BView* view, QWidget* widget, QEvent* event, uint32 transit) {
    // A leave event carries no position, so the pointer is asked; an enter event replaces this
    // with its own.
    QPointF local = widget->mapFromGlobal(QCursor::pos());
    if (event->type() == QEvent::Enter) {
        local = static_cast<QEnterEvent*>(event)->position();
    }
    BMessage message(B_MOUSE_MOVED);
    const BPoint where = ViewPoint(view, widget, local);
    const QPoint global = widget->mapToGlobal(local.toPoint());
    message.AddInt64("when", system_time());
    message.AddPoint("where", where);
    message.AddPoint("screen_where", BPoint(global.x(), global.y()));
    message.AddInt32("buttons",
                     static_cast<int32>(ViewPrivate::QtButtons(QGuiApplication::mouseButtons())));
    message.AddInt32("be:transit", static_cast<int32>(transit));
    WindowPrivate::Of(view->Window())->DeliverNow(&message, view);
    // Qt goes on with the event whatever the view did, so the widget's own hover handling still
    // works.
    return false;
}

bool InputRouter::RouteKey(BView* view, QWidget* widget, QKeyEvent* event) {
    // A key that a child widget ignored comes to its parents again: it was
    // handled once already.
    if (event == sLastKey && event->type() == sLastKeyType && sLastKeyReceiver &&
        sLastKeyReceiver != widget && widget->isAncestorOf(sLastKeyReceiver)) {
        return false;
    }
    sLastKey = event;
    sLastKeyType = event->type();
    sLastKeyReceiver = widget;
    const std::string bytes = KeyBytes(event);
    sLastModifiers = ToBeModifiers(event->modifiers());
    // The modifiers have been stored by now, so pressing Shift alone still updates them.
    if (bytes.empty()) {
        return false;
    }
    BWindow* window = view->Window();
    // The window's focus view comes before the view whose widget received the key.
    BView* target = window->CurrentFocus() ? window->CurrentFocus() : view;
    BMessage message(event->type() == QEvent::KeyPress ? B_KEY_DOWN : B_KEY_UP);
    message.AddString("bytes", bytes.c_str());
    message.AddInt32("modifiers", static_cast<int32>(sLastModifiers.load()));
    message.AddInt64("when", system_time());
    message.AddInt32("key", static_cast<int32>(event->nativeScanCode()));
    // Both fields hold the first byte alone, unsigned here and signed in "byte". For a character
    // encoded as C3 A9 they are 195 and -61; "bytes" has the whole character.
    message.AddInt32("raw_char", static_cast<uint8>(bytes[0]));
    message.AddInt8("byte", static_cast<int8>(bytes[0]));
    if (event->isAutoRepeat()) {
        message.AddInt32("be:key_repeat", 1);
    }
    const bool passed = WindowPrivate::Of(window)->DeliverNow(&message, target);
    return !passed;
}

bool InputRouter::RouteDrag(BView* view, QWidget* widget, QEvent* event) {
    BWindow* window = view->Window();
    // Handled before the cast below, because Qt's leave event is no QDropEvent and carries neither
    // data nor a position. Enter, move and drop events do derive from it.
    if (event->type() == QEvent::DragLeave) {
        BMessage message(B_MOUSE_MOVED);
        const QPointF local = widget->mapFromGlobal(QCursor::pos());
        message.AddPoint("where", ViewPoint(view, widget, local));
        message.AddPoint("screen_where", BPoint(QCursor::pos().x(), QCursor::pos().y()));
        message.AddInt32("be:transit", B_EXITED_VIEW);
        message.AddBool("_drag", true);
        WindowPrivate::Of(window)->DeliverNow(&message, view);
        WindowPrivate::Of(window)->fDragMessage.reset();
        return false;
    }
    auto* drop = static_cast<QDropEvent*>(event);
    BMessage translated;
    // When the data cannot be translated, the event is left to Qt and not accepted here.
    if (!TranslateDrop(drop->mimeData(), &translated)) {
        return false;
    }
    const QPointF local = drop->position();
    const BPoint where = ViewPoint(view, widget, local);
    const QPoint global = widget->mapToGlobal(local.toPoint());
    if (event->type() == QEvent::Drop) {
        translated.AddPoint("_drop_point_", BPoint(global.x(), global.y()));
        translated.AddPoint("_drop_offset_", BPoint(0, 0));
        // The drag is over, so the message kept for the moves is dropped before the handler runs.
        WindowPrivate::Of(window)->fDragMessage.reset();
        const bool passed = WindowPrivate::Of(window)->DeliverNow(&translated, view);
        if (!passed) {
            drop->acceptProposedAction();
        }
        return !passed;
    }
    // Kept in the window while the drag is over it, and built anew from the data on each enter and
    // move.
    WindowPrivate::Of(window)->fDragMessage = std::make_unique<BMessage>(translated);
    BMessage message(B_MOUSE_MOVED);
    message.AddPoint("where", where);
    message.AddPoint("screen_where", BPoint(global.x(), global.y()));
    message.AddInt32("be:transit",
                     event->type() == QEvent::DragEnter ? B_ENTERED_VIEW : B_INSIDE_VIEW);
    message.AddBool("_drag", true);
    const bool passed = WindowPrivate::Of(window)->DeliverNow(&message, view);
    // Accepted whatever the handler answered, since Qt sends no drop to a widget that refuses the
    // drag.
    drop->acceptProposedAction();
    return !passed;
}

// Reads the URL of a link file: a .desktop entry of Type=Link or a .url file.
bool ReadLinkFile(const QString& path, QString* url, QString* title) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != "desktop" && suffix != "url") {
        return false;
    }
    QFile file(path);
    // Link files are tiny; the size limit of 64 KB avoids reading through a large file that merely
    // has the suffix.
    if (file.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // A .url file needs no Type line, while a .desktop entry counts as a link after Type=Link.
    // With Type=Application the result is false even if a URL line is there.
    bool isLink = suffix == "url";
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
        if (line.startsWith("Type=")) {
            isLink = line.mid(5) == "Link";
        } else if (line.startsWith("URL=")) {
            *url = line.mid(4);
        } else if (line.startsWith("Name=")) {
            *title = line.mid(5);
        }
    }
    return isLink && !url->isEmpty();
}

} // namespace

// ---- The application and the lock ----------------------------------------------

BLocker& InterfaceLock() {
    static BLocker lock("interface lock");
    return lock;
}

bool IsGuiThread() {
    // False as long as there is no application, whichever thread asks.
    return qApp && QThread::currentThread() == qApp->thread();
}

QCoreApplication* CreateGuiApplication(int& argc, char** argv) {
    auto* app = new GuiApplication(argc, argv);
    // The installers rely on qApp, which the constructor has set by now.
    InstallLockHandOff();
    InstallInputRouter();
    InstallIdleTimeSource();
    SetModifiersHook(&CurrentModifiers);
    return app;
}

void EnsureGuiApplication() {
    if (!qApp) {
        // Static because QApplication keeps the reference to argc and the pointer to argv for as
        // long as it lives.
        static int argc = 1;
        static char name[] = "zabo";
        static char* argv[] = {name, nullptr};
        CreateGuiApplication(argc, argv);
        return;
    }
    // The application may have been made elsewhere. The installers guard against a second run, so
    // repeated calls do no harm; on other threads nothing is installed.
    if (IsGuiThread()) {
        InstallLockHandOff();
        InstallInputRouter();
        InstallIdleTimeSource();
        SetModifiersHook(&CurrentModifiers);
    }
}

void InstallInputRouter() {
    static InputRouter* router = nullptr;
    // Needs a widget application. With none, the pointer stays null and a later call can still
    // install the router.
    if (router || !qobject_cast<QApplication*>(qApp)) {
        return;
    }
    router = new InputRouter;
    qApp->installEventFilter(router);
}

// Runs fn at once on the GUI thread. From another thread fn is queued and the call returns before
// it has run, so fn must not refer to the caller's locals. Without an application fn is dropped.
void RunOnGuiThread(std::function<void()> fn) {
    if (IsGuiThread()) {
        fn();
        return;
    }
    if (!qApp) {
        return;
    }
    QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
}

// ---- Views by widget --------------------------------------------------------------

void RegisterViewWidget(QWidget* widget, BView* view) {
    ViewTable()[widget] = view;
}

void UnregisterViewWidget(QWidget* widget) {
    // Has to happen before the widget goes: the table owns nothing and would keep a dangling key
    // and view.
    ViewTable().erase(widget);
}

BView* ViewForWidget(QObject* object) {
    auto& table = ViewTable();
    // Climbs from the object to the nearest registered widget, so a click on a native widget's
    // inner part finds its view. A window is looked up itself but ends the climb, so a popup or
    // dialog parented to a view is not taken for a part of it.
    for (QObject* o = object; o; o = o->parent()) {
        if (!o->isWidgetType()) {
            return nullptr;
        }
        auto it = table.find(static_cast<QWidget*>(o));
        if (it != table.end()) {
            return it->second;
        }
        if (static_cast<QWidget*>(o)->isWindow()) {
            return nullptr;
        }
    }
    return nullptr;
}

// ---- ViewWidget ----------------------------------------------------------------------

ViewWidget::ViewWidget(BView* view, QWidget* parent) : QWidget(parent), fView(view) {
    // Tells Qt not to clear the background first, which avoids flicker but leaves the painting to
    // cover the whole update area.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ViewWidget::paintEvent(QPaintEvent* event) {
    BAutolock lock(InterfaceLock());
    if (!fView) {
        return;
    }
    QPainter painter(this);
    const QRect area = event->rect();
    const BRect bounds = fView->Bounds();
    // QRect's right() and bottom() are the last pixel inside, which matches BRect's inclusive
    // edges: a width of 10 from 0 gives 0 to 9.
    BRect update(area.left(), area.top(), area.right(), area.bottom());
    // From widget to view coordinates, the same shift as in ViewPoint().
    update.OffsetBy(bounds.left, bounds.top);
    ViewPrivate::Paint(fView, &painter, update);
}

// ---- ViewPrivate ------------------------------------------------------------------------

void ViewPrivate::PassToNative(BView* view) {
    BWindow* window = view ? view->Window() : nullptr;
    BMessage* current = window ? window->CurrentMessage() : nullptr;
    int64 serial = 0;
    // Meant to be called while a routed event is handled. The serial marks that event as passed,
    // and DeliverNow() looks for it afterwards; messages without a serial have no native event and
    // are left alone.
    if (current && current->FindInt64("_qt_event", &serial) == B_OK) {
        WindowPrivate::Of(window)->fPassedEvents.insert(serial);
    }
}

bool ViewPrivate::EditCommand(BView* view, uint32 what) {
    QWidget* widget = view ? view->NativeWidget() : nullptr;
    if (!widget) {
        return false;
    }
    const char* slot = nullptr;
    switch (what) {
    case B_CUT:
        slot = "cut";
        break;
    case B_COPY:
        slot = "copy";
        break;
    case B_PASTE:
        slot = "paste";
        break;
    case B_SELECT_ALL:
        slot = "selectAll";
        break;
    case B_UNDO:
        slot = "undo";
        break;
    default:
        return false;
    }
    // The slot is looked up by name, so this works for unrelated widget classes; a widget without
    // the slot gives false.
    return QMetaObject::invokeMethod(widget, slot);
}

bool ViewPrivate::IsPlainWidget(const BView* view) {
    // A ViewWidget is painted by the view itself; other widgets bring their own behaviour. A view
    // without a widget gives false.
    return view && dynamic_cast<ViewWidget*>(view->fWidget) != nullptr;
}

uint32 ViewPrivate::QtButtons(Qt::MouseButtons buttons) {
    uint32 result = 0;
    if (buttons & Qt::LeftButton) {
        result |= B_PRIMARY_MOUSE_BUTTON;
    }
    if (buttons & Qt::RightButton) {
        result |= B_SECONDARY_MOUSE_BUTTON;
    }
    if (buttons & Qt::MiddleButton) {
        result |= B_TERTIARY_MOUSE_BUTTON;
    }
    return result;
}

void ViewPrivate::Paint(BView* view, QPainter* painter, BRect updateRect) {
    view->PaintFromWidget(painter, updateRect);
}

void ViewPrivate::Realize(BView* view, QWidget* parent) {
    view->Realize(parent);
}

// ---- Windows: liveness and dispatch ------------------------------------------------

bool IsLiveWindow(const BWindow* window) {
    std::lock_guard<std::mutex> guard(sLiveMutex);
    const auto& windows = LiveWindows();
    // Compares addresses without following the pointer, so a pointer to a deleted window may be
    // asked about.
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

std::vector<BWindow*> LiveWindowsInOrder() {
    std::lock_guard<std::mutex> guard(sLiveMutex);
    // Returns a copy, so the caller can go through it without the mutex; a window in it may be
    // deleted meanwhile, which IsLiveWindow() can tell.
    return LiveWindows();
}

WindowPrivate::WindowPrivate(BWindow* window) : fWindow(window) {
    std::lock_guard<std::mutex> guard(sLiveMutex);
    LiveWindows().push_back(window);
}

WindowPrivate::~WindowPrivate() {
    std::lock_guard<std::mutex> guard(sLiveMutex);
    std::erase(LiveWindows(), fWindow);
}

BWindow* WindowPrivate::WindowOf(const BView* view) {
    return view ? view->Window() : nullptr;
}

WindowPrivate* WindowPrivate::Of(const BWindow* window) {
    // The window must not be null, unlike the view in WindowOf().
    return window->fPrivate.get();
}

bool WindowPrivate::IsQuitting(const BWindow* window) {
    return window->fQuitting;
}

void WindowPrivate::NoteFocus(BWindow* window, BView* view) {
    // Records a focus that Qt has already moved; it does not ask Qt to move it.
    window->fFocus = view;
}

void WindowPrivate::Wake() {
    if (!qApp) {
        return;
    }
    // The window may be deleted before the queued call runs. The weak token shows that, and the
    // bare pointer is used after the check.
    std::weak_ptr<void> life = fWindow->LifeToken();
    BWindow* window = fWindow;
    QMetaObject::invokeMethod(
        qApp,
        [life, window] {
            if (life.expired()) {
                return;
            }
            WindowPrivate::Of(window)->DispatchOne();
        },
        Qt::QueuedConnection);
}

bool WindowPrivate::DispatchOne() {
    if (fDispatchDepth > 0) {
        // The window is inside a handler (a nested loop of an alert or a
        // popup): Be windows handle one message at a time, so wait.
        ++fDeferredWakes;
        // False also ends the loop in DeliverNow(), which would otherwise spin on a queue that
        // cannot move on yet.
        return false;
    }
    std::weak_ptr<void> life = fWindow->LifeToken();
    WindowPrivate* self = this;
    ++fDispatchDepth;
    const bool handled = fWindow->DispatchOneMessage();
    // The handler may have deleted the window and this object with it, so no member is touched
    // before this check.
    if (life.expired()) {
        return handled;
    }
    --self->fDispatchDepth;
    // A wake that arrived during the handler was used up without handling a message. Three of them
    // leave a count of 3 and are queued again as three calls; otherwise their messages would lie
    // in the queue with nothing to fetch them.
    for (; self->fDeferredWakes > 0; --self->fDeferredWakes) {
        self->Wake();
    }
    return handled;
}

// Returns true when the native widget should have the event as well. If the window is already
// inside a handler, the message stays queued and the result is false, so the event counts as
// consumed.
bool WindowPrivate::DeliverNow(BMessage* message, BHandler* target) {
    const int64 serial = sNextEventSerial++;
    message->AddInt64("_qt_event", serial);
    // A message that could not be posted reaches no handler, so the event is left to the widget.
    if (fWindow->PostMessage(message, target) != B_OK) {
        return true;
    }
    std::weak_ptr<void> life = fWindow->LifeToken();
    WindowPrivate* self = this;
    // Handle what is queued, ours included, in order; stop when the window goes.
    for (int32 i = 0; i < 10000; ++i) {
        // The bound in the loop keeps a handler that posts a new message each time from holding
        // the GUI thread forever.
        if (!self->DispatchOne() || life.expired()) {
            break;
        }
    }
    // With the window gone its widgets may be gone too, so the event must not travel on.
    if (life.expired()) {
        return false;
    }
    // Erasing tells whether PassToNative() named this serial and removes the mark in the same
    // step.
    return self->fPassedEvents.erase(serial) > 0;
}

// ---- WindowWidget --------------------------------------------------------------------------

WindowWidget::WindowWidget(BWindow* window) : QWidget(nullptr), fWindow(window) {}

void WindowWidget::closeEvent(QCloseEvent* event) {
    // Refuses Qt's close, so the widget stays until the window has answered B_QUIT_REQUESTED in
    // its own message handling.
    event->ignore();
    if (fWindow) {
        fWindow->PostMessage(B_QUIT_REQUESTED);
    }
}

void WindowWidget::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (fWindow) {
        fWindow->WidgetMovedOrResized();
    }
}

void WindowWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (fWindow) {
        fWindow->WidgetMovedOrResized();
    }
}

void WindowWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (!fWindow) {
        return;
    }
    if (event->type() == QEvent::ActivationChange) {
        fWindow->WidgetActivationChanged(isActiveWindow());
    } else if (event->type() == QEvent::WindowStateChange) {
        fWindow->WidgetMinimizedChanged(windowState() & Qt::WindowMinimized);
    }
}

// ---- Drag and drop --------------------------------------------------------------------------

static const char* kBookmarkType = "application/x-vnd.Be-bookmark";
static const char* kFlattenedMessageType = "application/x-vnd.Be-message";

// Tries the forms from the richest to the plainest: a flattened message, a URL, files as refs,
// then text. When none fits, the result is false and the message holds no data.
bool TranslateDrop(const QMimeData* data, BMessage* message) {
    if (!data || !message) {
        return false;
    }
    message->MakeEmpty();
    message->what = B_SIMPLE_DATA;
    if (data->hasFormat(kFlattenedMessageType)) {
        const QByteArray bytes = data->data(kFlattenedMessageType);
        BMessage inner;
        // Bytes that cannot be unflattened are no failure; the other formats are tried next.
        if (inner.Unflatten(bytes.constData(), bytes.size()) == B_OK) {
            *message = inner;
            return true;
        }
    }
    QString url;
    QString title;
    if (data->hasFormat("text/x-moz-url")) {
        // UTF-16 lines: the URL, then the title.
        const QByteArray raw = data->data("text/x-moz-url");
        const QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
        const QStringList lines = text.split('\n');
        url = lines.value(0).trimmed();
        title = lines.value(1).trimmed();
    }
    // Skipped when the lines above gave a URL, so that drop carries no refs.
    if (url.isEmpty() && data->hasUrls()) {
        for (const QUrl& u : data->urls()) {
            if (u.isLocalFile()) {
                QString linkUrl;
                QString linkTitle;
                if (ReadLinkFile(u.toLocalFile(), &linkUrl, &linkTitle)) {
                    entry_ref ref;
                    if (get_ref_for_path(u.toLocalFile().toUtf8().constData(), &ref) == B_OK) {
                        message->AddRef("refs", &ref);
                    }
                    continue;
                }
                // Files are collected as refs, while of the other URLs the first valid one is
                // taken.
                entry_ref ref;
                if (get_ref_for_path(u.toLocalFile().toUtf8().constData(), &ref) == B_OK) {
                    message->AddRef("refs", &ref);
                }
            } else if (url.isEmpty() && u.isValid()) {
                url = u.toString();
            }
        }
    }
    // A URL decides the type even when refs were found; those stay in the message beside it.
    if (!url.isEmpty()) {
        message->AddString("be:filetypes", kBookmarkType);
        message->AddString("be:url", url.toUtf8().constData());
        message->AddString("be:title", (title.isEmpty() ? url : title).toUtf8().constData());
        return true;
    }
    if (message->HasRef("refs")) {
        return true;
    }
    // Text comes last, because a dragged link usually offers its address as text too.
    if (data->hasText()) {
        message->AddString("text", data->text().toUtf8().constData());
        message->AddString("be:filetypes", "text/plain");
        return true;
    }
    return false;
}

// Carries the message in two forms: flattened, which TranslateDrop() turns back into the full
// message, and as URL and text for other programs when it has "be:url". A null message gives empty
// data. The caller takes over the returned object.
QMimeData* MimeDataForMessage(const BMessage* message) {
    auto* data = new QMimeData;
    if (!message) {
        return data;
    }
    const ssize_t size = message->FlattenedSize();
    if (size > 0) {
        QByteArray bytes(static_cast<qsizetype>(size), '\0');
        if (message->Flatten(bytes.data(), size) == B_OK) {
            data->setData(kFlattenedMessageType, bytes);
        }
    }
    const char* url = nullptr;
    if (message->FindString("be:url", &url) == B_OK && url) {
        data->setUrls({QUrl(QString::fromUtf8(url))});
        data->setText(QString::fromUtf8(url));
    }
    return data;
}

} // namespace zplatform
