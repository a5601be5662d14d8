// Behaviour of the interface kit on Qt's offscreen platform: key and mouse
// routing through DispatchMessage, the interface lock across threads, pulses,
// resizing modes, popups, alerts, drawing and bitmap archives.
#include <Alert.h>
#include <AppDefs.h>
#include <Bitmap.h>
#include <Button.h>
#include <CheckBox.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <View.h>
#include <Window.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "InterfaceTestSupport.h"

using namespace interface_test;

namespace {

// Stands in for a control in the window tests: it consumes its clicks and pulses and keeps them in
// public fields, which the tests read back directly. The pulse counter is atomic, so it can be
// read whichever thread runs Pulse().
class ClickView : public BView {
public:
    explicit ClickView(BRect frame, uint32 mode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
                       uint32 flags = B_WILL_DRAW)
        : BView(frame, "click", mode, flags) {}
    void MouseDown(BPoint where) override {
        downs.push_back(where);
        int32 value = 0;
        // The button state travels in the message being dispatched, not in the arguments of
        // MouseDown(). With no current message, or one without a "buttons" field, the recorded
        // value stays 0.
        if (Window()->CurrentMessage()) {
            Window()->CurrentMessage()->FindInt32("buttons", &value);
        }
        buttons = value;
    }
    void Pulse() override { ++pulses; }
    std::vector<BPoint> downs;
    int32 buttons = 0;
    std::atomic<int> pulses{0};
};

} // namespace

TEST(WindowKeys, EscapeReachesDispatchMessageAsKeyDownWithBytes27) {
    auto* window = new RecordingWindow;
    Closer<RecordingWindow> closer{window};
    window->escapeCancels = true;
    auto* view = new ClickView(BRect(0, 0, 50, 50));
    window->AddChild(view);
    window->Show();
    view->MakeFocus(true);
    QTest::keyClick(view->NativeWidget(), Qt::Key_Escape);
    // The cancel message is posted rather than handled on the spot, so events have to run until it
    // arrives. Each entry in keys pairs the key's bytes with its modifiers.
    ASSERT_TRUE(ProcessUntil([&] { return !window->received.empty(); }));
    ASSERT_FALSE(window->keys.empty());
    EXPECT_EQ(std::string(1, B_ESCAPE), window->keys.front().first);
    EXPECT_EQ(0, window->keys.front().second);
    EXPECT_EQ(B_CANCEL, window->received.front());
}

// Each row gives a Qt key press and what the window should record for it. Return must arrive as a
// newline, and Qt's Control modifier must arrive as the command key, with the left command bit set
// too, while the byte stays a plain comma.
TEST(WindowKeys, CommandKeysAndPlainTextCarryTheirBytesAndModifiers) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers qt;
        std::string bytes;
        int32 modifiers;
    } cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", 0},
        {Qt::Key_Return, Qt::NoModifier, "\n", 0},
        {Qt::Key_Comma, Qt::ControlModifier, ",", B_COMMAND_KEY | B_LEFT_COMMAND_KEY},
        {Qt::Key_Tab, Qt::NoModifier, "\t", 0},
    };
    auto* window = new RecordingWindow;
    Closer<RecordingWindow> closer{window};
    auto* view = new ClickView(BRect(0, 0, 50, 50));
    window->AddChild(view);
    window->Show();
    view->MakeFocus(true);
    for (const Case& c : cases) {
        // Emptied for each case, so that front() is the key just pressed and not one left over
        // from the row before.
        window->keys.clear();
        QTest::keyClick(view->NativeWidget(), c.key, c.qt);
        // There is no wait here: the key has to be recorded before keyClick() returns. The
        // assertion also guards the front() calls below, which are undefined on an empty vector.
        ASSERT_FALSE(window->keys.empty()) << c.bytes;
        EXPECT_EQ(c.bytes, window->keys.front().first);
        EXPECT_EQ(c.modifiers, window->keys.front().second);
    }
}

