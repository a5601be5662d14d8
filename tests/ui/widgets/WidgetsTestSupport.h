#pragma once
// Shared pieces of the widget tests: the Qt application, a window that keeps
// the messages its views send, and Qt input aimed at a view's widget.

#include <Message.h>
#include <View.h>
#include <Window.h>

#include <QPoint>
#include <QString>

#include <vector>

namespace widgets_test {

// The process's QApplication (offscreen), made on first use.
void EnsureApplication();
// Lets the GUI thread run queued work and window messages.
void Settle();

// A window that records every message it does not know.
class RecordingWindow : public BWindow {
public:
    explicit RecordingWindow(BRect frame = BRect(100, 100, 499, 399));
    void MessageReceived(BMessage* message) override;
    // Received messages with this code, oldest first.
    std::vector<BMessage> Received(uint32 what) const;
    void Forget() { fReceived.clear(); }

private:
    std::vector<BMessage> fReceived;
};

// Quits a window on scope exit.
struct WindowCloser {
    BWindow* window;
    ~WindowCloser();
};

// Qt input delivered to the widget of view, in view widget coordinates.
void ClickAt(BView* view, QPoint where, bool doubleClick = false);
void PressKey(BView* view, int key, const QString& text, Qt::KeyboardModifiers modifiers = {});

} // namespace widgets_test
