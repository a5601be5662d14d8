/*
 * Gives widget tests one shared Qt application, a window that stores incoming messages, and mouse
 * and key events built by hand. The application has to exist before a window is made or input is
 * sent. Input goes to the Qt widget behind a view with a direct, synchronous send, and a settling
 * pass then lets the work it queued run, so a test can check results right after the call.
 */
#include "WidgetsTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

// fontconfig keeps a few allocations of its own past exit; LeakSanitizer
// reads this hook in sanitizer builds and takes no notice of them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace widgets_test {

void EnsureApplication() {
    // QApplication keeps a reference to argc and uses argv for its whole life, so these are
    // static.
    static int argc = 1;
    static char name[] = "widgets_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

RecordingWindow::RecordingWindow(BRect frame)
    : BWindow(frame, "test", B_TITLED_WINDOW, B_ASYNCHRONOUS_CONTROLS) {}

void RecordingWindow::MessageReceived(BMessage* message) {
    fReceived.push_back(*message);
}

std::vector<BMessage> RecordingWindow::Received(uint32 what) const {
    std::vector<BMessage> found;
    for (const BMessage& message : fReceived) {
        if (message.what == what) {
            found.push_back(message);
        }
    }
    return found;
}

WindowCloser::~WindowCloser() {
    // Quit needs the window locked and destroys it, so no Unlock follows.
    if (window && window->Lock()) {
        window->Quit();
    }
    Settle();
}

void ClickAt(BView* view, QPoint where, bool doubleClick) {
    QWidget* widget = view->NativeWidget();
    // A direct send skips Qt's own hit testing, so the innermost child is looked up here and the
    // point mapped into its coordinates.
    QWidget* target = widget->childAt(where) ? widget->childAt(where) : widget;
    const QPointF local = target->mapFrom(widget, where);
    const QPointF global = target->mapToGlobal(local);
    auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    if (doubleClick) {
        send(QEvent::MouseButtonDblClick, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
    }
    Settle();
}

void PressKey(BView* view, int key, const QString& text, Qt::KeyboardModifiers modifiers) {
    QWidget* widget = view->NativeWidget();
    QWidget* target = widget->focusProxy() ? widget->focusProxy() : widget;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
    Settle();
}

} // namespace widgets_test
