// BTextView: Be's byte offsets over multi-byte text, style runs, lines and
// points, the byte limit on what the user types or pastes, undo and the
// editing commands, and scrolling to the end.

#include <AppDefs.h>
#include <ScrollBar.h>
#include <ScrollView.h>
#include <TextView.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "WidgetsTestSupport.h"

using namespace widgets_test;

namespace {

// "a", e-acute (2 bytes), euro (3 bytes), an emoji (4 bytes), "b".
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
                           "b";

class TextViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        window = new RecordingWindow();
        closer.window = window;
        window->Lock();
        view = new BTextView(BRect(0, 0, 299, 199), "text", BRect(2, 2, 297, 197), B_FOLLOW_ALL,
                             B_WILL_DRAW);
        window->AddChild(view);
        window->Show();
        Settle();
    }
    void TearDown() override { window->Unlock(); }

    std::string Text() const { return std::string(view->Text(), view->TextLength()); }

    RecordingWindow* window = nullptr;
    BTextView* view = nullptr;
    WindowCloser closer{nullptr};
};

const rgb_color kBlack = {0, 0, 0, 255};
const rgb_color kRed = {255, 0, 0, 255};
const rgb_color kBlue = {0, 0, 255, 255};
const rgb_color kGreen = {0, 128, 0, 255};

text_run_array* Runs(std::initializer_list<std::pair<int32, rgb_color>> runs) {
    text_run_array* array = BTextView::AllocRunArray(static_cast<int32>(runs.size()));
    int32 i = 0;
    for (const auto& [offset, color] : runs) {
        array->runs[i].offset = offset;
        array->runs[i].font = *be_plain_font;
        array->runs[i].color = color;
        ++i;
    }
    return array;
}

rgb_color ColorAt(BTextView* view, int32 offset) {
    rgb_color color;
    view->GetFontAndColor(offset, nullptr, &color);
    return color;
}

} // namespace

