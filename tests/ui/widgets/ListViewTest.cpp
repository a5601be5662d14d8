// BListView and BOutlineListView: rows placed by their heights, selection with
// its message, invocation by double-click and Enter, AddUnder ordering and
// collapsing, and the frames rows are drawn in.

#include <ListItem.h>
#include <ListView.h>
#include <OutlineListView.h>
#include <ScrollBar.h>
#include <ScrollView.h>

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WidgetsTestSupport.h"

using namespace widgets_test;

namespace {

// The two codes differ so that the tests can ask the window for each kind of message separately.
constexpr uint32 kInvoked = 'invk';
constexpr uint32 kSelected = 'slct';

// A row that remembers where it was last drawn.
class ProbeItem : public BStringItem {
public:
    explicit ProbeItem(const char* text) : BStringItem(text) {}
    // Keeps the frame of the latest draw and counts the draws, then lets the base class paint, so
    // the pixels can be checked too.
    void DrawItem(BView* owner, BRect frame, bool complete) override {
        drawnAt = frame;
        ++draws;
        BStringItem::DrawItem(owner, frame, complete);
    }
    BRect drawnAt;
    int draws = 0;
};

// Collects the "index" entries until the lookup fails. An empty result means that the message
// names no row, which is what a cleared selection sends.
std::vector<int32> Indexes(const BMessage& message) {
    std::vector<int32> found;
    int32 index = 0;
    for (int32 i = 0; message.FindInt32("index", i, &index) == B_OK; ++i) {
        found.push_back(index);
    }
    return found;
}

// One fixture serves both list classes, since the set-up and helpers use only calls that the two
// share.
template <typename List> class ListFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        window = new RecordingWindow();
        closer.window = window;
        window->Lock();
        list = new List(BRect(0, 0, 199, 199), "list", B_SINGLE_SELECTION_LIST, B_FOLLOW_ALL);
        // The list takes over both messages, so they are not deleted here. No target is set; the
        // tests look for the messages at the window.
        list->SetInvocationMessage(new BMessage(kInvoked));
        list->SetSelectionMessage(new BMessage(kSelected));
        window->AddChild(list);
        window->Show();
        Settle();
    }
    // The lock is given back first and the rows are freed last, because the list holds plain
    // pointers to them. Left to the members' own destructors, the rows would go first, as items is
    // declared last.
    void TearDown() override {
        window->Unlock();
        closer.~WindowCloser();
        closer.window = nullptr;
        items.clear();
    }

    // The fixture owns the row and the list only borrows it. The returned pointer stays good when
    // the vector grows, since only the unique_ptrs move, not the rows.
    ProbeItem* Add(const char* text) {
        items.push_back(std::make_unique<ProbeItem>(text));
        list->AddItem(items.back().get());
        return items.back().get();
    }
    // Creates a row without putting it in the list, for tests that place it themselves with
    // AddUnder.
    ProbeItem* Make(const char* text) {
        items.push_back(std::make_unique<ProbeItem>(text));
        return items.back().get();
    }
    // Turns a row's frame into a point in the widget by taking off the scroll offset: a row from
    // 20 to 39 in a list scrolled by 10 gives y = 19.
    QPoint CenterOf(int32 index) const {
        const BRect frame = list->ItemFrame(index);
        return QPoint(static_cast<int>(frame.left + 30),
                      static_cast<int>((frame.top + frame.bottom) / 2 - list->Bounds().top));
    }

    RecordingWindow* window = nullptr;
    List* list = nullptr;
    WindowCloser closer{nullptr};
    std::vector<std::unique_ptr<ProbeItem>> items; // outlive the list
};

using ListViewTest = ListFixture<BListView>;
using OutlineListViewTest = ListFixture<BOutlineListView>;

} // namespace

