#pragma once
// Shared pieces of the interface kit's offscreen tests: running the event
// loop until something happened, a window that records what it dispatches,
// and driving the nested loop of an open popup menu.

#include <AppDefs.h>
#include <Window.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace interface_test {

// Runs the event loop until done() holds (or a generous limit passes).
inline bool ProcessUntil(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// A window that records what its DispatchMessage sees and can turn Escape
// into B_CANCEL the way the program's dialogs do.
class RecordingWindow : public BWindow {
public:
    explicit RecordingWindow(BRect frame = BRect(100, 100, 299, 199))
        : BWindow(frame, "test", B_TITLED_WINDOW, 0) {}

    void DispatchMessage(BMessage* message, BHandler* target) override {
        if (message->what == B_KEY_DOWN) {
            const char* bytes = nullptr;
            int32 modifiers = -1;
            message->FindString("bytes", &bytes);
            message->FindInt32("modifiers", &modifiers);
            keys.emplace_back(bytes ? bytes : "", modifiers);
            if (escapeCancels && bytes && bytes[0] == B_ESCAPE) {
                PostMessage(B_CANCEL);
                return;
            }
        }
        BWindow::DispatchMessage(message, target);
    }
    void MessageReceived(BMessage* message) override {
        received.push_back(message->what);
        messages.emplace_back(*message);
        BWindow::MessageReceived(message);
    }

    std::vector<std::pair<std::string, int32>> keys;
    std::vector<uint32> received;
    std::vector<BMessage> messages;
    bool escapeCancels = false;
};

// Types text into widget one character at a time, also characters that
// QTest's key tables do not know (non-ASCII letters).
inline void TypeText(QWidget* widget, const QString& text) {
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// Quits the window when the test ends, however it ends.
template <typename T> struct Closer {
    T* window;
    ~Closer() {
        if (window->Lock()) {
            window->Quit();
        }
        QCoreApplication::processEvents();
    }
};

// Once a popup menu is open (inside the nested loop of whoever opened it),
// presses Down `steps` times and then Enter (steps < 0: presses Escape).
// A freshly opened menu has no current item, so choosing the first item
// takes one step. A menu that is still open a while later is closed, so that
// a wrong step fails the test instead of hanging it. The timers need the Qt
// application object, so it must exist already.
inline void ChooseInNextPopup(int steps, int triesLeft = 500) {
    QTimer::singleShot(triesLeft == 500 ? 0 : 10, [steps, triesLeft] {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) {
            if (triesLeft > 0) {
                ChooseInNextPopup(steps, triesLeft - 1);
            }
            return;
        }
        if (steps < 0) {
            QTest::keyClick(popup, Qt::Key_Escape);
            return;
        }
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(popup, Qt::Key_Down);
        }
        QTest::keyClick(popup, Qt::Key_Return);
        QPointer<QWidget> guard = popup;
        QTimer::singleShot(3000, [guard] {
            if (guard && guard->isVisible()) {
                guard->close();
            }
        });
    });
}

} // namespace interface_test