TEST(WindowKeys, ShortcutsAndDefaultButtonPostTheirMessages) {
    auto* window = new RecordingWindow;
    Closer<RecordingWindow> closer{window};
    auto* view = new ClickView(BRect(0, 0, 50, 50));
    window->AddChild(view);
    auto* button = new BButton(BRect(60, 60, 120, 80), "ok", "OK", new BMessage('dflt'));
    window->AddChild(button);
    window->SetDefaultButton(button);
    // The shortcut is registered with no modifiers, yet the test presses Control+1: the command
    // key is implied for shortcuts.
    window->AddShortcut('1', 0, new BMessage('one1'));
    window->Show();
    // Focus goes to the plain view, not to the button, so Return can only trigger the button
    // through its role as the window's default.
    view->MakeFocus(true);
    QTest::keyClick(view->NativeWidget(), Qt::Key_1, Qt::ControlModifier);
    QTest::keyClick(view->NativeWidget(), Qt::Key_Return);
    ASSERT_TRUE(ProcessUntil([&] { return window->received.size() >= 2; }));
    EXPECT_EQ(uint32('one1'), window->received[0]);
    EXPECT_EQ(uint32('dflt'), window->received[1]);
}

// Hide() and Show() count against each other, and a new window starts one level hidden. With no
// Hide() a single Show() makes it visible; after one Hide() the same Show() leaves it one level
// hidden, and after two, two levels. The looper must run in all three cases.
TEST(WindowShow, TheFirstShowStartsTheLooperEvenWhenTheWindowWasHiddenBefore) {
    struct Case {
        int hidesFirst;
        bool visible;
    } cases[] = {{0, true}, {1, false}, {2, false}};
    for (const Case& c : cases) {
        auto* window = new RecordingWindow;
        Closer<RecordingWindow> closer{window};
        for (int i = 0; i < c.hidesFirst; ++i) {
            window->Hide();
        }
        window->Show();
        EXPECT_GE(window->Thread(), 0) << c.hidesFirst;
        // A valid thread id alone does not prove that messages are handled, so a posted message
        // has to come through as well, even while the window is hidden.
        window->PostMessage('ping');
        EXPECT_TRUE(ProcessUntil([&] { return !window->received.empty(); })) << c.hidesFirst;
        EXPECT_EQ(!c.visible, window->IsHidden()) << c.hidesFirst;
        EXPECT_EQ(c.visible, window->NativeWidget()->isVisible()) << c.hidesFirst;
    }
}

TEST(WindowMouse, ClickReachesMouseDownWithPointAndButtons) {
    auto* window = new RecordingWindow;
    Closer<RecordingWindow> closer{window};
    auto* view = new ClickView(BRect(10, 10, 60, 60));
    window->AddChild(view);
    window->Show();
    // The point is relative to the view's own widget. The view sits at (10, 10) in the window, so
    // MouseDown() must see (5, 7) and not the window position (15, 17).
    QTest::mouseClick(view->NativeWidget(), Qt::RightButton, Qt::NoModifier, QPoint(5, 7));
    ASSERT_EQ(1u, view->downs.size());
    EXPECT_EQ(5, view->downs[0].x);
    EXPECT_EQ(7, view->downs[0].y);
    EXPECT_EQ(int32(B_SECONDARY_MOUSE_BUTTON), view->buttons);
}

TEST(WindowLock, AnotherThreadLocksWhileTheGuiThreadIsBusyWithoutDeadlock) {
    auto* window = new RecordingWindow;
    Closer<RecordingWindow> closer{window};
    window->Show();
    std::atomic<bool> locked{false};
    std::atomic<bool> started{false};
    // The GUI thread handles a message that takes a while; the other thread
    // waits for the lock and gets it once the GUI thread is idle again.
    QTimer::singleShot(0, [&] {
        // This runs from the event loop, so not before ProcessUntil() below starts handling
        // events. The flag is raised only once the lock is held, which makes sure the other thread
        // finds it taken.
        window->Lock();
        started = true;
        QElapsedTimer busy;
        busy.start();
        // Spins without handling events, so the lock stays held for the full 100 ms.
        while (busy.elapsed() < 100) {
        }
        window->Unlock();
    });
    std::thread other([&] {
        while (!started) {
            std::this_thread::yield();
        }
        if (window->Lock()) {
            locked = true;
            window->PostMessage('thrd');
            window->Unlock();
        }
    });
    // Events must be pumped before the join. Joining first would block the GUI thread, the timer
    // would never fire, and the other thread would spin on started forever.
    EXPECT_TRUE(ProcessUntil([&] { return locked.load(); }));
    other.join();
    EXPECT_TRUE(ProcessUntil(
        [&] { return !window->received.empty() && window->received.back() == uint32('thrd'); }));
}

