// What the interface kit does for the application object: quitting asks every
// window and leaves none behind, Command+Q asks the application, a second
// launch brings the windows back; and where idle_time() comes from.
#include <AppDefs.h>
#include <Application.h>
#include <IdleTime.h>
#include <InputState.h>
#include <OS.h>
#include <View.h>
#include <Window.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "InterfaceTestSupport.h"

using namespace interface_test;

namespace {

// One application object per process; made before the first window. The
// tests run the event loop themselves, so the application's queue is only
// switched on (BApplication::Run would not return).
BApplication* App() {
    static BApplication* app = [] {
        auto* made = new BApplication("application/x-vnd.Zabo-InterfaceTest");
        made->BLooper::Run();
        return made;
    }();
    return app;
}

// A window that answers QuitRequested as told and says when it is asked.
class AskedWindow : public RecordingWindow {
public:
    AskedWindow(std::vector<std::string>* log, std::string name, bool agrees)
        : fLog(log), fName(std::move(name)), fAgrees(agrees) {}
    bool QuitRequested() override {
        fLog->push_back(fName);
        return fAgrees;
    }
    void Allow() { fAgrees = true; }

private:
    std::vector<std::string>* fLog;
    std::string fName;
    bool fAgrees;
};

class FocusView : public BView {
public:
    FocusView() : BView(BRect(0, 0, 40, 40), "focus", B_FOLLOW_NONE, B_WILL_DRAW) {}
};

// Quits the windows a test left alive.
void QuitLeftovers(const std::vector<BWindow*>& windows) {
    for (BWindow* window : windows) {
        if (!window->LifeToken().expired() && window->Lock()) {
            window->Quit();
        }
    }
    QCoreApplication::processEvents();
}

} // namespace

TEST(ApplicationQuit, AsksEveryWindowInOrderAndStopsAtTheFirstRefusal) {
    App();
    std::vector<std::string> asked;
    auto* first = new AskedWindow(&asked, "first", true);
    auto* second = new AskedWindow(&asked, "second", false);
    auto* third = new AskedWindow(&asked, "third", true);
    std::weak_ptr<void> firstLife = first->LifeToken();
    std::weak_ptr<void> thirdLife = third->LifeToken();
    first->Show();
    second->Show();

    EXPECT_FALSE(App()->QuitRequested());
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), asked);
    EXPECT_TRUE(firstLife.expired()); // gone before QuitRequested returned
    EXPECT_FALSE(thirdLife.expired());

    asked.clear();
    second->Allow();
    std::weak_ptr<void> secondLife = second->LifeToken();
    EXPECT_TRUE(App()->QuitRequested());
    EXPECT_EQ((std::vector<std::string>{"second", "third"}), asked);
    EXPECT_TRUE(secondLife.expired());
    EXPECT_TRUE(thirdLife.expired());
}

TEST(ApplicationQuit, CommandQAsksTheApplicationUnlessTheWindowTookTheKey) {
    App();
    std::vector<std::string> asked;
    auto* plain = new AskedWindow(&asked, "plain", false);
    auto* own = new AskedWindow(&asked, "own", false);
    own->AddShortcut('Q', 0, new BMessage('myQt'));
    auto* plainView = new FocusView;
    auto* ownView = new FocusView;
    plain->AddChild(plainView);
    own->AddChild(ownView);
    plain->Show();
    own->Show();

    QTest::keyClick(ownView->NativeWidget(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(ProcessUntil([&] { return !own->received.empty(); }));
    EXPECT_EQ(uint32('myQt'), own->received.front());
    EXPECT_TRUE(asked.empty());

    QTest::keyClick(plainView->NativeWidget(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(ProcessUntil([&] { return !asked.empty(); }));
    EXPECT_EQ("plain", asked.front()); // refused, so the round stopped there
    QuitLeftovers({plain, own});
}

TEST(ApplicationRelaunch, BringsBackAMinimizedWindowAndLeavesHiddenOnesHidden) {
    App();
    auto* shown = new RecordingWindow;
    auto* hidden = new RecordingWindow(BRect(300, 100, 399, 199));
    shown->Show();
    shown->Minimize(true);
    ASSERT_TRUE(shown->IsMinimized());

    App()->PostMessage(B_SILENT_RELAUNCH);
    EXPECT_TRUE(ProcessUntil([&] { return !shown->IsMinimized(); }));
    EXPECT_FALSE(shown->NativeWidget()->isMinimized());
    EXPECT_TRUE(hidden->IsHidden());
    EXPECT_FALSE(hidden->NativeWidget()->isVisible());
    QuitLeftovers({shown, hidden});
}

// Offscreen there is no X display, so idle time is the time since the last
// input the application saw. (On an X display the X server's idle time
// counts, which synthetic events do not touch.)
TEST(IdleTime, EveryKindOfInputRestartsItButAPointerThatStaysStillDoesNot) {
    App();
    auto* window = new RecordingWindow;
    Closer<RecordingWindow> closer{window};
    auto* view = new FocusView;
    window->AddChild(view);
    window->Show();
    QWidget* widget = view->NativeWidget();
    QWidget* plain = new QWidget; // a widget no view stands behind
    plain->show();

    struct Case {
        const char* name;
        std::function<void()> input;
        bool restarts;
    } cases[] = {
        {"key on a view", [&] { QTest::keyClick(widget, Qt::Key_A); }, true},
        {"key elsewhere", [&] { QTest::keyClick(plain, Qt::Key_B); }, true},
        {"click", [&] { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(3, 3)); }, true},
        {"pointer move", [&] { QTest::mouseMove(widget, QPoint(20, 21)); }, true},
        {"still pointer",
         [&] {
             QMouseEvent still(QEvent::MouseMove, QPointF(20, 21),
                               widget->mapToGlobal(QPointF(20, 21)), Qt::NoButton, Qt::NoButton,
                               Qt::NoModifier);
             QApplication::sendEvent(widget, &still);
         },
         false},
        {"wheel",
         [&] {
             QWheelEvent wheel(QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), QPoint(),
                               QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                               false);
             QApplication::sendEvent(widget, &wheel);
         },
         true},
    };
    if (zplatform::IdleTimeFromDesktop()) {
        GTEST_SKIP() << "run on an X display: idle time is the desktop's";
    }
    for (const Case& c : cases) {
        // Let some idle time build up, then give the input.
        ASSERT_TRUE(ProcessUntil([&] { return idle_time() > 100000; })) << c.name;
        c.input();
        const bigtime_t idle = idle_time();
        if (c.restarts) {
            EXPECT_LT(idle, 50000) << c.name;
        } else {
            EXPECT_GT(idle, 100000) << c.name;
        }
    }
    delete plain;
}
