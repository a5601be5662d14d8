// ColumnListView: columns laid out by their widths under a row of labels,
// easy rows that keep their full texts, the selection hook, clearing the
// list, and columns resized by dragging a label's edge.

#include <ColumnListView.h>
#include <ScrollBar.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "WidgetsTestSupport.h"

using namespace widgets_test;

namespace {

// Widths of the search results columns.
const float kWidths[] = {65, 80, 45, 70, 101, 40};

// Overrides the hook without calling the base, so a test reads from the counter how often the list
// reported a change of selection.
class CountingList : public ColumnListView {
public:
    using ColumnListView::ColumnListView;
    void SelectionChanged() override { ++changes; }
    int changes = 0;
};

// A row that remembers the cells it was asked to draw.
class ProbeRow : public CLVEasyItem {
public:
    // Notes the cell first and then lets the base class draw it as usual. The entries pile up over
    // repeated paints, so a test that counts them must cause exactly one paint.
    void DrawItemColumn(BView* owner, BRect rect, int32 column, bool complete) override {
        cells.push_back({column, rect});
        CLVEasyItem::DrawItemColumn(owner, rect, column, complete);
    }
    std::vector<std::pair<int32, BRect>> cells;
};

class ColumnListViewTest : public ::testing::Test {
protected:
    // The window is locked here and stays locked through the test body until TearDown. The closer
    // gets the window straight away, before the list is built.
    void SetUp() override {
        EnsureApplication();
        window = new RecordingWindow(BRect(50, 50, 549, 349));
        closer.window = window;
        window->Lock();
        // The constructor hands back the surrounding container through its second argument. It is
        // this container, not the list, that must be added to the window.
        list = new CountingList(BRect(10, 30, 409, 229), &container, "results", B_FOLLOW_ALL);
        for (float width : kWidths) {
            // The last argument, 20, is the minimum width that the resizing tests run into.
            list->AddColumn(new CLVColumn("label", width, 0xC02, 20));
        }
        window->AddChild(container);
        window->Show();
        Settle();
    }
    // Runs before the fixture's members are destroyed, so the lock is given back before the closer
    // goes.
    void TearDown() override { window->Unlock(); }

    RecordingWindow* window = nullptr;
    CountingList* list = nullptr;
    CLVContainerView* container = nullptr;
    WindowCloser closer{nullptr};
};

// Fills the columns from 0 upwards, one text each; columns beyond the given texts stay unset. The
// caller owns the row.
CLVEasyItem* Row(std::initializer_list<const char*> texts) {
    auto* row = new CLVEasyItem(0, false, false, 0);
    int column = 0;
    for (const char* text : texts) {
        row->SetColumnContent(column++, text);
    }
    return row;
}

// For rows that no smart pointer owns: each is taken out of the list before it is deleted. The
// cast picks removal by index, since a plain 0 can also be read as a null pointer.
void DeleteRows(ColumnListView* list) {
    while (list->CountItems() > 0) {
        delete list->RemoveItem(static_cast<int32>(0));
    }
}

} // namespace

TEST_F(ColumnListViewTest, ColumnsSitSideBySideUnderTheirLabels) {
    float left = 0;
    // The left edges are running sums of the widths: 0, 65, 145, 190, 260 and 361, which leaves
    // 401 as the full data width.
    for (int32 i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(list->ColumnLeft(i), left) << i;
        left += kWidths[i];
    }
    EXPECT_FLOAT_EQ(list->DataWidth(), left);
    EXPECT_EQ(list->ColumnAt(0)->Flags(),
              CLV_NOT_MOVABLE | CLV_TELL_ITEMS_WIDTH | CLV_HEADER_TRUNCATE);
    // The container wraps the list: labels above it, scroll bars beside it.
    EXPECT_EQ(list->Parent(), container);
    const BRect labels = container->Labels()->Frame();
    // BRect edges are inclusive, so the list begins on the pixel row right after the bottom one of
    // the labels.
    EXPECT_FLOAT_EQ(labels.bottom + 1, list->Frame().top);
    EXPECT_FLOAT_EQ(container->Frame().left, 10);
    ASSERT_NE(container->ScrollBar(B_VERTICAL), nullptr);
    ASSERT_NE(container->ScrollBar(B_HORIZONTAL), nullptr);
    EXPECT_EQ(container->ScrollBar(B_VERTICAL)->Target(), list);

    // A column never gets narrower than its minimum.
    list->ColumnAt(2)->SetWidth(5);
    // The 5 asked for is raised to 20, and the next column moves with it: column 3 now begins at
    // 165 instead of 190.
    EXPECT_FLOAT_EQ(list->ColumnAt(2)->Width(), 20);
    EXPECT_FLOAT_EQ(list->ColumnLeft(3), 65 + 80 + 20);
}