TEST(WindowPulse, PulsesReachOnlyViewsThatAskAndStopAtRateZero) {
    auto* window = new RecordingWindow;
    Closer<RecordingWindow> closer{window};
    // Only this view passes B_PULSE_NEEDED; the second keeps the default flags and has to stay at
    // zero pulses.
    auto* pulsed = new ClickView(BRect(0, 0, 10, 10), B_FOLLOW_NONE, B_PULSE_NEEDED);
    auto* quiet = new ClickView(BRect(20, 0, 30, 10));
    window->AddChild(pulsed);
    window->AddChild(quiet);
    // The rate is in microseconds: 20000 is one pulse every 20 ms, so three pulses take about 60
    // ms.
    window->SetPulseRate(20000);
    window->Show();
    EXPECT_TRUE(ProcessUntil([&] { return pulsed->pulses >= 3; }));
    EXPECT_EQ(0, quiet->pulses.load());
    window->SetPulseRate(0);
    QCoreApplication::processEvents();
    const int after = pulsed->pulses;
    QTest::qWait(100);
    // One pulse already under way may still land after the rate drops to zero. A timer still
    // running would add about five in 100 ms, so the allowance does not hide it.
    EXPECT_LE(pulsed->pulses, after + 1);
}

// Every view starts at (10, 10, 49, 29) and the window grows by 40 across and 20 down. Following
// the right edge shifts both sides by 40, to 50 and 89; following left and right moves only the
// right side, to 89; centring shifts by half the growth, 20 and 10, to (30, 20, 69, 39).
TEST(ResizingModes, ViewsFollowTheirEdgesWhenTheWindowGrows) {
    struct Case {
        uint32 mode;
        BRect expected;
    } cases[] = {
        {B_FOLLOW_LEFT | B_FOLLOW_TOP, BRect(10, 10, 49, 29)},
        {B_FOLLOW_RIGHT | B_FOLLOW_TOP, BRect(50, 10, 89, 29)},
        {B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, BRect(10, 10, 89, 29)},
        {B_FOLLOW_H_CENTER | B_FOLLOW_V_CENTER, BRect(30, 20, 69, 39)},
        {B_FOLLOW_ALL_SIDES, BRect(10, 10, 89, 49)},
        {B_FOLLOW_LEFT | B_FOLLOW_BOTTOM, BRect(10, 30, 49, 49)},
    };
    auto* window = new RecordingWindow(BRect(0, 0, 99, 59));
    Closer<RecordingWindow> closer{window};
    std::vector<BView*> views;
    for (const Case& c : cases) {
        auto* view = new BView(BRect(10, 10, 49, 29), "v", c.mode, 0);
        window->AddChild(view);
        views.push_back(view);
    }
    window->Show();
    window->ResizeBy(40, 20);
    for (size_t i = 0; i < views.size(); ++i) {
        EXPECT_EQ(cases[i].expected, views[i]->Frame()) << "case " << i;
        const QRect geometry = views[i]->NativeWidget()->geometry();
        // BRect::Width() is right minus left, while a widget's width counts pixels: a frame from
        // 10 to 49 has Width() 39 and covers 40 pixels, hence the added one.
        EXPECT_EQ(qRound(cases[i].expected.Width()) + 1, geometry.width()) << "case " << i;
    }
}