TEST_F(ListViewTest, RowsStackByHeightAndAreFoundByPoint) {
    for (const char* name : {"alpha", "beta", "gamma"}) {
        Add(name);
    }
    const float height = list->ItemAt(0)->Height();
    ASSERT_GT(height, 0);
    for (int32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const BRect frame = list->ItemFrame(i);
        EXPECT_FLOAT_EQ(frame.top, i * height);
        EXPECT_FLOAT_EQ(frame.Height() + 1, height);
        // Both edges belong to the row. With a height of 16, row 1 runs from 16 to 31 and row 2
        // begins at 32.
        EXPECT_EQ(list->IndexOf(BPoint(10, frame.top)), i);
        EXPECT_EQ(list->IndexOf(BPoint(10, frame.bottom)), i);
    }
    // Points below the last row or above the first find no row and give -1.
    EXPECT_EQ(list->IndexOf(BPoint(10, 3 * height + 1)), -1);
    EXPECT_EQ(list->IndexOf(BPoint(10, -1)), -1);
}

TEST_F(ListViewTest, SelectionSendsItsMessageWithIndex) {
    Add("one");
    Add("two");
    Add("three");
    list->Select(1);
    // Gives the message time to reach the window before it is looked for.
    Settle();
    std::vector<BMessage> sent = window->Received(kSelected);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Indexes(sent[0]), std::vector<int32>{1});
    EXPECT_EQ(list->CurrentSelection(0), 1);
    // The argument counts through the selected rows, so asking for a second one gives -1 when only
    // one is selected.
    EXPECT_EQ(list->CurrentSelection(1), -1);

    // Selecting the same row again changes nothing and says nothing.
    list->Select(1);
    // Needed although nothing should come: without it, an unwanted message might still be on its
    // way and go unnoticed.
    Settle();
    EXPECT_EQ(window->Received(kSelected).size(), 1u);

    // Single selection: a new row replaces the old.
    list->Select(2, true);
    // The true asks to extend the selection, but a single selection list still drops row 1.
    EXPECT_FALSE(list->IsItemSelected(1));
    EXPECT_TRUE(list->IsItemSelected(2));

    list->DeselectAll();
    Settle();
    sent = window->Received(kSelected);
    // One message each for selecting row 1, selecting row 2 and deselecting; the repeated
    // Select(1) added none.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(Indexes(sent.back()).empty());

    // Removing the selected row ends the selection.
    list->Select(0);
    list->RemoveItem(static_cast<int32>(0));
    EXPECT_EQ(list->CurrentSelection(), -1);
    EXPECT_EQ(list->CountItems(), 2);
}

TEST_F(ListViewTest, InvokedByDoubleClickAndEnter) {
    Add("one");
    Add("two");
    ClickAt(list, CenterOf(1));
    EXPECT_EQ(list->CurrentSelection(), 1);
    EXPECT_TRUE(window->Received(kInvoked).empty()) << "a single click only selects";

    ClickAt(list, CenterOf(1), true);
    std::vector<BMessage> invoked = window->Received(kInvoked);
    // The double-click gives exactly one invocation, not one for each of its clicks.
    ASSERT_EQ(invoked.size(), 1u);
    EXPECT_EQ(Indexes(invoked[0]), std::vector<int32>{1});
    void* source = nullptr;
    EXPECT_EQ(invoked[0].FindPointer("source", &source), B_OK);
    EXPECT_EQ(source, list);

    // The list takes keys only with the focus. Row 0 is selected so that Enter reports another
    // index than the double-click did.
    list->MakeFocus(true);
    list->Select(0);
    PressKey(list, Qt::Key_Return, "\r");
    invoked = window->Received(kInvoked);
    // Received still holds the earlier message, so the one sent by Enter is the second.
    ASSERT_EQ(invoked.size(), 2u);
    EXPECT_EQ(Indexes(invoked[1]), std::vector<int32>{0});

    PressKey(list, Qt::Key_Down, "");
    EXPECT_EQ(list->CurrentSelection(), 1);
    PressKey(list, Qt::Key_Up, "");
    EXPECT_EQ(list->CurrentSelection(), 0);
}