TEST_F(ColumnListViewTest, RowsKeepTheirFullTexts) {
    const std::string longMail = "someone.with.a.very.long.address@example.com";
    CLVEasyItem* row = Row({"12345", "nick", "First", "Last", longMail.c_str(), "  Yes"});
    CLVEasyItem* failure = new CLVEasyItem(0, false, false, 0);
    failure->SetEnabled(false);
    list->AddItem(row);
    list->AddItem(failure);
    EXPECT_EQ(list->CountItems(), 2);
    EXPECT_STREQ(row->GetColumnContentText(0), "12345");
    EXPECT_EQ(row->GetColumnContentText(4), longMail);
    // Six texts fill columns 0 to 5, so column 6 was never set and answers null, as does column 0
    // of the row without texts.
    EXPECT_EQ(row->GetColumnContentText(6), nullptr);
    EXPECT_EQ(failure->GetColumnContentText(0), nullptr);
    EXPECT_FALSE(failure->IsEnabled());

    // Only takes the rows out; they still belong to the test, which deletes them once the list no
    // longer points at them.
    list->RemoveItems(0, list->CountItems());
    EXPECT_EQ(list->CountItems(), 0);
    delete row;
    delete failure;
}

TEST_F(ColumnListViewTest, EachCellIsDrawnInItsColumn) {
    auto* row = new ProbeRow;
    row->SetColumnContent(0, "1");
    list->AddItem(row);
    // Paints at once, without waiting for events. This is the one paint of the new row, hence six
    // cells, even though only column 0 has a text.
    list->NativeWidget()->grab();
    ASSERT_EQ(row->cells.size(), 6u);
    for (const auto& [column, rect] : row->cells) {
        EXPECT_FLOAT_EQ(rect.left, list->ColumnLeft(column)) << column;
        // Width() is right minus left, one less than the pixels covered: a column 65 wide runs
        // from 0 to 64.
        EXPECT_FLOAT_EQ(rect.Width() + 1, kWidths[column]) << column;
        EXPECT_EQ(rect.top, list->ItemFrame(0).top);
    }
    DeleteRows(list);
}

TEST_F(ColumnListViewTest, SelectionHookAndPointLookup) {
    // These pointers free the rows when the test body ends, which is before TearDown, so the list
    // has to be emptied by then.
    std::unique_ptr<CLVEasyItem> first(Row({"1", "a"}));
    std::unique_ptr<CLVEasyItem> second(Row({"2", "b"}));
    list->AddItem(first.get());
    list->AddItem(second.get());
    EXPECT_EQ(list->IndexOf(BPoint(5, list->ItemFrame(1).top + 1)), 1);
    list->Select(1, false);
    EXPECT_EQ(list->CurrentSelection(0), 1);
    // The hook runs inside Select itself; no events are processed before the count is read.
    EXPECT_EQ(list->changes, 1);
    EXPECT_STREQ(
        static_cast<CLVEasyItem*>(list->ItemAt(list->CurrentSelection(0)))->GetColumnContentText(0),
        "2");
    list->RemoveItems(0, 2);
    EXPECT_EQ(list->CurrentSelection(0), -1);
    EXPECT_EQ(list->changes, 2) << "clearing the list clears the selection";
}

TEST_F(ColumnListViewTest, LabelsScrollWithTheRows) {
    // The columns now take 401 - 101 + 300 = 600 in a list created 400 wide, which leaves room to
    // scroll by 40.
    list->ColumnAt(4)->SetWidth(300); // wider than the list
    list->ScrollTo(BPoint(40, 0));
    EXPECT_FLOAT_EQ(list->Bounds().left, 40);
    // The labels are a view of their own, so they stay above their columns only if they are
    // scrolled along with the list.
    EXPECT_FLOAT_EQ(container->Labels()->Bounds().left, 40);
}

TEST_F(ColumnListViewTest, DraggingALabelEdgeResizesTheColumn) {
    QWidget* labels = container->Labels()->NativeWidget();
    ASSERT_NE(labels, nullptr);
    // The border between columns 0 and 1, at x = 65; a press here takes hold of column 0.
    const int edge = static_cast<int>(kWidths[0]);
    // Sends one mouse event directly to the labels. As Qt expects, a move names no button of its
    // own, and the buttons argument is the state after the event, so a release passes none.
    auto send = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(x, 5), labels->mapToGlobal(QPointF(x, 5)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(labels, &event);
    };
    send(QEvent::MouseButtonPress, edge, Qt::LeftButton);
    send(QEvent::MouseMove, edge + 30, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, edge + 30, Qt::NoButton);
    Settle();
    EXPECT_FLOAT_EQ(list->ColumnAt(0)->Width(), kWidths[0] + 30);

    send(QEvent::MouseButtonPress, edge + 30, Qt::LeftButton);
    // Starting from the new edge at 95, this drag would leave a width of 2, far below the minimum.
    send(QEvent::MouseMove, 2, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, 2, Qt::NoButton);
    Settle();
    EXPECT_FLOAT_EQ(list->ColumnAt(0)->Width(), 20) << "held at the minimum width";
}