// Frames at fractional places (a pane split by a share of the height): each
// widget covers the rounded edges of its frame, so views stacked row on row
// neither overlap nor leave a gap, and a frame whose bottom lies above its top
// covers nothing.
TEST(ResizingModes, WidgetsCoverTheRoundedEdgesOfFractionalFrames) {
    // Halves round up: 0.5 becomes 1 and 20.5 becomes 21. The first three rows therefore cover 1
    // to 10, 11 to 21 and 22 to 30 without a gap. QRect built from two points includes both,
    // whereas the last case uses position and size to express a height of 0.
    const struct {
        BRect frame;
        QRect expected;
    } cases[] = {
        {BRect(0, 0.5f, 39, 10.4f), QRect(QPoint(0, 1), QPoint(39, 10))},
        {BRect(0, 10.6f, 39, 20.5f), QRect(QPoint(0, 11), QPoint(39, 21))},
        {BRect(2.4f, 21.5f, 37.6f, 30.2f), QRect(QPoint(2, 22), QPoint(38, 30))},
        {BRect(0, 31, 39, 30), QRect(0, 31, 40, 0)},
    };
    auto* window = new RecordingWindow(BRect(0, 0, 99, 59));
    Closer<RecordingWindow> closer{window};
    std::vector<BView*> views;
    for (const auto& c : cases) {
        auto* view = new BView(c.frame, "v", B_FOLLOW_LEFT | B_FOLLOW_TOP, 0);
        window->AddChild(view);
        views.push_back(view);
    }
    window->Show();
    for (size_t i = 0; i < views.size(); ++i) {
        EXPECT_EQ(cases[i].expected, views[i]->NativeWidget()->geometry()) << "case " << i;
    }
}

namespace {

// The titles of a Qt menu bar's or menu's actions, "-" for a separator.
std::vector<std::string> Titles(const QWidget* widget) {
    std::vector<std::string> titles;
    for (QAction* action : widget->actions()) {
        titles.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    }
    return titles;
}

// Gives null if the bar's widget is not a QMenuBar, which the first menu bar test checks before
// relying on it.
QMenuBar* NativeBar(BMenuBar* bar) {
    return qobject_cast<QMenuBar*>(bar->NativeWidget());
}

QMenu* BarMenu(BMenuBar* bar, int index) {
    // value() yields a null action for an index out of range, where operator[] would not be
    // allowed, so the helper returns null instead of failing.
    QAction* action = NativeBar(bar)->actions().value(index);
    return action ? action->menu() : nullptr;
}

// A "File" menu with a marked item, a disabled item, a separator and a
// shortcut, and an "Edit" menu.
BMenuBar* FilledBar() {
    // The tests address these items by position: in "File" the marked item is 0, the disabled one
    // 1, the separator 2 and "Quit" 3. The bar is returned without a window, and the caller adds
    // it to one.
    auto* bar = new BMenuBar(BRect(0, 0, 199, 19), "bar");
    auto* file = new BMenu("File");
    auto* marked = new BMenuItem("Marked", new BMessage('mark'));
    marked->SetMarked(true);
    file->AddItem(marked);
    auto* disabled = new BMenuItem("Disabled", new BMessage('off '));
    disabled->SetEnabled(false);
    file->AddItem(disabled);
    file->AddSeparatorItem();
    file->AddItem(new BMenuItem("Quit", new BMessage('quit'), 'Q'));
    bar->AddItem(file);
    auto* edit = new BMenu("Edit");
    edit->AddItem(new BMenuItem("Copy", new BMessage('copy'), 'C'));
    bar->AddItem(edit);
    return bar;
}

} // namespace

TEST(MenuBars, ABarFilledBeforeItJoinsItsWindowShowsItsMenus) {
    auto* window = new RecordingWindow(BRect(100, 100, 399, 199));
    Closer<RecordingWindow> closer{window};
    BMenuBar* bar = FilledBar();
    window->AddChild(bar);
    window->Show();
    ASSERT_NE(nullptr, NativeBar(bar));
    EXPECT_EQ((std::vector<std::string>{"File", "Edit"}), Titles(NativeBar(bar)));
    // Adding the bar is enough to make it the window's key menu bar; the test never sets it
    // explicitly.
    EXPECT_EQ(bar, window->KeyMenuBar());

    QMenu* file = BarMenu(bar, 0);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ((std::vector<std::string>{"Marked", "Disabled", "-", "Quit"}), Titles(file));
    const QList<QAction*> actions = file->actions();
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_Q), actions[3]->shortcut());

    // Choosing from the bar's menu reaches the window.
    actions[3]->trigger();
    // No target was set on the items, so the message must go to the bar's window by default.
    ASSERT_TRUE(ProcessUntil([&] { return !window->received.empty(); }));
    EXPECT_EQ(uint32('quit'), window->received.front());
}

