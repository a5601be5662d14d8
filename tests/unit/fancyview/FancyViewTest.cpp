// The conversation view over a real text view in an offscreen window:
// statement text, the runs it shows, the link ranges it remembers, the
// switches that restyle it, scrolling, the hand cursor and opening links.

#include <FancyView.h>
#include <HTMLStuff.h>
#include <HTMLView.h>
#include <PlatformHooks.h>
#include <ScrollBar.h>
#include <ScrollView.h>
#include <Window.h>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

const rgb_color kBlack = {0, 0, 0, 255};
const rgb_color kRed = {255, 0, 0, 255};

// Alpha is left out, so colours that differ only in opacity count as equal.
bool SameColor(rgb_color a, rgb_color b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Lets Qt deliver what is queued. Several rounds are run because handling one event can post
// another, and the time limit keeps a steady stream of events from holding up the test.
void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// Holds a link range with its own copy of the address, so that whole vectors of links can be
// compared in one expectation.
struct Link {
    int32 offset;
    int32 length;
    std::string url;
    bool operator==(const Link&) const = default;
};

// Lets gtest print a Link when an expectation fails. It has to stay in the namespace of Link,
// where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const Link& link) {
    return out << "{" << link.offset << ", " << link.length << ", " << link.url << "}";
}

// Puts a real text view inside a scroll view and a shown window for each test. Tests fill the view
// with AddLine and read the result back through Text, Links, ColorAt and FontAt. Once added, the
// views belong to the window, so TearDown ends the window and deletes no view itself.
class FancyViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is made.
        zplatform::EnsureGuiApplication();
        window = new BWindow(BRect(50, 50, 449, 249), "fancy", B_TITLED_WINDOW, 0);
        // No test releases this lock: view calls need it, and Quit in TearDown expects the window
        // to be locked.
        window->Lock();
        view = new FancyTextView(BRect(0, 0, 380, 199), "text_view", nullptr, BRect(2, 2, 378, 197),
                                 B_FOLLOW_ALL, B_WILL_DRAW);
        view->MakeEditable(false);
        // Without this a text view draws everything in one font and colour, and the checks of
        // single runs would have nothing to look at.
        view->SetStylable(true);
        BFont font(be_plain_font);
        font.SetSize(12);
        // Plain 12-point black is the base that later tests compare against once links or markup
        // styles are switched off.
        view->SetBaseFontAndColor(font, kBlack, true);
        scroll = new BScrollView("scroll", view, B_FOLLOW_ALL, 0, false, true);
        window->AddChild(scroll);
        window->Show();
        Settle();
    }

    void TearDown() override {
        // A hook may hold references to locals of a test that has already returned, so it is
        // dropped before the last events are handled.
        zplatform::SetLaunchHook(nullptr);
        window->Quit();
        Settle();
    }

    // One statement as the chat window builds it: a bold coloured prefix, then
    // the parsed markup.
    void AddLine(const char* prefix, const char* markup) {
        view->ClearInsertStuff();
        if (prefix) {
            view->SetFontAttribute(B_BOLD_FACE, true);
            view->SetFontColor(kRed);
            view->InsertSomeText(prefix);
            view->InsertSomeText(": ");
            // Takes off the bold and the red before the markup is added. Without it the message
            // text would carry the style of the prefix.
            view->ResetFontToBase();
        }
        HTMLParser parser;
        parser.Parse(markup);
        GenList<zTextElement>* runs = parser.Styles();
        view->AddStyledText(parser.plainText, runs, true);
        // The run list belongs to the caller and is freed at once, even while statements are held,
        // so the view must not depend on it after AddStyledText returns.
        delete runs;
        view->AddStatement();
    }

    // Built from pointer and length. Offsets in these tests are byte offsets into this string, not
    // character counts.
    std::string Text() const { return std::string(view->Text(), view->TextLength()); }

    std::vector<Link> Links() const {
        // First and Next move a cursor inside the list, so the walk is done on a copy and the
        // view's own list stays untouched. A null address is turned into an empty string below,
        // because std::string cannot be built from null.
        GenList<linkInfo> copy = view->Links();
        std::vector<Link> out;
        linkInfo link;
        for (bool more = copy.First(link); more; more = copy.Next(link)) {
            out.push_back({link.offset, link.length, link.Url() ? link.Url() : ""});
        }
        return out;
    }

    rgb_color ColorAt(int32 offset) const {
        rgb_color color;
        view->GetFontAndColor(offset, nullptr, &color);
        return color;
    }

    BFont FontAt(int32 offset) const {
        BFont font;
        view->GetFontAndColor(offset, &font, nullptr);
        return font;
    }

    // Qt mouse input at the character at offset.
    void MouseAt(int32 offset, QEvent::Type type) {
        // Two pixels to the right and half a line down put the point inside the character and not
        // on its edge, where it could count as the neighbour or the line above.
        float height = 0;
        BPoint point = view->PointAt(offset, &height);
        QWidget* widget = view->NativeWidget();
        // If the native widget passes its focus to another widget, that one is sent the event, so
        // the position is mapped into its coordinates first.
        QWidget* target = widget->focusProxy() ? widget->focusProxy() : widget;
        const QPointF local(point.x + 2, point.y + height / 2);
        const QPointF mapped = target->mapFrom(widget, local.toPoint());
        // Qt wants the button that caused the event and then the buttons held after it. A move has
        // no causing button, and a release names the left button but reports none as held.
        QMouseEvent event(type, mapped, target->mapToGlobal(mapped),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        Settle();
    }

    void Click(int32 offset) {
        MouseAt(offset, QEvent::MouseButtonPress);
        MouseAt(offset, QEvent::MouseButtonRelease);
    }

    BWindow* window = nullptr;
    FancyTextView* view = nullptr;
    BScrollView* scroll = nullptr;
};

