// A Draw that changes the view's font (bold names, then plain text) or a list
// item that does so must paint once per update, not schedule another paint.
#include <ListItem.h>
#include <ListView.h>
#include <View.h>
#include <Window.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Counts draws of both classes below. It is not reset between tests, so DrawsWhileIdle works with
// differences.
std::atomic<int> gDraws{0};

// Draw switches to bold and ends in plain, so the next Draw finds plain again and every paint
// really changes the font twice.
class FontChangingView : public BView {
public:
    explicit FontChangingView(BRect frame) : BView(frame, "fonts", B_FOLLOW_ALL, B_WILL_DRAW) {}
    void Draw(BRect) override {
        ++gDraws;
        BFont bold(be_bold_font);
        SetFont(&bold);
        MovePenTo(4, 14);
        DrawString("Status:");
        SetFont(be_plain_font);
        DrawString(" Available");
    }
};

// The font belongs to the owner, which all items share, so each item puts back the one it found.
// Every row thus changes the list's font twice per paint.
class FontChangingItem : public BStringItem {
public:
    explicit FontChangingItem(const char* text) : BStringItem(text) {}
    void DrawItem(BView* owner, BRect frame, bool complete) override {
        ++gDraws;
        BFont remembered;
        owner->GetFont(&remembered);
        BFont bold(remembered);
        bold.SetFace(B_BOLD_FACE);
        owner->SetFont(&bold);
        BStringItem::DrawItem(owner, frame, complete);
        owner->SetFont(&remembered);
    }
};

// Lets the event loop run for a while and returns how many draws happened.
int DrawsWhileIdle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    // Draws before this point do not count, which lets a first call absorb the paints caused by
    // showing the window.
    const int before = gDraws;
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return gDraws - before;
}

void CloseWindow(BWindow* window) {
    // Quit is called with the window locked, and the pointer must not be used afterwards. The
    // event pass then handles what closing left queued.
    if (window->Lock()) {
        window->Quit();
    }
    QCoreApplication::processEvents();
}

TEST(Painting, FontChangesInsideDrawDoNotRepaintForever) {
    auto* window = new BWindow(BRect(50, 50, 250, 120), "fonts", B_TITLED_WINDOW, 0);
    window->AddChild(new FontChangingView(window->Bounds()));
    window->Show();
    DrawsWhileIdle(300); // the first paints after showing
    ASSERT_GT(gDraws.load(), 0);
    // One late paint is tolerated; a view that repaints itself would draw many times in 400 ms.
    EXPECT_LE(DrawsWhileIdle(400), 1) << "the view kept scheduling paints of itself";
    CloseWindow(window);
}

TEST(Painting, ListItemsDrawingInTheirOwnFontDoNotRepaintForever) {
    auto* window = new BWindow(BRect(50, 50, 250, 200), "list", B_TITLED_WINDOW, 0);
    auto* list = new BListView(window->Bounds(), "list");
    for (const char* name : {"Online", "Alice", "Offline", "Bob"}) {
        list->AddItem(new FontChangingItem(name));
    }
    window->AddChild(list);
    window->Show();
    DrawsWhileIdle(300);
    ASSERT_GT(gDraws.load(), 0);
    // Four rows drawn once each make 4, so a single late repaint of the whole list still passes.
    EXPECT_LE(DrawsWhileIdle(400), 4) << "the list kept scheduling paints of itself";
    if (window->Lock()) {
        // Removes the first item until none is left, deleting each while the list still exists.
        // The cast selects removal by index, since a plain 0 could also mean a null item pointer.
        while (BListItem* item = list->RemoveItem(static_cast<int32>(0))) {
            delete item;
        }
        window->Unlock();
    }
    CloseWindow(window);
}

} // namespace