TEST(MenuBars, ChangesAfterAttachingReachTheShownMenus) {
    auto* window = new RecordingWindow(BRect(100, 100, 399, 199));
    Closer<RecordingWindow> closer{window};
    BMenuBar* bar = FilledBar();
    window->AddChild(bar);
    window->Show();

    auto* help = new BMenu("Help");
    help->AddItem(new BMenuItem("About", new BMessage('abou')));
    bar->AddItem(help);
    // Polls instead of checking at once, because the native bar may catch up with the change only
    // when events are handled.
    ASSERT_TRUE(ProcessUntil([&] { return Titles(NativeBar(bar)).size() == 3; }));
    EXPECT_EQ("Help", Titles(NativeBar(bar))[2]);

    // RemoveItem() hands the item back to the caller, so it has to be deleted here. With "Edit"
    // gone, "Help" moves from index 2 to 1, which the lines below depend on.
    delete bar->RemoveItem(1);
    ASSERT_TRUE(ProcessUntil([&] { return Titles(NativeBar(bar)).size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"File", "Help"}), Titles(NativeBar(bar)));

    bar->SubmenuAt(1)->SetEnabled(false);
    ASSERT_TRUE(ProcessUntil([&] { return !BarMenu(bar, 1)->isEnabled(); }));
    EXPECT_TRUE(BarMenu(bar, 0)->isEnabled());

    // Marks made from code show when the menu opens next.
    BMenu* file = bar->SubmenuAt(0);
    // One mark is cleared and another set, so the update is checked in both directions.
    file->ItemAt(0)->SetMarked(false);
    file->ItemAt(3)->SetMarked(true);
    QMenu* shown = BarMenu(bar, 0);
    // Emitting the signal by hand takes the place of opening the menu, which is the moment the
    // native check marks are brought up to date.
    emit shown->aboutToShow();
    EXPECT_FALSE(shown->actions()[0]->isChecked());
    EXPECT_TRUE(shown->actions()[3]->isChecked());
}

// The menu is built with its default modes, so marking the second item has to clear the first, and
// the item that holds the menu has to take the marked item's label.
TEST(PopUpMenus, RadioModeMarksOneItemAndTheFieldLabelFollows) {
    auto* menu = new BPopUpMenu("encoding");
    auto* a = new BMenuItem("Western", new BMessage('a'));
    auto* b = new BMenuItem("Cyrillic", new BMessage('b'));
    menu->AddItem(a);
    menu->AddItem(b);
    auto* field = new BMenuItem(menu); // owns the menu
    a->SetMarked(true);
    b->SetMarked(true);
    EXPECT_FALSE(a->IsMarked());
    EXPECT_EQ(b, menu->FindMarked());
    EXPECT_STREQ("Cyrillic", field->Label());
    delete field;
}

// A view whose click opens a synchronous popup menu, as the contact list does.
class PopUpView : public BView {
public:
    PopUpView() : BView(BRect(0, 0, 50, 50), "popup", B_FOLLOW_NONE, B_WILL_DRAW) {}
    void MouseDown(BPoint where) override {
        // The menu can live on the stack because this form of Go() returns only after the popup
        // has closed. Both flags are off, so choosing an item neither marks it nor changes the
        // menu's label.
        BPopUpMenu menu("actions", false, false);
        menu.AddItem(new BMenuItem("Send", new BMessage('send')));
        menu.AddSeparatorItem();
        menu.AddItem(new BMenuItem("Remove", new BMessage('remv')));
        menu.SetTargetForItems(Window());
        // Go() expects screen coordinates, while the click arrives in the view's own. The second
        // argument decides whether the chosen item also sends its message; the item is returned
        // either way.
        BMenuItem* item = menu.Go(ConvertToScreen(where), deliver);
        // The label is copied into a string here, since the items go away with the menu when this
        // function ends.
        chosen = item ? item->Label() : "(none)";
    }
    bool deliver = true;
    std::string chosen;
};