TEST_F(FancyViewTest, StatementsKeepTextAndLinkRanges) {
    struct Case {
        const char* name;
        const char* markup;
        std::string text;        // of the statement "Bob: " + markup
        // A link yields one range for each run it covers: a bold letter in the middle of a link to
        // u splits it into {5, 1} and {6, 1} with the same address.
        std::vector<Link> links; // absolute ranges
        int32 linkColoredAt;     // an offset drawn in the link colour, or -1
    };
    // Offsets include the five bytes of the prefix and its separator. In the multi-byte case two
    // accented letters, a t and a space add 2 + 1 + 2 + 1 = 6, so the link starts at 11, and its
    // single euro sign is 3 bytes long. In the CR LF case the pair becomes one line feed, so the
    // link starts at 7.
    const Case cases[] = {
        {"plain", "hello", "Bob: hello", {}, -1},
        {"closed link",
         "<a href=\"http://x.org\">site</a>",
         "Bob: site",
         {{5, 4, "http://x.org"}},
         5},
        // A link the markup never closes shows as a link but cannot be clicked.
        {"unclosed link", "<a href=x>x", "Bob: x", {}, 5},
        {"two links", "<a href=1>a</a> <a href=2>b</a>", "Bob: a b", {{5, 1, "1"}, {7, 1, "2"}}, 7},
        {"style change inside a link",
         "<a href=u>a<b>b</b></a>",
         "Bob: ab",
         {{5, 1, "u"}, {6, 1, "u"}},
         6},
        {"line break", "one<br>two", "Bob: one\ntwo", {}, -1},
        {"multi-byte text",
         "\xC3\xA9t\xC3\xA9 <a href=m>\xE2\x82\xAC</a>",
         "Bob: \xC3\xA9t\xC3\xA9 \xE2\x82\xAC",
         {{11, 3, "m"}},
         11},
        // Damaged text from the network is kept as U+FFFD (3 bytes): the
        // link range still covers what is drawn as the link.
        {"damaged byte before a link",
         "caf\xE9 <a href=u>here</a> x",
         "Bob: caf\xEF\xBF\xBD here x",
         {{12, 4, "u"}},
         12},
        {"CR LF before a link", "a\r\n<a href=u>b</a>", "Bob: a\nb", {{7, 1, "u"}}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty view, so that ranges count from 0 and no line feed is put
        // before the prefix.
        view->Clear();
        AddLine("Bob", c.markup);
        EXPECT_EQ(Text(), c.text);
        EXPECT_EQ(Links(), c.links);
        EXPECT_TRUE(SameColor(ColorAt(0), kRed));
        EXPECT_TRUE(FontAt(0).Face() & B_BOLD_FACE);
        // Offset 5 is the first byte of the message, where the bold of the prefix must have ended.
        EXPECT_FALSE(FontAt(5).Face() & B_BOLD_FACE);
        if (c.linkColoredAt >= 0) {
            EXPECT_TRUE(SameColor(ColorAt(c.linkColoredAt), kLinkColor));
        } else {
            EXPECT_TRUE(SameColor(ColorAt(5), kBlack));
        }
    }
}

TEST_F(FancyViewTest, LaterStatementsStartOnANewLineAndLinksCountFromTheWholeText) {
    AddLine("Ann", "first");
    EXPECT_EQ(Text(), "Ann: first");
    AddLine("Bob", "see <a href=\"http://b\">b</a>");
    EXPECT_EQ(Text(), "Ann: first\nBob: see b");
    // The first statement takes 10 bytes and the line feed one, so the second starts at 11. Its
    // prefix and the word before the link take 9 more, which puts the link at 20.
    EXPECT_EQ(Links(), (std::vector<Link>{{20, 1, "http://b"}}));
    // The second prefix is styled from its first byte, not from the newline.
    EXPECT_TRUE(SameColor(ColorAt(11), kRed));
    EXPECT_TRUE(SameColor(ColorAt(20), kLinkColor));

    view->Clear();
    EXPECT_TRUE(view->IsEmpty());
    EXPECT_TRUE(Links().empty());
    // After Clear the first statement has no leading newline again, even one
    // started without ClearInsertStuff.
    view->InsertSomeText("x");
    view->AddStatement();
    EXPECT_EQ(Text(), "x");
}

// A replay holds its statements and shows them in one insertion: the text,
// every run and every link range must come out as if shown one by one.
TEST_F(FancyViewTest, HeldStatementsShowAsIfAddedOneByOne) {
    // Everything visible about the view in one comparable value: text, links and the style of each
    // run.
    struct Shown {
        std::string text;
        std::vector<Link> links;
        std::vector<std::tuple<int32, uint16, float, int>> runs; // offset, face, size, rgb
        bool operator==(const Shown&) const = default;
    };
    // Mixes a plain statement, a link next to nested bold and size markup, a multi-byte link
    // without a prefix, and a coloured word, so that different kinds of run meet at the joins
    // between statements.
    auto fill = [this] {
        AddLine("Ann", "first");
        AddLine("Bob", "see <a href=\"http://b\">b</a> and <b><font size=5>big</font></b>");
        AddLine(nullptr, "\xC3\xA9t\xC3\xA9 <a href=m>\xE2\x82\xAC</a>");
        AddLine("Ann", "<font color=\"#00ff00\">green</font>");
    };
    auto shown = [this] {
        Shown out{Text(), Links(), {}};
        int32 length = 0;
        // The array is allocated for the caller and has to go back through FreeRunArray. The loop
        // condition also covers a null result.
        text_run_array* runs = view->RunArray(0, view->TextLength(), &length);
        for (int32 i = 0; runs && i < runs->count; ++i) {
            const text_run& run = runs->runs[i];
            out.runs.emplace_back(run.offset, run.font.Face(), run.font.Size(),
                                  run.color.red << 16 | run.color.green << 8 | run.color.blue);
        }
        BTextView::FreeRunArray(runs);
        return out;
    };
    fill();
    const Shown oneByOne = shown();

    view->Clear();
    view->HoldStatements();
    fill();
    EXPECT_EQ(view->TextLength(), 0) << "nothing shows while held";
    // Held statements count as content here although the text length is still 0, so a length of 0
    // does not prove that the view is empty.
    EXPECT_FALSE(view->IsEmpty());
    view->ReleaseStatements();
    EXPECT_EQ(shown(), oneByOne);
    // A statement after the release goes straight in, after the held ones.
    AddLine("Bob", "later");
    EXPECT_EQ(Text(), oneByOne.text + "\nBob: later");

    // Clearing drops what is held; a switch shows it first, so that the
    // restyling covers it.
    view->Clear();
    view->HoldStatements();
    AddLine("Bob", "dropped");
    view->Clear();
    AddLine("Bob", "<a href=u>kept</a>");
    view->SetShowLinks(false);
    EXPECT_EQ(Text(), "Bob: kept");
    EXPECT_TRUE(SameColor(ColorAt(5), kBlack));
    // The switch has already shown the statement, so the release must neither repeat it nor add a
    // line feed.
    view->ReleaseStatements();
    EXPECT_EQ(Text(), "Bob: kept");
}

TEST_F(FancyViewTest, FontAttributeRules) {
    struct Case {
        uint16 start;
        uint16 face;
        bool on;
        uint16 expected;
    };
    // Faces combine as bits: italic added to bold keeps both, and bold taken from both leaves
    // italic. When the last attribute goes, the result is B_REGULAR_FACE, which is a bit of its
    // own and not zero.
    const Case cases[] = {
        {B_REGULAR_FACE, B_BOLD_FACE, true, B_BOLD_FACE},
        {B_BOLD_FACE, B_ITALIC_FACE, true, B_BOLD_FACE | B_ITALIC_FACE},
        {B_BOLD_FACE, B_BOLD_FACE, false, B_REGULAR_FACE},
        {B_BOLD_FACE | B_ITALIC_FACE, B_BOLD_FACE, false, B_ITALIC_FACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        BFont font(be_plain_font);
        font.SetFace(c.start);
        view->SetBaseFontAndColor(font, kBlack, false);
        view->ClearInsertStuff();
        view->SetFontAttribute(c.face, c.on);
        view->InsertSomeText("x");
        view->AddStatement();
        // The view is not cleared between cases, so the character just added is found at the end
        // of the text.
        EXPECT_EQ(FontAt(view->TextLength() - 1).Face(), c.expected);
    }
}

TEST_F(FancyViewTest, SwitchesRestyleOnlyWhatTheyGovern) {
    AddLine("Bob", "<font color=\"#00ff00\" size=5>big</font> <a href=\"http://l\">link</a> end");
    // The shown text is "Bob: big link end", which puts the three words at 5, 9 and 14.
    const int32 big = 5;
    const int32 link = 9;
    const int32 end = 14;
    const float bigSize = FontAt(big).Size();
    // If the markup size came out as 12 points, the size checks below would pass without proving
    // anything.
    ASSERT_NE(bigSize, 12.0f);
    ASSERT_TRUE(SameColor(ColorAt(big), rgb_color{0, 255, 0, 255}));

    view->SetShowLinks(false);
    // This switch governs the colour of links alone: the green from the markup and the red of the
    // prefix must stay.
    EXPECT_TRUE(SameColor(ColorAt(link), kBlack));
    EXPECT_TRUE(SameColor(ColorAt(big), rgb_color{0, 255, 0, 255}));
    EXPECT_TRUE(SameColor(ColorAt(0), kRed));
    view->SetShowLinks(true);
    EXPECT_TRUE(SameColor(ColorAt(link), kLinkColor));
    EXPECT_TRUE(SameColor(ColorAt(end), kBlack));
    EXPECT_EQ(FontAt(big).Size(), bigSize);

    // Markup sizes and colours off: the base ones; the prefix keeps its red.
    view->SetShowFontColorSizes(false);
    EXPECT_EQ(FontAt(big).Size(), 12.0f);
    EXPECT_TRUE(SameColor(ColorAt(big), kBlack));
    EXPECT_TRUE(SameColor(ColorAt(0), kRed));
    EXPECT_TRUE(SameColor(ColorAt(link), kLinkColor));
    view->SetShowFontColorSizes(true);
    EXPECT_EQ(FontAt(big).Size(), bigSize);
    EXPECT_TRUE(SameColor(ColorAt(big), rgb_color{0, 255, 0, 255}));
}

TEST_F(FancyViewTest, RebuildingManyRunsInBatchesKeepsEveryRun) {
    // Enough statements for several batches of runs.
    for (int i = 0; i < 120; ++i) {
        // Both names have three letters, so each statement takes the same number of bytes and the
        // loop below can step by a fixed 9, with the bold x at 5 and the blue y at 7.
        AddLine(i % 2 ? "Ann" : "Bob", "<b>x</b> <font color=\"#0000ff\">y</font>");
    }
    const std::string before = Text();
    // Off and on again restyles the text twice. The second pass has to bring the blue back from
    // what the view remembers, as the first one has replaced it with the base colour.
    view->SetShowFontColorSizes(false);
    view->SetShowFontColorSizes(true);
    EXPECT_EQ(Text(), before);
    int32 offset = 0;
    for (int i = 0; i < 120; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(SameColor(ColorAt(offset), kRed));
        EXPECT_TRUE(FontAt(offset + 5).Face() & B_BOLD_FACE);
        EXPECT_TRUE(SameColor(ColorAt(offset + 7), rgb_color{0, 0, 255, 255}));
        offset += 9; // "Bob: x y\n"
    }
}

TEST_F(FancyViewTest, OverlongStatementIsCutOnACharacterBoundary) {
    // A message of 3-byte characters that passes the statement buffer.
    std::string euros;
    // 800 characters of 3 bytes make 2400 bytes, before the prefix is counted.
    for (int i = 0; i < 800; ++i) {
        euros += "\xE2\x82\xAC";
    }
    AddLine("Bob", euros.c_str());
    const std::string text = Text();
    EXPECT_LE(text.size(), static_cast<size_t>(FancyTextView::kStatementSize - 2));
    // Without the 5 bytes of the prefix only whole 3-byte characters may remain. A cut inside one
    // would leave a remainder of 1 or 2.
    EXPECT_EQ((text.size() - 5) % 3, 0u);
    EXPECT_EQ(text.substr(0, 5), "Bob: ");

    // A cut inside a link ends the link at the cut.
    view->Clear();
    std::string linked = "<a href=\"http://u\">" + euros + "</a>";
    AddLine("Bob", linked.c_str());
    const std::vector<Link> links = Links();
    ASSERT_EQ(links.size(), 1u);
    // The range must not reach past the text that was kept, or later restyling and hit tests would
    // work with offsets that do not exist.
    EXPECT_EQ(links[0].offset + links[0].length, view->TextLength());
}

TEST_F(FancyViewTest, FollowsNewTextOnlyFromTheBottom) {
    for (int i = 0; i < 60; ++i) {
        AddLine("Bob", "line");
    }
    Settle();
    BScrollBar* bar = scroll->ScrollBar(B_VERTICAL);
    float min = 0;
    float max = 0;
    bar->GetRange(&min, &max);
    // Makes sure the text is taller than the view. With nothing to scroll, the comparison with the
    // maximum would hold trivially.
    ASSERT_GT(max, 0.0f);
    EXPECT_EQ(bar->Value(), max);

    // A reader who has scrolled up must not be pulled down by a new statement, so the bar has to
    // stay at 0 below.
    view->ScrollTo(BPoint(0, 0));
    Settle();
    AddLine("Bob", "more");
    Settle();
    EXPECT_EQ(bar->Value(), 0.0f);

    view->ScrollToBottom();
    Settle();
    AddLine("Bob", "again");
    Settle();
    // The range has grown with the new lines, so the old maximum cannot be used again.
    bar->GetRange(&min, &max);
    EXPECT_EQ(bar->Value(), max);
}

// https opens like http (mended: the web of today is https).
TEST_F(FancyViewTest, OpenLaunchesOnlyWebAndMailTargets) {
    std::vector<std::pair<std::string, std::string>> launched;
    // Records the request in place of starting a program and reports success.
    zplatform::SetLaunchHook([&](const std::string& mime, const std::string& arg) {
        launched.emplace_back(mime, arg);
        return B_OK;
    });
    struct Case {
        const char* url;
        const char* mime; // null: nothing launched
    };
    // The scheme is matched without regard to case, but the address is passed on as written.
    // "http:/" lacks the second slash and launches nothing, like the ftp and file addresses.
    const Case cases[] = {
        {"http://example.org/", "text/html"}, {"HTTP://EXAMPLE.ORG", "text/html"},
        {"mailto:a@b.c", "text/x-email"},     {"MailTo:a@b.c", "text/x-email"},
        {"https://example.org", "text/html"}, {"ftp://example.org", nullptr},
        {"file:///etc/passwd", nullptr},      {"http:/", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        launched.clear();
        view->Open(c.url);
        if (c.mime) {
            ASSERT_EQ(launched.size(), 1u);
            EXPECT_EQ(launched[0].first, c.mime);
            EXPECT_EQ(launched[0].second, c.url);
        } else {
            EXPECT_TRUE(launched.empty());
        }
    }
}

TEST_F(FancyViewTest, WebLaunchFailureShowsTheAlert) {
    // Makes every launch fail, so that the two kinds of address can be told apart by how the
    // failure is shown.
    zplatform::SetLaunchHook([](const std::string&, const std::string&) { return B_ERROR; });
    view->Open("mailto:x@y"); // mail failures are silent
    Settle();
    EXPECT_EQ(QApplication::topLevelWidgets().size() > 0, true);
    // An alert is recognised as a visible top-level widget without a title. The window of the
    // fixture is titled and so does not count.
    auto alertsShowing = [] {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->windowTitle().isEmpty()) {
                ++count;
            }
        }
        return count;
    };
    // Comparing with the count before the call keeps other untitled widgets out of the result.
    const int before = alertsShowing();
    view->Open("http://nowhere");
    Settle();
    EXPECT_EQ(alertsShowing(), before + 1);
}

TEST_F(FancyViewTest, MouseOverAndClickOnLinks) {
    std::vector<std::string> launched;
    zplatform::SetLaunchHook([&](const std::string&, const std::string& arg) {
        launched.push_back(arg);
        return B_OK;
    });
    AddLine("Bob", "go <a href=\"http://one.example/\">there</a> now");
    // The prefix and the word before the link take 8 bytes; offset 1, used below, lies in the
    // prefix and so off the link.
    const int32 linkStart = 8;
    Settle();

    MouseAt(linkStart + 1, QEvent::MouseMove);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    MouseAt(1, QEvent::MouseMove);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Leaving the view over a link gives the normal cursor back.
    MouseAt(linkStart + 1, QEvent::MouseMove);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    // The point still lies over the link, so the exit code alone has to bring the normal cursor
    // back.
    view->MouseMoved(view->PointAt(linkStart + 1), B_EXITED_VIEW, nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    Click(linkStart + 1);
    // A press and a release together make one launch, not two.
    EXPECT_EQ(launched, (std::vector<std::string>{"http://one.example/"}));
    Click(1);
    EXPECT_EQ(launched.size(), 1u);

    // Links off: no hand, no launch.
    view->SetShowLinks(false);
    MouseAt(linkStart + 1, QEvent::MouseMove);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    Click(linkStart + 1);
    EXPECT_EQ(launched.size(), 1u);
}

// Gives the input view its own suite name while reusing the window of the fixture.
class HTMLViewTest : public FancyViewTest {};

TEST_F(HTMLViewTest, HandsOutExactlyWhatWasTyped) {
    HTMLView* input = new HTMLView(false, BRect(0, 0, 100, 40), "edit_view", BRect(2, 2, 98, 38),
                                   B_FOLLOW_NONE, B_WILL_DRAW);
    window->AddChild(input);
    struct Case {
        const char* typed;
    };
    // Markup must come back as typed and not parsed, line feeds and multi-byte characters
    // unchanged, and empty input as an empty string and not null.
    const Case cases[] = {{""}, {"<b>hi</b>"}, {"two\nlines"}, {"\xC3\xA9\xE2\x82\xAC"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        input->SetText(c.typed);
        char* copy = input->GetFormattedMessage();
        EXPECT_STREQ(copy, c.typed);
        // The caller owns the copy, which is an array and so needs the array form of delete.
        delete[] copy;
    }
}

} // namespace