TEST_F(TextViewTest, OffsetsCountUtf8Bytes) {
    view->SetText(kMixed.c_str());
    EXPECT_EQ(view->TextLength(), 11);
    EXPECT_EQ(Text(), kMixed);

    view->Select(1, 3);
    int32 start = -1;
    int32 end = -1;
    view->GetSelection(&start, &end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 3);

    struct Case {
        int32 offset;
        const char* inserted;
        const char* expected;
    };
    const Case cases[] = {
        {3, "X",
         "a\xC3\xA9X\xE2\x82\xAC\xF0\x9F\x98\x80"
         "b"},
        {10, "Y", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80Yb"},
        {11, "Z",
         "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
         "bZ"},
        // An offset inside a character lands at that character's start.
        {2, "W",
         "aW\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
         "b"},
        {-5, "V",
         "Va\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
         "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        view->SetText(kMixed.c_str());
        view->Insert(c.offset, c.inserted, static_cast<int32>(std::strlen(c.inserted)));
        EXPECT_EQ(Text(), c.expected);
        EXPECT_EQ(view->TextLength(), static_cast<int32>(std::strlen(c.expected)));
    }

    view->SetText(kMixed.c_str());
    view->Delete(3, 10);
    EXPECT_EQ(Text(), "a\xC3\xA9"
                      "b");
    char buffer[8];
    view->GetText(1, 2, buffer);
    EXPECT_STREQ(buffer, "\xC3\xA9");
    EXPECT_EQ(view->ByteAt(3), 'b');
}

TEST_F(TextViewTest, DamagedUtf8IsStoredAsReplacementCharacters) {
    const char damaged[] = "a\xFF"
                           "b\xE2\x82"; // a stray byte and a cut-off euro sign
    text_run_array* runs = Runs({{0, kRed}, {2, kBlue}});
    view->SetStylable(true);
    view->SetText(damaged, 5, runs);
    BTextView::FreeRunArray(runs);
    // Each bad sequence became U+FFFD (3 bytes); the runs still start at "b".
    EXPECT_EQ(Text(), "a\xEF\xBF\xBD"
                      "b\xEF\xBF\xBD");
    EXPECT_EQ(ColorAt(view, 0), kRed);
    EXPECT_EQ(ColorAt(view, 4), kBlue);
}

// Callers that keep offsets into their own text (the conversation view's
// links) learn from TextAsStored where each byte ends up in the view.
TEST_F(TextViewTest, TextAsStoredTellsWhatTheViewKeeps) {
    struct Case {
        const char* name;
        std::string text;
        std::string stored;
        int32 byteOfX; // where the "X" in text is
        int32 storedX; // and where it ends up
    };
    const Case cases[] = {
        {"ascii", "abX", "abX", 2, 2},
        {"damaged bytes", "a\xFF\xE2\x82X", "a\xEF\xBF\xBD\xEF\xBF\xBDX", 4, 7},
        {"CR LF and lone CR", "a\r\nb\rX", "a\nb\nX", 5, 4},
        {"line separator", "a\xE2\x80\xA8X", "a\nX", 4, 2},
        {"valid multi-byte", kMixed + "X", kMixed + "X", 11, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32> at;
        const std::string stored =
            zplatform::TextAsStored(c.text.data(), static_cast<int32>(c.text.size()), &at);
        EXPECT_EQ(stored, c.stored);
        ASSERT_EQ(at.size(), c.text.size() + 1);
        EXPECT_EQ(at[static_cast<size_t>(c.byteOfX)], c.storedX);
        EXPECT_EQ(at.back(), static_cast<int32>(stored.size()));
        view->SetText(c.text.data(), static_cast<int32>(c.text.size()));
        EXPECT_EQ(Text(), stored);
        EXPECT_EQ(view->ByteAt(c.storedX), 'X');
    }
}

TEST_F(TextViewTest, InsertedRunsStyleTheirBytes) {
    view->SetStylable(true);
    const std::string text = "\xC3\xA9t\xC3\xA9 hot"; // "été hot": runs at 0 and 5
    text_run_array* runs = Runs({{0, kRed}, {5, kBlue}});
    runs->runs[0].font.SetFace(B_BOLD_FACE);
    view->Insert(0, text.c_str(), static_cast<int32>(text.size()), runs);
    BTextView::FreeRunArray(runs);

    int32 length = 0;
    text_run_array* back = view->RunArray(0, view->TextLength(), &length);
    ASSERT_EQ(back->count, 2);
    EXPECT_EQ(back->runs[0].offset, 0);
    EXPECT_EQ(back->runs[0].color, kRed);
    EXPECT_EQ(back->runs[0].font.Face(), B_BOLD_FACE);
    EXPECT_EQ(back->runs[1].offset, 5);
    EXPECT_EQ(back->runs[1].color, kBlue);
    EXPECT_GT(length, 0);
    BTextView::FreeRunArray(back);

    // A second statement after the first, as the conversation view adds them.
    const std::string more = "\nnext";
    text_run_array* second = Runs({{0, kGreen}});
    view->Insert(view->TextLength(), more.c_str(), static_cast<int32>(more.size()), second);
    BTextView::FreeRunArray(second);
    EXPECT_EQ(ColorAt(view, 4), kRed);
    EXPECT_EQ(ColorAt(view, 6), kBlue);
    EXPECT_EQ(ColorAt(view, 12), kGreen);
}

TEST_F(TextViewTest, SetRunArrayRestylesARangeWithRelativeOffsets) {
    view->SetStylable(true);
    view->SetText("one two three");
    text_run_array* runs = Runs({{0, kRed}, {4, kBlue}});
    view->SetRunArray(4, 13, runs); // "two " red, "three" blue
    BTextView::FreeRunArray(runs);
    EXPECT_EQ(ColorAt(view, 0), kBlack);
    EXPECT_EQ(ColorAt(view, 4), kRed);
    EXPECT_EQ(ColorAt(view, 7), kRed);
    EXPECT_EQ(ColorAt(view, 8), kBlue);
    EXPECT_EQ(ColorAt(view, 12), kBlue);

    text_run_array* back = view->RunArray(4, 13);
    ASSERT_EQ(back->count, 2);
    EXPECT_EQ(back->runs[0].offset, 0);
    EXPECT_EQ(back->runs[1].offset, 4);
    BTextView::FreeRunArray(back);
}

TEST_F(TextViewTest, PlainViewShowsOneStyle) {
    view->SetText("plain text");
    text_run_array* runs = Runs({{0, kRed}, {3, kBlue}});
    view->Insert(0, "more ", 5, runs);
    BTextView::FreeRunArray(runs);
    EXPECT_EQ(ColorAt(view, 0), ColorAt(view, 12));
    view->SetFontAndColor(nullptr, B_FONT_ALL, &kGreen); // no selection: still all text
    EXPECT_EQ(ColorAt(view, 0), kGreen);
    EXPECT_EQ(ColorAt(view, 14), kGreen);
}

TEST_F(TextViewTest, FontAndColorOfTheNextInsertion) {
    view->SetStylable(true);
    view->SetText("old");
    view->Select(0, 0);
    view->SetFontAndColor(nullptr, B_FONT_ALL, &kBlue);
    EXPECT_EQ(ColorAt(view, 0), kBlack); // existing text untouched
    view->Insert(3, " new", 4);
    EXPECT_EQ(ColorAt(view, 4), kBlue);

    BFont big(be_plain_font);
    big.SetSize(20);
    view->Select(0, 3);
    view->SetFontAndColor(&big, B_FONT_SIZE);
    BFont font;
    rgb_color color;
    view->GetFontAndColor(1, &font, &color);
    EXPECT_FLOAT_EQ(font.Size(), 20);
    EXPECT_EQ(color, kBlack); // colour not in the mask
}

TEST_F(TextViewTest, LinesAndPointsAgreeWithOffsets) {
    const std::string text = "first\n\xC3\xA9t\xC3\xA9\nthird line";
    view->SetText(text.c_str());
    EXPECT_EQ(view->CountLines(), 3);
    EXPECT_EQ(view->OffsetAt(0), 0);
    EXPECT_EQ(view->OffsetAt(1), 6);
    EXPECT_EQ(view->OffsetAt(2), 12);
    EXPECT_EQ(view->OffsetAt(view->CountLines()), view->TextLength());
    EXPECT_EQ(view->LineAt(8), 1);
    EXPECT_EQ(view->LineAt(view->TextLength()), 2);

    for (int32 offset : {0, 3, 6, 8, 9, 11, 12, 17}) {
        SCOPED_TRACE(offset);
        float height = 0;
        const BPoint where = view->PointAt(offset, &height);
        EXPECT_GT(height, 0);
        EXPECT_EQ(view->OffsetAt(BPoint(where.x + 1, where.y + height / 2)), offset);
    }
    EXPECT_EQ(view->OffsetAt(BPoint(5, 190)), view->TextLength()); // below the text
}

TEST_F(TextViewTest, LongLinesWrapIntoDisplayLines) {
    std::string words;
    for (int i = 0; i < 40; ++i) {
        words += "word ";
    }
    view->SetText(words.c_str());
    EXPECT_GT(view->CountLines(), 1);
    EXPECT_GT(view->OffsetAt(1), 0);
    EXPECT_LT(view->OffsetAt(1), view->TextLength());
    view->SetWordWrap(false);
    Settle();
    EXPECT_EQ(view->CountLines(), 1);
}

// The chat input view allows 450 bytes: a two-byte letter that would make
// the 451st byte is refused, whether typed or pasted.
TEST_F(TextViewTest, MaxBytesRefusesTheByteBeyondTheLimit) {
    view->SetMaxBytes(450);
    view->MakeFocus(true);
    view->SetText(std::string(449, 'x').c_str());
    view->Select(449, 449);
    Settle();

    PressKey(view, Qt::Key_Eacute, QString::fromUtf8("\xC3\xA9"));
    EXPECT_EQ(view->TextLength(), 449) << "the 2-byte letter would make 451 bytes";
    PressKey(view, Qt::Key_A, "a");
    EXPECT_EQ(view->TextLength(), 450);
    PressKey(view, Qt::Key_B, "b");
    EXPECT_EQ(view->TextLength(), 450);

    // Replacing a selection frees its bytes first.
    view->Select(0, 2);
    PressKey(view, Qt::Key_Eacute, QString::fromUtf8("\xC3\xA9"));
    EXPECT_EQ(view->TextLength(), 450);
    EXPECT_EQ(std::string(view->Text(), 2), "\xC3\xA9");

    // A paste is cut at a character boundary to fit.
    view->SetText(std::string(446, 'x').c_str());
    view->Select(446, 446);
    QGuiApplication::clipboard()->setText(QString::fromUtf8("\xC3\xA9\xC3\xA9\xC3\xA9"));
    window->PostMessage(B_PASTE, view);
    Settle();
    EXPECT_EQ(view->TextLength(), 450);
    EXPECT_EQ(Text().substr(446), "\xC3\xA9\xC3\xA9");

    // Text set by the program is never cut.
    view->SetText(std::string(600, 'y').c_str());
    EXPECT_EQ(view->TextLength(), 600);
}

TEST_F(TextViewTest, EditingCommandsArriveAsMessages) {
    view->SetText("hello world");
    view->MakeFocus(true);
    window->PostMessage(B_SELECT_ALL, view);
    Settle();
    int32 start = -1;
    int32 end = -1;
    view->GetSelection(&start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 11);

    view->Select(6, 11);
    window->PostMessage(B_COPY, view);
    Settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "world");
    window->PostMessage(B_CUT, view);
    Settle();
    EXPECT_EQ(Text(), "hello ");
    window->PostMessage(B_PASTE, view);
    window->PostMessage(B_PASTE, view);
    Settle();
    EXPECT_EQ(Text(), "hello worldworld");

    view->MakeEditable(false);
    view->Select(0, 5);
    window->PostMessage(B_CUT, view);
    Settle();
    EXPECT_EQ(Text(), "hello worldworld") << "a read-only view does not cut";
}

TEST_F(TextViewTest, UndoTakesBackTypingButNotSetText) {
    view->SetDoesUndo(true);
    view->SetText("");
    view->MakeFocus(true);
    Settle();
    PressKey(view, Qt::Key_H, "h");
    PressKey(view, Qt::Key_I, "i");
    EXPECT_EQ(Text(), "hi");
    window->PostMessage(B_UNDO, view);
    Settle();
    EXPECT_EQ(Text(), "");

    view->SetText("loaded");
    window->PostMessage(B_UNDO, view);
    Settle();
    EXPECT_EQ(Text(), "loaded");
}

TEST_F(TextViewTest, ScrollingToTheEndReachesTheBottom) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "line " + std::to_string(i) + "\n";
    }
    view->SetText(text.c_str());
    Settle();
    auto* edit = qobject_cast<QTextEdit*>(view->NativeWidget());
    ASSERT_NE(edit, nullptr);
    QScrollBar* bar = edit->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    view->ScrollToOffset(view->OffsetAt(view->CountLines()));
    EXPECT_EQ(bar->value(), bar->maximum());

    view->ScrollToOffset(0);
    EXPECT_EQ(bar->value(), 0);
    // An offset in the middle comes into view.
    const int32 middle = view->OffsetAt(100);
    view->ScrollToOffset(middle);
    float height = 0;
    const BPoint where = view->PointAt(middle, &height);
    EXPECT_GE(where.y, 0);
    EXPECT_LE(where.y + height, view->Bounds().Height() + 1);
}