TEST(PopUpMenus, SynchronousGoFromMouseDownReturnsTheChosenItem) {
    struct Case {
        int steps;
        bool deliver;
        std::string chosen;
        std::vector<uint32> received;
    } cases[] = {
        {1, true, "Send", {'send'}},
        {2, true, "Remove", {'remv'}}, // the separator is skipped
        {2, false, "Remove", {}},
        {-1, true, "(none)", {}},
    };
    for (const Case& c : cases) {
        auto* window = new RecordingWindow;
        Closer<RecordingWindow> closer{window};
        auto* view = new PopUpView;
        view->deliver = c.deliver;
        window->AddChild(view);
        window->Show();
        // Has to be arranged before the click: mouseClick() does not return until MouseDown()
        // does, and that waits inside Go() for a choice.
        ChooseInNextPopup(c.steps);
        QTest::mouseClick(view->NativeWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 7));
        EXPECT_EQ(c.chosen, view->chosen) << c.steps;
        // For rows that expect no message the condition holds at once, so the extra
        // processEvents() gives an unwanted one the chance to show up before the comparison. The
        // result is ignored because the comparison reports a timeout too.
        ProcessUntil([&] { return window->received.size() >= c.received.size(); }, 500);
        QCoreApplication::processEvents();
        EXPECT_EQ(c.received, window->received) << c.steps;
    }
}

TEST(PopUpMenus, AsynchronousGoReturnsAtOnceAndDeliversTheChoiceLater) {
    auto* window = new RecordingWindow;
    Closer<RecordingWindow> closer{window};
    window->Show();
    // Allocated on the heap because it must outlive the call to Go(). SetAsyncAutoDestruct()
    // leaves the deletion to the menu itself, so the test does not delete it.
    auto* menu = new BPopUpMenu("status");
    menu->AddItem(new BMenuItem("Online", new BMessage('onln')));
    menu->AddItem(new BMenuItem("Away", new BMessage('away')));
    menu->SetTargetForItems(window);
    menu->SetAsyncAutoDestruct(true);
    // The last argument asks for asynchronous operation. No choice has been made when the call
    // returns, so there is no item to give back, and the choice can be arranged afterwards.
    EXPECT_EQ(nullptr, menu->Go(BPoint(120, 120), true, false, true));
    ChooseInNextPopup(2);
    ASSERT_TRUE(ProcessUntil([&] { return !window->received.empty(); }));
    EXPECT_EQ(uint32('away'), window->received.front());
}

TEST(Alerts, EscapeChoosesTheEscapeButton) {
    auto* alert = new BAlert("delete warning", "Sure?", "No", "Yes", nullptr, B_WIDTH_AS_USUAL,
                             B_OFFSET_SPACING, B_WARNING_ALERT);
    alert->SetShortcut(0, B_ESCAPE);
    // The key press is scheduled first because Go() blocks until the alert is answered; the 50 ms
    // let it come up. The key goes to "Yes", button 1, so a result of 0 can only come from the
    // shortcut on "No".
    QTimer::singleShot(
        50, [alert] { QTest::keyClick(alert->ButtonAt(1)->NativeWidget(), Qt::Key_Escape); });
    EXPECT_EQ(0, alert->Go());
}

TEST(Alerts, EnterChoosesTheLastButton) {
    auto* alert = new BAlert("", "Your password was not accepted.", "Cancel", "OK");
    // Return is sent to "Cancel", button 0, to show that the default button decides and not the
    // one that receives the key.
    QTimer::singleShot(
        50, [alert] { QTest::keyClick(alert->ButtonAt(0)->NativeWidget(), Qt::Key_Return); });
    EXPECT_EQ(1, alert->Go());
}