TEST_F(ListViewTest, DrawsEveryRowInItsFrame) {
    ProbeItem* first = Add("first");
    ProbeItem* second = Add("second");
    list->Select(1);
    // Paints the list at once and returns the picture, so the frames noted by the rows and the
    // pixels come from the same state.
    const QImage image = list->NativeWidget()->grab().toImage();
    EXPECT_GT(first->draws, 0);
    EXPECT_EQ(first->drawnAt, list->ItemFrame(0));
    EXPECT_EQ(second->drawnAt, list->ItemFrame(1));
    // The selected row is filled, the other shows the view colour.
    const int y0 = static_cast<int>(list->ItemFrame(0).top) + 1;
    const int y1 = static_cast<int>(list->ItemFrame(1).top) + 1;
    // The list is 200 wide, so x = 190 lies well to the right of these short texts and shows only
    // the row's background.
    EXPECT_EQ(image.pixelColor(190, y0), QColor(255, 255, 255));
    EXPECT_NE(image.pixelColor(190, y1), QColor(255, 255, 255));
}

TEST_F(ListViewTest, MakeEmptyKeepsTheItems) {
    ProbeItem* item = Add("kept");
    list->MakeEmpty();
    EXPECT_EQ(list->CountItems(), 0);
    EXPECT_EQ(item->Text(), std::string("kept")); // still alive, owned by the caller
    // The same object can go back in once the list has let go of it; only a second entry at the
    // same time is refused.
    EXPECT_TRUE(list->AddItem(item));
    EXPECT_FALSE(list->AddItem(item)) << "an item is in a list once";
}

// A row added under a group goes directly below it, so the last one added
// is first in its group.
TEST_F(OutlineListViewTest, AddUnderPutsItemsFirstInTheirGroup) {
    // Add puts the two groups at the top level, while the contacts are only made and wait for
    // AddUnder.
    ProbeItem* online = Add("Online");
    ProbeItem* offline = Add("Offline");
    ProbeItem* ann = Make("ann");
    ProbeItem* bob = Make("bob");
    ProbeItem* cid = Make("cid");
    ASSERT_TRUE(list->AddUnder(ann, online));
    ASSERT_TRUE(list->AddUnder(bob, online));
    ASSERT_TRUE(list->AddUnder(cid, offline));

    const std::vector<BListItem*> expected = {online, bob, ann, offline, cid};
    ASSERT_EQ(list->FullListCountItems(), 5);
    for (int32 i = 0; i < 5; ++i) {
        EXPECT_EQ(list->FullListItemAt(i), expected[static_cast<size_t>(i)]) << i;
        // With no group collapsed, the visible list and the full list agree row by row.
        EXPECT_EQ(list->ItemAt(i), expected[static_cast<size_t>(i)]) << i;
    }
    EXPECT_EQ(ann->OutlineLevel(), 1u);
    EXPECT_EQ(list->Superitem(ann), online);
    EXPECT_EQ(list->Superitem(online), nullptr);
    // The true limits the count to direct children of the group.
    EXPECT_EQ(list->CountItemsUnder(online, true), 2);
    EXPECT_TRUE(online->HasSubitems());

    // Moving a contact between groups: remove it, add it under the other.
    list->RemoveItem(bob);
    list->AddUnder(bob, offline);
    // Without bob the list is online, ann, offline, cid; he goes in right below offline at 3 and
    // pushes cid to 4.
    EXPECT_EQ(list->FullListIndexOf(bob), 3);
    EXPECT_EQ(list->FullListIndexOf(cid), 4);
    // A parent that is not in the list is refused. Both rows still belong to the fixture.
    EXPECT_FALSE(list->AddUnder(Make("stray"), Make("not in the list")));
}