TEST(TextViewOutsideAWindow, KeepsTextAndStylesBeforeItIsShown) {
    EnsureApplication();
    BTextView view(BRect(0, 0, 99, 49), "loose", BRect(0, 0, 99, 49), B_FOLLOW_NONE, B_WILL_DRAW);
    view.SetStylable(true);
    text_run_array* runs = Runs({{0, kRed}, {2, kBlue}});
    view.SetText("abcd", runs);
    BTextView::FreeRunArray(runs);
    EXPECT_EQ(view.TextLength(), 4);
    EXPECT_EQ(ColorAt(&view, 3), kBlue);
    EXPECT_EQ(view.CountLines(), 1);
    view.ScrollToOffset(4); // nothing to scroll, nothing breaks
}

// A text view in a vertically scrolled scroll view, in a window that is
// locked and not shown yet; the window goes with it.
struct ScrolledText {
    explicit ScrolledText(float width) : window(new RecordingWindow()), closer{window} {
        window->Lock();
        view = new BTextView(BRect(0, 0, width, 199), "text", BRect(2, 2, width - 2, 197),
                             B_FOLLOW_ALL, B_WILL_DRAW);
        scroll = new BScrollView("scroll", view, B_FOLLOW_ALL, 0, false, true);
        window->AddChild(scroll);
    }
    ~ScrolledText() { window->Unlock(); }
    void Show() {
        window->Show();
        Settle();
    }
    BScrollBar* Bar() const { return scroll->ScrollBar(B_VERTICAL); }