TEST(Drawing, FillRectCoversInclusiveRectangleInTheHighColor) {
    BView view(BRect(0, 0, 9, 9), "canvas", B_FOLLOW_NONE, B_WILL_DRAW);
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // Drawing is kept in its own block so that the painter has finished before the pixels are
        // read. The scope is declared after the painter and so ends before it; it points the view,
        // which has no window, at the image.
        QPainter painter(&image);
        BView::PaintScope scope(&view, &painter);
        view.SetHighColor(255, 0, 0);
        // Both corners belong to the rectangle: 2 to 4 is three pixels each way, so (4, 4) is red
        // and (5, 5) stays white.
        view.FillRect(BRect(2, 2, 4, 4));
        view.SetHighColor(0, 0, 255);
        // The line includes both end points, from column 0 to column 9 of row 8, and leaves row 9
        // untouched.
        view.StrokeLine(BPoint(0, 8), BPoint(9, 8));
    }
    EXPECT_EQ(qRgb(255, 0, 0), image.pixel(2, 2));
    EXPECT_EQ(qRgb(255, 0, 0), image.pixel(4, 4));
    EXPECT_EQ(qRgb(255, 255, 255), image.pixel(5, 5));
    EXPECT_EQ(qRgb(0, 0, 255), image.pixel(0, 8));
    EXPECT_EQ(qRgb(0, 0, 255), image.pixel(9, 8));
    EXPECT_EQ(qRgb(255, 255, 255), image.pixel(9, 9));
}

TEST(Bitmaps, ArchiveRoundTripKeepsPixelsAndRejectsShortData) {
    // Bounds are inclusive, so this is 3 by 2 pixels, or 24 bytes at four bytes each. Multiplying
    // by 7 gives every byte a different value, up to 23 * 7 = 161, so shifted or swapped data
    // would show in the comparison.
    BBitmap bitmap(BRect(0, 0, 2, 1), B_RGBA32);
    auto* bits = static_cast<uint8*>(bitmap.Bits());
    for (int32 i = 0; i < bitmap.BitsLength(); ++i) {
        bits[i] = static_cast<uint8>(i * 7);
    }
    BMessage archive;
    ASSERT_EQ(B_OK, bitmap.Archive(&archive));
    // Rebuilds the object from the class recorded in the archive. The caller owns the result,
    // hence the delete below.
    BArchivable* object = instantiate_object(&archive);
    auto* copy = dynamic_cast<BBitmap*>(object);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(bitmap.Bounds(), copy->Bounds());
    EXPECT_EQ(B_RGBA32, copy->ColorSpace());
    EXPECT_EQ(0, std::memcmp(bitmap.Bits(), copy->Bits(), bitmap.BitsLength()));
    delete copy;

    BMessage shortData;
    // A frame of 100 by 100 pixels at four bytes each needs 40000 bytes, but only 8 are supplied.
    // A constructor cannot return an error, so the refusal shows through IsValid().
    shortData.AddRect("_frame", BRect(0, 0, 99, 99));
    shortData.AddInt32("_cspace", B_RGB32);
    const uint8 few[8] = {};
    shortData.AddData("_data", B_RAW_TYPE, few, sizeof(few));
    BBitmap broken(&shortData);
    EXPECT_FALSE(broken.IsValid());
}

TEST(Fonts, StringWidthCountsBytesAndIgnoresACutCharacter) {
    auto* window = new RecordingWindow; // fonts need the GUI application a window brings up
    Closer<RecordingWindow> closer{window};
    const char* text = "a\xc3\xa9"; // "a" and e-acute: 3 bytes
    EXPECT_GT(be_plain_font->StringWidth(text, 3), be_plain_font->StringWidth(text, 1));
    // The length counts bytes, so 2 ends after the first byte of the two-byte character. That
    // incomplete part must add no width, leaving the same result as "a" alone.
    EXPECT_FLOAT_EQ(be_plain_font->StringWidth(text, 1), be_plain_font->StringWidth(text, 2));
}