// Rows stay in arrival order until a sortable label is clicked; then they
// follow that column (numbers by value, words without regard to case, equal
// rows in arrival order), a second click turns the order round, later rows
// join at their place and the selected row stays selected.
TEST_F(ColumnListViewTest, ClickingASortableLabelSortsTheRows) {
    CLVContainerView* box = nullptr;
    auto* sorted = new CountingList(BRect(10, 250, 409, 289), &box, "sorted", B_FOLLOW_ALL);
    // Only the first two columns can be sorted by. They span 0 to 59 and 60 to 139, the fixed one
    // 140 to 219, so clicks at 20, 90 and 150 hit one column each.
    sorted->AddColumn(new CLVColumn("UIN", 60, 0xC02 | CLV_SORT_KEYABLE, 20));
    sorted->AddColumn(new CLVColumn("Nick", 80, 0xC02 | CLV_SORT_KEYABLE, 20));
    sorted->AddColumn(new CLVColumn("Fixed", 80, 0xC02, 20));
    window->AddChild(box);
    std::vector<std::unique_ptr<CLVEasyItem>> rows;
    // Two rows share the number 9, so the order of equal rows can be checked.
    for (auto [uin, nick] :
         {std::pair{"100", "bob"}, {"9", "Carl"}, {"10", "alice"}, {"9", "Al"}}) {
        rows.emplace_back(Row({uin, nick, "x"}));
        sorted->AddItem(rows.back().get());
    }
    // Reads one column from top to bottom in the list's present order. Each row must have a text
    // there, as a std::string cannot be made from null.
    auto column = [&](int index) {
        std::vector<std::string> texts;
        for (int32 i = 0; i < sorted->CountItems(); ++i) {
            texts.push_back(
                static_cast<CLVEasyItem*>(sorted->ItemAt(i))->GetColumnContentText(index));
        }
        return texts;
    };
    QWidget* labels = box->Labels()->NativeWidget();
    // A press and release at the same spot, away from the column borders, so that it counts as a
    // click and not as a resize.
    auto clickLabel = [&](int x) {
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(
                type, QPointF(x, 5), labels->mapToGlobal(QPointF(x, 5)), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(labels, &event);
        }
        Settle();
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(column(1), (Texts{"bob", "Carl", "alice", "Al"}));
    // -1 means that no column has been chosen for sorting yet.
    EXPECT_EQ(sorted->SortKey(), -1);
    sorted->Select(0, false); // bob

    struct Step {
        int x;
        int key;
        Texts nicks;
    };
    // The steps build on each other: the second click reverses only because the first chose the
    // same column. Carl stays before Al both ways, so the reversed order is not simply the first
    // one read backwards.
    const Step steps[] = {
        {20, 0, {"Carl", "Al", "alice", "bob"}},  // 9, 9, 10, 100
        {20, 0, {"bob", "alice", "Carl", "Al"}},  // 100, 10, 9, 9
        {90, 1, {"Al", "alice", "bob", "Carl"}},  // by nickname, case aside
        {150, 1, {"Al", "alice", "bob", "Carl"}}, // not sortable: nothing changes
    };
    for (const Step& step : steps) {
        clickLabel(step.x);
        EXPECT_EQ(sorted->SortKey(), step.key) << step.x;
        EXPECT_EQ(column(1), step.nicks) << step.x;
        // Stops the test before -1 could be used as a row index below.
        ASSERT_GE(sorted->CurrentSelection(0), 0);
        EXPECT_STREQ(static_cast<CLVEasyItem*>(sorted->ItemAt(sorted->CurrentSelection(0)))
                         ->GetColumnContentText(1),
                     "bob");
    }
    rows.emplace_back(Row({"50", "Bea", "x"}));
    sorted->AddItem(rows.back().get());
    // The list is still sorted by nickname, so Bea lands between alice and bob; her number, 50,
    // plays no part.
    EXPECT_EQ(column(1), (Texts{"Al", "alice", "Bea", "bob", "Carl"}));
    // The rows are freed at the end of this body while the window still exists, so the list must
    // let go of them first.
    sorted->MakeEmpty();
}

TEST(TruncateToWidth, CutsBetweenCharactersAndMarksTheCut) {
    EnsureApplication();
    const BFont& font = *be_plain_font;
    EXPECT_EQ(TruncateToWidth("short", font, 500), "short");
    // Seven letters of two bytes each in UTF-8. The loop expects a cut each time, so they must be
    // wider than 40 in the plain font.
    const std::string accented = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    for (float width : {20.0f, 30.0f, 40.0f}) {
        SCOPED_TRACE(width);
        const std::string cut = TruncateToWidth(accented, font, width);
        EXPECT_LE(font.StringWidth(cut.c_str()), width);
        // With fewer than three bytes, size() - 3 below would wrap round to a huge number.
        ASSERT_GE(cut.size(), 3u);
        // The mark is the ellipsis character, three bytes in UTF-8, and its width counts towards
        // the limit checked above.
        EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
        EXPECT_EQ((cut.size() - 3) % 2, 0u) << "only whole two-byte letters are kept";
    }
    // Not even the mark fits into a width of 0, so nothing is left.
    EXPECT_EQ(TruncateToWidth(accented, font, 0), "");
}