TEST_F(OutlineListViewTest, CollapsedGroupsHideTheirRows) {
    ProbeItem* group = Add("group");
    ProbeItem* member = Make("member");
    list->AddUnder(member, group);
    ProbeItem* after = Add("after");
    // Selects member, which stands between group and after.
    list->Select(1);
    list->Collapse(group);
    // CountItems and ItemAt see only the visible rows, while the FullList calls also count those
    // hidden in a collapsed group.
    EXPECT_EQ(list->CountItems(), 2);
    EXPECT_EQ(list->ItemAt(1), after);
    EXPECT_EQ(list->FullListCountItems(), 3);
    EXPECT_FALSE(member->IsSelected()) << "a hidden row is not selected";
    list->Expand(group);
    EXPECT_EQ(list->ItemAt(1), member);

    // Removing a group removes its rows too; MakeEmpty removes everything.
    list->RemoveItem(group);
    // Of the three rows, group and member are gone. They are only taken out, not freed, as the
    // fixture still owns them.
    EXPECT_EQ(list->FullListCountItems(), 1);
    EXPECT_EQ(list->FullListItemAt(0), after);
    list->MakeEmpty();
    EXPECT_EQ(list->FullListCountItems(), 0);
    EXPECT_EQ(list->CountItems(), 0);
}

// A burst of moves between two groups, as a sign-on brings: the rows end
// in the order one move at a time gives, the selected row stays selected,
// and the selection message goes out only when the selected row leaves.
TEST_F(OutlineListViewTest, ABurstOfMovesKeepsOrderAndSelection) {
    ProbeItem* online = Add("Online");
    ProbeItem* offline = Add("Offline");
    std::vector<ProbeItem*> contacts;
    for (int i = 0; i < 200; ++i) {
        contacts.push_back(Make(("contact " + std::to_string(i)).c_str()));
        // Each new contact goes to the top of the group, so they stand from 199 down to 0, and
        // contact i is at index 201 - i.
        list->AddUnder(contacts.back(), offline);
    }
    Settle();
    // An odd number, so the loop over even contacts never moves it. It starts at index 50.
    ProbeItem* chosen = contacts[151]; // stays offline
    list->Select(list->IndexOf(chosen));
    Settle();
    // Drops the message caused by the selection above, so the later checks count only what the
    // moves send.
    window->Forget();

    // Every even contact comes online, and then a few go offline again.
    std::vector<ProbeItem*> expectOnline;
    for (int i = 0; i < 200; i += 2) {
        list->RemoveItem(contacts[static_cast<size_t>(i)]);
        list->AddUnder(contacts[static_cast<size_t>(i)], online);
        // Inserting at the front mirrors AddUnder, so the expected order runs from 198 down to 0.
        expectOnline.insert(expectOnline.begin(), contacts[static_cast<size_t>(i)]);
    }
    for (int i : {10, 20, 30}) {
        list->RemoveItem(contacts[static_cast<size_t>(i)]);
        list->AddUnder(contacts[static_cast<size_t>(i)], offline);
        // Three of the 100 contacts leave again, so 97 remain online.
        std::erase(expectOnline, contacts[static_cast<size_t>(i)]);
    }
    ASSERT_EQ(list->CountItemsUnder(online, true), static_cast<int32>(expectOnline.size()));
    for (size_t i = 0; i < expectOnline.size(); ++i) {
        EXPECT_EQ(list->ItemUnderAt(online, true, static_cast<int32>(i)), expectOnline[i]) << i;
    }
    EXPECT_EQ(list->ItemUnderAt(offline, true, 0), contacts[30]) << "the last moved stands first";
    EXPECT_EQ(list->FullListCountItems(), 202);
    EXPECT_EQ(list->FullListIndexOf(online), 0);
    // Online at 0 and its 97 contacts come first, which puts offline at 98.
    EXPECT_EQ(list->FullListIndexOf(offline), static_cast<int32>(expectOnline.size()) + 1);
    EXPECT_TRUE(chosen->IsSelected());
    // The chosen row has slid from index 50 to 126: below offline at 98 come 30, 20, 10 and then
    // the odd contacts from 199 down. The selection must follow the row, not the old index.
    EXPECT_EQ(list->ItemAt(list->CurrentSelection(0)), chosen);
    // The row positions must also be up to date after the burst, before any events are processed.
    EXPECT_EQ(list->ItemFrame(list->IndexOf(chosen)).top,
              static_cast<float>(list->IndexOf(chosen)) * contacts[0]->Height());
    Settle();
    EXPECT_TRUE(window->Received(kSelected).empty()) << "the selection did not change";

    // The selected row moving out deselects it and says so once.
    list->RemoveItem(chosen);
    list->AddUnder(chosen, online);
    // Removing the row ends its selection, and putting it back under another group does not
    // restore it.
    EXPECT_EQ(list->CurrentSelection(0), -1);
    Settle();
    EXPECT_EQ(window->Received(kSelected).size(), 1u);
}

