// The small views on real windows of Qt's offscreen platform: buttons that fit
// their labels, the centred bitmap view and the barber pole's stripes.
#include <Bitmap.h>
#include <Window.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "BarberPole.h"
#include "BitmapView.h"
#include "ZButton.h"

// fontconfig keeps a few allocations of its own past exit; LeakSanitizer
// reads this hook in sanitizer builds and takes no notice of them.
extern "C" const char* __lsan_default_suppressions() {
    // The pattern is matched against the names in a leak's allocation stack, so whatever was
    // allocated through that library is left out, whoever called it.
    return "leak:libfontconfig.so\n";
}

namespace {

// Widgets need the Qt application before the first font is measured.
const auto* const kGui = testing::AddGlobalTestEnvironment([] {
    // GoogleTest takes over the object returned here and deletes it, so kGui must not be deleted.
    // The registration runs while globals are initialised, before the tests start, and SetUp then
    // runs once ahead of the first test.
    struct Gui : testing::Environment {
        void SetUp() override { zplatform::EnsureGuiApplication(); }
    };
    return new Gui;
}());

// Runs the event loop until done() holds or limitMs has passed, and tells which. The condition is
// asked before each round and once more at the end, so one that holds already returns at once and
// one met in the last round still counts. It is called repeatedly and must have no side effects.
bool ProcessUntil(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
        // Returns early when nothing is pending, so the loop goes on polling; 10 ms is the longest
        // a single round may go on taking new events.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// A shown window, quit when the test ends.
struct TestWindow {
    BWindow* window;
    explicit TestWindow(BRect frame = BRect(50, 50, 349, 149))
        : window(new BWindow(frame, "widgets", B_TITLED_WINDOW, 0)) {}
    ~TestWindow() {
        // Quit needs the lock and gives the window up, so no Unlock follows and the pointer must
        // not be used afterwards. Views still attached go with the window, which is why the tests
        // do not delete them.
        if (window->Lock()) {
            window->Quit();
        }
        // Handles what the quit left in the queue here, not in the middle of the next test.
        QCoreApplication::processEvents();
    }
    BWindow* operator->() const { return window; }
};

// Asks a plain BButton that is in no window, so the expected width does not come from the ZButton
// under test. The height is not wanted, hence the null.
float PreferredWidth(const char* label) {
    BButton probe(BRect(0, 0, 10, 10), "probe", label, nullptr);
    float width = 0;
    probe.GetPreferredSize(&width, nullptr);
    return width;
}

// The widget is rendered on request, so no paint event has to be awaited. The fixed format lets
// the tests compare pixels whatever the platform's own format is.
QImage Grab(BView* view) {
    return view->NativeWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(ZButtonTest, FitsItsLabelKeepingTheAnchoredEdge) {
    const char* label = "A label a good deal longer than the button";
    const float preferred = PreferredWidth(label);
    struct Case {
        const char* name;
        uint32 mode;
        float extra; // how much more (or less) the label needs than the frame
        float left;  // expected left edge when the frame starts at 100
        float right; // expected right edge
    };
    const float start = 100;
    // With a preferred width of 250 and 20 extra, the frame runs from 100 to 330. Anchored left it
    // becomes 100 to 350, anchored right 80 to 330, and with both sides or the centre 90 to 340.
    // With -30 the frame starts as 100 to 380 and shrinks to 100 to 350 or 130 to 380.
    const Case cases[] = {
        {"left grows right", B_FOLLOW_LEFT | B_FOLLOW_TOP, 20, start, start + preferred},
        {"right grows left", B_FOLLOW_RIGHT | B_FOLLOW_TOP, 20, start - 20, start + preferred - 20},
        {"both sides grow", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, 20, start - 10,
         start + preferred - 10},
        {"centre grows", B_FOLLOW_H_CENTER | B_FOLLOW_TOP, 20, start - 10, start + preferred - 10},
        {"left shrinks", B_FOLLOW_LEFT | B_FOLLOW_TOP, -30, start, start + preferred},
        {"right shrinks", B_FOLLOW_RIGHT | B_FOLLOW_TOP, -30, start + 30, start + preferred + 30},
        {"unanchored stays", B_FOLLOW_NONE, 20, start, start + preferred - 20},
        {"all sides grows both ways", B_FOLLOW_ALL_SIDES, 20, start - 10, start + preferred - 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRect frame(start, 10, start + preferred - c.extra, 34);
        ZButton button(frame, "button", label, nullptr, c.mode);
        EXPECT_FLOAT_EQ(c.left, button.Frame().left);
        EXPECT_FLOAT_EQ(c.right, button.Frame().right);
        // The fitting is horizontal only; top and bottom stay as given.
        EXPECT_FLOAT_EQ(10, button.Frame().top);
        EXPECT_FLOAT_EQ(34, button.Frame().bottom);
    }
}

TEST(ZButtonTest, KeepsFittingOnAShownWindow) {
    TestWindow window;
    // Much too narrow for its label, so the left edge has to move while the right one stays at
    // 210.
    auto* button = new ZButton(BRect(200, 10, 210, 34), "setup", "Setup", nullptr,
                               B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    window->AddChild(button);
    window->Show();
    EXPECT_FLOAT_EQ(210, button->Frame().right);
    EXPECT_FLOAT_EQ(210 - PreferredWidth("Setup"), button->Frame().left);
    ASSERT_NE(nullptr, button->NativeWidget());
    // A BRect includes both its edges: a frame from 10 to 20 has Width 10 but covers 11 pixels,
    // hence the 1.
    EXPECT_EQ(static_cast<int>(button->Frame().Width()) + 1, button->NativeWidget()->width());
}

namespace {

// A w x h bitmap of one opaque colour.
BBitmap* SolidBitmap(int w, int h, QRgb colour) {
    auto* bitmap = new BBitmap(BRect(0, 0, w - 1, h - 1), B_RGB32);
    auto* bits = static_cast<uint32*>(bitmap->Bits());
    // BitsLength counts bytes and a B_RGB32 pixel takes four of them.
    for (int i = 0; i < bitmap->BitsLength() / 4; ++i) {
        bits[i] = colour;
    }
    return bitmap;
}

} // namespace

TEST(BitmapViewTest, DrawsItsBitmapCentredOnGrey) {
    TestWindow window;
    // View 101 x 31 pixels, bitmap 21 x 11: margins of 40 and 10.
    auto* view = new BitmapView(BRect(0, 0, 100, 30), SolidBitmap(21, 11, 0xffcc0000));
    window->AddChild(view);
    window->Show();
    EXPECT_STREQ("bitmap_view", view->Name());
    EXPECT_EQ(uint32(B_FOLLOW_TOP | B_FOLLOW_LEFT_RIGHT), view->ResizingMode());
    rgb_color colour = view->ViewColor();
    EXPECT_EQ(216, colour.red);
    EXPECT_EQ(216, colour.green);
    EXPECT_EQ(216, colour.blue);

    QImage image = Grab(view);
    // The probes below are absolute positions, so a picture of another width would make them
    // meaningless.
    ASSERT_EQ(101, image.width());
    const QRgb grey = qRgb(216, 216, 216);
    const QRgb red = qRgb(0xcc, 0, 0);
    struct Probe {
        int x, y;
        QRgb expected;
    };
    // The margins are (101 - 21) / 2 = 40 and (31 - 11) / 2 = 10, so the bitmap covers columns 40
    // to 60 and rows 10 to 20. The probes stand on both sides of each edge, which catches a shift
    // of a single pixel.
    const Probe probes[] = {
        {39, 15, grey}, {40, 15, red},   {60, 15, red}, {61, 15, grey}, // across the middle row
        {50, 9, grey},  {50, 10, red},   {50, 20, red}, {50, 21, grey}, // down the middle column
        {0, 0, grey},   {100, 30, grey},
    };
    for (const Probe& probe : probes) {
        SCOPED_TRACE(testing::Message() << "at " << probe.x << "," << probe.y);
        // qRgb gives full alpha, so the alpha byte is filled in before comparing.
        EXPECT_EQ(probe.expected, image.pixel(probe.x, probe.y) | 0xff000000);
    }
}

TEST(BitmapViewTest, WithoutBitmapIsPlainGrey) {
    TestWindow window;
    auto* view = new BitmapView(BRect(0, 0, 40, 20), nullptr);
    window->AddChild(view);
    window->Show();
    QImage image = Grab(view);
    // The middle of the 41 x 21 view, where a bitmap would have been drawn.
    EXPECT_EQ(qRgb(216, 216, 216), image.pixel(20, 10) | 0xff000000);
}

namespace {

bool SamePattern(const pattern& a, const pattern& b) {
    return std::memcmp(a.data, b.data, sizeof a.data) == 0;
}

// One byte for each row. All eight differ, so turning the rows round by 1 to 7 places never gives
// the start again.
constexpr pattern kStart = {{0x0F, 0x1E, 0x3C, 0x78, 0xF0, 0xE1, 0xC3, 0x87}};

} // namespace

TEST(BarberPoleTest, StaticUntilStartedMovesWhileRunningAndFreezesWhenStopped) {
    TestWindow window;
    auto* pole = new BarberPole(BRect(0, 0, 63, 7), "pole", B_FOLLOW_LEFT | B_FOLLOW_TOP, 0, 0);
    window->AddChild(pole);
    window->Show();
    EXPECT_FALSE(pole->IsRunning());

    // Until Start the picture is the starting stripes, drawn row by row.
    QCoreApplication::processEvents();
    EXPECT_TRUE(SamePattern(kStart, pole->CurrentPattern()));
    QImage still = Grab(pole);
    for (int x = 0; x < 8; ++x) {
        // The leftmost pixel is the highest bit: row 0 is 0x0F, so columns 0 to 3 are clear and 4
        // to 7 set. Set bits are expected dark, and the threshold leaves the exact shades open.
        const bool set = (kStart.data[0] >> (7 - x)) & 1;
        EXPECT_EQ(set, qRed(still.pixel(x, 0)) < 128) << "column " << x;
    }

    pole->Start();
    EXPECT_TRUE(pole->IsRunning());
    ASSERT_TRUE(ProcessUntil([&] { return !SamePattern(kStart, pole->CurrentPattern()); }));

    window->Lock();
    pole->Stop();
    window->Unlock();
    EXPECT_FALSE(pole->IsRunning());
    const pattern stopped = pole->CurrentPattern();
    // Gives any step still on its way the chance to show before the pattern is compared with the
    // copy.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(SamePattern(stopped, pole->CurrentPattern()));

    // A stopped pole does not start again.
    pole->Start();
    EXPECT_FALSE(pole->IsRunning());
}

TEST(BarberPoleTest, RowsStayRotationsOfTheStripesInBothDirections) {
    for (int32 direction : {0, 1}) {
        SCOPED_TRACE(direction);
        TestWindow window;
        // A new pole for each direction, since a stopped one cannot be started again.
        auto* pole = new BarberPole(BRect(0, 0, 31, 7), "pole", B_FOLLOW_NONE, 0, direction);
        window->AddChild(pole);
        window->Show();
        pole->Start();
        ASSERT_TRUE(ProcessUntil([&] { return !SamePattern(kStart, pole->CurrentPattern()); }));
        window->Lock();
        // The pole is still running, so all the comparisons below use this one copy.
        pattern now = pole->CurrentPattern();
        window->Unlock();
        // Whatever the step, the rows are the starting rows turned round.
        bool matched = false;
        // Shift 0 is left out, as it would be the unmoved start. One row one way is shift 1 and
        // one row the other way is shift 7, so the same loop serves both directions.
        for (int shift = 1; shift < 8 && !matched; ++shift) {
            bool all = true;
            for (int row = 0; row < 8; ++row) {
                // With shift 3, row 0 must be the start's row 3 and row 7 its row (7 + 3) % 8 = 2.
                all = all && now.data[row] == kStart.data[(row + shift) % 8];
            }
            matched = all;
        }
        EXPECT_TRUE(matched);
        window->Lock();
        pole->Stop();
        window->Unlock();
    }
}

TEST(BarberPoleTest, ARunningOrNeverStartedPoleCanBeDestroyed) {
    TestWindow window;
    auto* running = new BarberPole(BRect(0, 0, 31, 7), "running", B_FOLLOW_NONE, 0, 0);
    auto* idle = new BarberPole(BRect(0, 10, 31, 17), "idle", B_FOLLOW_NONE, 0, 0);
    window->AddChild(running);
    window->AddChild(idle);
    window->Show();
    running->Start();
    // Waits for a real step, so that the pole is destroyed in the middle of its run and not before
    // it got going.
    ASSERT_TRUE(ProcessUntil([&] { return !SamePattern(kStart, running->CurrentPattern()); }));
    window->Lock();
    // A removed view belongs to the caller again, so each pole is deleted by hand.
    window->RemoveChild(running);
    delete running;
    window->RemoveChild(idle);
    delete idle;
    window->Unlock();
    // A step still queued for the deleted pole would do its harm here, inside the test.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}