    RecordingWindow* window;
    WindowCloser closer;
    BTextView* view = nullptr;
    BScrollView* scroll = nullptr;
};

std::string HundredLines() {
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += "line " + std::to_string(i) + "\n";
    }
    return text;
}

// A chat window fills its conversation before it is first shown: the text
// must wrap at the width it is shown with, in a scroll view's border too.
TEST(TextViewInAHiddenWindow, TextInsertedBeforeShowingWrapsAtTheShownWidth) {
    EnsureApplication();
    std::string words;
    for (int i = 0; i < 60; ++i) {
        words += "word" + std::to_string(i) + " ";
    }
    auto lines = [&words](bool fillBeforeShowing) {
        ScrolledText text(185);
        if (fillBeforeShowing) {
            text.view->Insert(words.c_str());
        }
        text.Show();
        if (!fillBeforeShowing) {
            text.view->Insert(words.c_str());
        }
        return std::pair{text.view->CountLines(), text.view->OffsetAt(1)};
    };
    const auto shownFirst = lines(false);
    EXPECT_GT(shownFirst.first, 3);
    EXPECT_EQ(lines(true), shownFirst);
}

// A window opened minimized by an incoming message replays its conversation
// and scrolls to the end before it is shown: showing it keeps that place.
TEST(TextViewInAHiddenWindow, KeepsItsScrollPlaceWhenShown) {
    EnsureApplication();
    ScrolledText text(285);
    text.view->Insert(HundredLines().c_str());
    text.view->Select(0, 0); // the caret stays at the start, away from the place shown
    text.view->ScrollToOffset(text.view->TextLength());
    text.Show();
    float low = 0;
    float high = 0;
    text.Bar()->GetRange(&low, &high);
    EXPECT_GT(high, 0);
    EXPECT_FLOAT_EQ(text.Bar()->Value(), high);
    EXPECT_GT(text.view->LineAt(BPoint(0, 5)), 80) << "the last lines are in view";
}