TEST_F(OutlineListViewTest, DeeperRowsAreDrawnIndented) {
    ProbeItem* group = Add("group");
    ProbeItem* member = Make("member");
    list->AddUnder(member, group);
    // The rows learn their frames only when drawn, so the list must be painted before they are
    // compared.
    list->NativeWidget()->grab();
    EXPECT_GT(member->drawnAt.left, group->drawnAt.left);
    // One level down moves the left edge by 10; the right edge stays at the list's own.
    EXPECT_FLOAT_EQ(member->drawnAt.left - group->drawnAt.left, 10);
    EXPECT_FLOAT_EQ(member->drawnAt.right, list->Bounds().right);
}

TEST(ListViewInAScrollView, RangeCoversTheRowsAndSelectionScrollsIntoView) {
    EnsureApplication();
    RecordingWindow* window = new RecordingWindow();
    // Declared before the rows, so it is destroyed after them; the list must therefore be emptied
    // before the end of the test.
    WindowCloser closer{window};
    window->Lock();
    auto* list = new BListView(BRect(0, 0, 185, 99), "list", B_SINGLE_SELECTION_LIST, B_FOLLOW_ALL);
    // The scroll view takes the list in, so only the scroll view is added to the window. The last
    // two arguments ask for a vertical bar and no horizontal one.
    auto* scroll = new BScrollView("scroll", list, B_FOLLOW_ALL, 0, false, true);
    window->AddChild(scroll);
    window->Show();
    std::vector<std::unique_ptr<BStringItem>> rows;
    for (int i = 0; i < 40; ++i) {
        rows.push_back(std::make_unique<BStringItem>(("row " + std::to_string(i)).c_str()));
        list->AddItem(rows.back().get());
    }
    Settle();
    BScrollBar* bar = scroll->ScrollBar(B_VERTICAL);
    float low = 0;
    float high = 0;
    bar->GetRange(&low, &high);
    const float data = list->ItemFrame(39).bottom + 1;
    // The top of the range is the data height less the visible height. With 40 rows of 16 in a
    // view 100 high that would be 640 - 100 = 540, where the last row just touches the bottom.
    EXPECT_FLOAT_EQ(high, data - (list->Bounds().Height() + 1));

    list->Select(30);
    list->ScrollToSelection();
    Settle();
    const BRect row = list->ItemFrame(30);
    EXPECT_GE(row.top, list->Bounds().top);
    EXPECT_LE(row.bottom, list->Bounds().bottom);
    // The bar must follow when the list is scrolled by code and not by the bar itself.
    EXPECT_FLOAT_EQ(bar->Value(), list->Bounds().top);
    // A click lands on the row drawn under it, scrolled or not.
    EXPECT_EQ(list->IndexOf(BPoint(10, row.top + 1)), 30);
    list->MakeEmpty();
    window->Unlock();
}