// The conversation view asks its scroll view's bar whether it is at the
// bottom: the bar must follow the text view's own scrolling, and move it.
TEST(TextViewInAScrollView, ScrollBarFollowsAndDrivesTheText) {
    EnsureApplication();
    ScrolledText scrolled(285);
    scrolled.Show();
    BTextView* view = scrolled.view;
    BScrollBar* bar = scrolled.Bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(view->ScrollBar(B_VERTICAL), bar);

    view->SetText(HundredLines().c_str());
    Settle();
    float low = 0;
    float high = 0;
    bar->GetRange(&low, &high);
    EXPECT_GT(high, 0);

    view->ScrollToOffset(view->TextLength());
    EXPECT_FLOAT_EQ(bar->Value(), high) << "at the bottom, as the bar tells it";

    bar->SetValue(0);
    Settle();
    EXPECT_EQ(view->LineAt(BPoint(0, 5)), 0) << "the bar scrolled the text to the top";
}

// The conversation view finds the link under a click with OffsetAt(where):
// the point a click arrives with must name the character drawn under it,
// also when the text is scrolled.
TEST(TextViewClicks, ArriveAtTheOffsetUnderThePointer) {
    EnsureApplication();
    class ClickedText : public BTextView {
    public:
        using BTextView::BTextView;
        void MouseDown(BPoint where) override {
            offsets.push_back(OffsetAt(where));
            BTextView::MouseDown(where);
        }
        std::vector<int32> offsets;
    };
    RecordingWindow* window = new RecordingWindow();
    WindowCloser closer{window};
    window->Lock();
    auto* view = new ClickedText(BRect(10, 10, 289, 109), "text", BRect(4, 3, 275, 96),
                                 B_FOLLOW_ALL, B_WILL_DRAW);
    window->AddChild(view);
    window->Show();
    std::string text;
    for (int i = 0; i < 60; ++i) {
        text += "\xC3\xA9t\xC3\xA9 line " + std::to_string(i) + "\n";
    }
    view->SetText(text.c_str());
    Settle();
    for (int32 line : {0, 2, 40}) {
        SCOPED_TRACE(line);
        const int32 offset = view->OffsetAt(line) + 2; // after the first letter
        view->ScrollToOffset(offset);
        Settle();
        float height = 0;
        const BPoint where = view->PointAt(offset, &height);
        view->offsets.clear();
        ClickAt(view,
                QPoint(static_cast<int>(where.x) + 1, static_cast<int>(where.y + height / 2)));
        ASSERT_EQ(view->offsets.size(), 1u);
        EXPECT_EQ(view->offsets[0], offset);
    }
    window->Unlock();
}

// A window that inserts a line break at the caret (Enter in a chat input)
// leaves the caret after it, ready for more typing.
TEST_F(TextViewTest, InsertAtTheCaretMovesTheCaretPastTheText) {
    view->SetText("a\xC3\xA9z");
    view->Select(3, 3);
    view->Insert("\n");
    EXPECT_EQ(Text(), "a\xC3\xA9\nz");
    int32 start = -1;
    int32 end = -1;
    view->GetSelection(&start, &end);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 4);
    view->Select(0, 1);
    view->Insert("xy");
    EXPECT_EQ(Text(), "xya\xC3\xA9\nz") << "inserted before the selection, which stays";
    view->GetSelection(&start, &end);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 3);
}

TEST(TextViewMoving, KeepsItsTextWhenLeavingAndRejoiningAWindow) {
    EnsureApplication();
    RecordingWindow* window = new RecordingWindow();
    WindowCloser closer{window};
    window->Lock();
    auto* view = new BTextView(BRect(0, 0, 199, 99), "text", BRect(0, 0, 199, 99), B_FOLLOW_ALL,
                               B_WILL_DRAW);
    view->SetStylable(true);
    text_run_array* runs = Runs({{0, kRed}, {3, kBlue}});
    view->SetText("red blue", runs);
    BTextView::FreeRunArray(runs);
    view->Select(4, 8);
    window->AddChild(view);
    window->Show();
    Settle();
    ASSERT_NE(view->NativeWidget(), nullptr);

    ASSERT_TRUE(view->RemoveSelf());
    Settle();
    view->Insert(view->TextLength(), "!", 1);
    EXPECT_EQ(std::string(view->Text()), "red blue!");
    window->AddChild(view);
    Settle();
    EXPECT_EQ(std::string(view->Text()), "red blue!");
    EXPECT_EQ(ColorAt(view, 5), kBlue);
    int32 start = -1;
    int32 end = -1;
    view->GetSelection(&start, &end);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 8);
    window->Unlock();
}
