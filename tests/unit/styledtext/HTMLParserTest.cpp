/*
 * Checks how HTMLParser turns markup into plain text plus a list of style runs, and how
 * LinkPlainAddresses then adds links to that list. A run holds from its offset up to the next
 * run's offset or the end of the text. The parser's elements are copied into the local Run type
 * and then into strings, so that expected and actual lists can be compared and printed alike. A
 * table of markup cases covers the exact results, and random input covers the rules that hold for
 * whatever is typed.
 */
#include <HTMLStuff.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// What a test expects of one run. Size, colour and link are compared only
// when the run's flags say they are set.
struct Run {
    // The defaults describe a run with nothing set: no flags, size -1, a colour that isn't valid
    // and an empty link. The helpers below fill in one attribute and its flag.
    explicit Run(uint32 at, uint32 setFlags = 0, uint32 setStyle = 0, float setSize = -1,
                 zColor setColor = {}, std::string target = {})
        : offset(at), flags(setFlags), style(setStyle), size(setSize), color(setColor),
          link(std::move(target)) {}

    uint32 offset;
    uint32 flags;
    uint32 style;
    float size;
    zColor color;
    std::string link;
};

Run Plain(uint32 offset) {
    return Run{offset};
}
// The style is the whole mask, so bold and italic starting at the same place are one run with both
// bits.
Run Styled(uint32 offset, uint32 style) {
    return Run{offset, HAS_STYLE, style};
}
Run Sized(uint32 offset, float size) {
    return Run{offset, HAS_SIZE, 0, size};
}
// The last member of zColor marks the colour as valid.
Run Colored(uint32 offset, uint8 r, uint8 g, uint8 b) {
    return Run{offset, HAS_COLOR, 0, -1, zColor{r, g, b, true}};
}
Run Linked(uint32 offset, std::string target) {
    return Run{offset, HAS_LINK, 0, -1, {}, std::move(target)};
}

// Leaves out each value whose flag is clear, so leftovers in unused fields can't fail a
// comparison. The style has no such guard and has to match even without HAS_STYLE. Sizes print
// with six decimals: Sized(0, 38) ends in "size 38.000000}".
std::string Describe(const Run& run) {
    std::string text = "{at " + std::to_string(run.offset) + " flags " + std::to_string(run.flags) +
                       " style " + std::to_string(run.style);
    if (run.flags & HAS_SIZE) {
        text += " size " + std::to_string(run.size);
    }
    if (run.flags & HAS_COLOR) {
        text += " rgb " + std::to_string(run.color.red) + "," + std::to_string(run.color.green) +
                "," + std::to_string(run.color.blue);
    }
    if (run.flags & HAS_LINK) {
        text += " link '" + run.link + "'";
    }
    return text + "}";
}

// The link needs a step of its own because its text may only be taken when the link is valid;
// otherwise the run keeps the empty default.
Run FromElement(const zTextElement& element) {
    Run run{element.offset, element.flags, element.style, element.size, element.color};
    if (element.link.valid) {
        run.link = element.link.url;
    }
    return run;
}

// Comparing the lists of strings also catches a missing or additional run, and a failure prints
// the runs in readable form.
std::vector<std::string> Describe(const std::vector<Run>& runs) {
    std::vector<std::string> out;
    for (const Run& run : runs) {
        out.push_back(Describe(run));
    }
    return out;
}

struct ParseResult {
    std::string text;
    std::vector<Run> runs;
};

ParseResult ParseMarkup(const char* markup) {
    HTMLParser parser;
    parser.Parse(markup);
    // Styles() hands over a list that the caller must delete.
    std::unique_ptr<GenList<zTextElement>> styles(parser.Styles());
    // Copies the text out, since plainText is read through the parser and the parser ends with
    // this function.
    ParseResult result{std::string(parser.plainText, parser.plainLength), {}};
    zTextElement element;
    for (bool more = styles->First(element); more; more = styles->Next(element)) {
        result.runs.push_back(FromElement(element));
    }
    // Also fails if a zero byte lands inside the text, as strlen would stop there. It can't be an
    // ASSERT, because those return without a value and this function returns a result.
    EXPECT_EQ(strlen(parser.plainText), parser.plainLength) << "plain text stays terminated";
    return result;
}

struct ParseCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string markup;
    std::string text;
    // Offsets count bytes of the plain text, not of the markup: "ab<b>cd</b>ef" gives "abcdef"
    // with runs at 0, 2 and 4. A two-byte UTF-8 letter moves the next run by 2.
    std::vector<Run> runs;
};

// Found by GoogleTest through the argument's type; failures then name the case instead of dumping
// its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCases, GivesTextAndRuns) {
    const ParseCase& c = GetParam();
    // The markup goes in as a C string, so a case can't contain a zero byte.
    ParseResult result = ParseMarkup(c.markup.c_str());
    EXPECT_EQ(result.text, c.text) << "markup: " << c.markup;
    EXPECT_EQ(Describe(result.runs), Describe(c.runs)) << "markup: " << c.markup;
}

const Run kRed = Colored(0, 255, 0, 0);

// In nested_font the inner run starts at 4 with both colour and size; its closing tag at 7 brings
// back the colour alone, and the outer one ends that at 11. The last two cases mark the longest
// tag: "font size=3" is 11 characters, so 1023 - 11 blanks make 1023 between the angle brackets,
// which is still parsed, while 1100 blanks make 1111 and the whole tag stays as text.
INSTANTIATE_TEST_SUITE_P(
    Markup, ParseCases,
    ::testing::Values(
        ParseCase{"empty", "", "", {}},
        ParseCase{"plain", "hello there", "hello there", {Plain(0)}},
        ParseCase{"bold_alone", "<b>", "", {Styled(0, STYLE_BOLD)}},
        ParseCase{"bold_open_close", "<b></b>", "", {Plain(0)}},
        ParseCase{
            "bold_middle", "ab<b>cd</b>ef", "abcdef", {Plain(0), Styled(2, STYLE_BOLD), Plain(4)}},
        ParseCase{"no_empty_run", "<b><i>x", "x", {Styled(0, STYLE_BOLD | STYLE_ITALIC)}},
        ParseCase{"underline", "<u>x</u>y", "xy", {Styled(0, STYLE_UNDERLINE), Plain(1)}},
        ParseCase{"link_closed", "<a href=\"u\">u</a>", "u", {Linked(0, "u"), Plain(1)}},
        ParseCase{"link_to_end", "<a href=u>u", "u", {Linked(0, "u")}},
        ParseCase{"link_with_space", "<a href=\"x y\">z</a>", "z", {Linked(0, "x y"), Plain(1)}},
        ParseCase{"last_href_wins", "<a href=x href=y>", "", {Linked(0, "y")}},
        ParseCase{"a_without_href", "<a name=x>y</a>", "y", {Plain(0), Plain(1)}},
        ParseCase{"closing_a_without_link", "</a>x", "x", {Plain(0)}},
        ParseCase{"angles_as_text", "x < y > z", "x < y > z", {Plain(0)}},
        ParseCase{"unterminated_tag", "a<b", "a<b", {Plain(0)}},
        ParseCase{"stray_then_tag", "a<b<i>c", "a<bc", {Plain(0), Styled(3, STYLE_ITALIC)}},
        ParseCase{"empty_tag", "<>", "<>", {Plain(0)}},
        ParseCase{"blank_tag", "< >", "< >", {Plain(0)}},
        ParseCase{"lone_slash", "</>", "", {Plain(0)}},
        ParseCase{"ul_dropped", "<ul>", "", {Plain(0)}},
        ParseCase{"br", "a<br>b", "a\nb", {Plain(0)}},
        ParseCase{"closing_br", "a</br>b", "a\nb", {Plain(0)}},
        ParseCase{"dropped_tags", "<p>x<h1>y<sub>z<html><body><pre><sup><s>", "xyz", {Plain(0)}},
        ParseCase{"unknown_shown", "<hr><bold><q x>", "<hr><bold><q x>", {Plain(0)}},
        ParseCase{"shown_keeps_slash", "</ i>", "</ i>", {Plain(0)}},
        ParseCase{"bo_is_body", "<bo>x", "x", {Plain(0)}},
        ParseCase{"leading_blanks", "<  b>x", "x", {Styled(0, STYLE_BOLD)}},
        ParseCase{"bold_attributes_ignored", "<b class=x>y", "y", {Styled(0, STYLE_BOLD)}},
        // Mended: the four entities of reserved characters are decoded, and a
        // '<' that only looks like a tag of ours is text as typed.
        ParseCase{"entities_decoded",
                  "a &amp; b &lt;i&gt; &quot;q&quot; &nbsp; &amp",
                  "a & b <i> \"q\" &nbsp; &amp",
                  {Plain(0)}},
        ParseCase{"entity_after_tag", "<b>&lt;</b>x", "<x", {Styled(0, STYLE_BOLD), Plain(1)}},
        ParseCase{"b_with_words_is_text", "a<b and c>d", "a<b and c>d", {Plain(0)}},
        ParseCase{"i_and_u_with_words_are_text", "<i am> <u too>", "<i am> <u too>", {Plain(0)}},
        ParseCase{"closing_b_with_words_is_text", "x</b y>", "x</b y>", {Plain(0)}},
        ParseCase{"a_with_words_is_text", "<a and b>c", "<a and b>c", {Plain(0)}},
        ParseCase{"quoted_bold_attribute", "<b class=\"x y\">z", "z", {Styled(0, STYLE_BOLD)}},
        ParseCase{"href_entities",
                  "<a href=\"http://h/p?a=1&amp;b=2\">l</a>",
                  "l",
                  {Linked(0, "http://h/p?a=1&b=2"), Plain(1)}},
        ParseCase{"utf8_passes", "<b>\xC3\xA9</b>", "\xC3\xA9", {Styled(0, STYLE_BOLD), Plain(2)}},
        ParseCase{"size_9", "<font size=9>", "", {Sized(0, 38)}},
        ParseCase{"size_41_and_42", "<font size=41>a<font size=42>b", "ab", {Sized(0, 38)}},
        ParseCase{"size_0", "<font size=0>", "", {Plain(0)}},
        ParseCase{"size_signed", "<font size=+2>", "", {Sized(0, 10)}},
        ParseCase{"size_trailing", "<font size=\"5px\">", "", {Sized(0, 18)}},
        ParseCase{"size_huge", "<font size=99999999999999999999>", "", {Plain(0)}},
        ParseCase{"color_name", "<font color=red>", "", {Plain(0)}},
        ParseCase{"color_hex", "<font color=#FF8000>", "", {Colored(0, 255, 128, 0)}},
        ParseCase{"color_bad_hex", "<font color=#GG0000>", "", {Colored(0, 0, 0, 0)}},
        ParseCase{"color_short", "<font color=#FFF>", "", {Plain(0)}},
        ParseCase{"color_then_word", "<font color red size=3>", "", {Sized(0, 12)}},
        ParseCase{"trailing_name_lost", "<font size>", "", {Plain(0)}},
        ParseCase{"tab_value_stops", "<font color=\t#ff0000 size=5>x", "x", {Plain(0)}},
        ParseCase{"high_byte_value_stops", "<font size=\xC3\xA9 color=#ff0000>x", "x", {Plain(0)}},
        ParseCase{"empty_quoted_href", "<a href=\"\">x", "x", {Linked(0, "")}},
        ParseCase{
            "closing_font_empty_stack", "<font color=#ff0000>a</font>b", "ab", {kRed, Plain(1)}},
        ParseCase{"nested_font",
                  "<font color=#ff0000>red <font size=5>big</font> red</font> plain",
                  "red big red plain",
                  {kRed, Run{4, HAS_COLOR | HAS_SIZE, 0, 18, zColor{255, 0, 0, true}},
                   Colored(7, 255, 0, 0), Plain(11)}},
        ParseCase{"face_pushes_nothing",
                  "<font color=#ff0000>a<font face=x>b</font>c</font>d",
                  "abcd",
                  {kRed, Plain(2), Plain(3)}},
        ParseCase{"upper_case",
                  "<B>x</B><FONT SIZE=4>y</FONT><A HREF=z>w</A>",
                  "xyw",
                  {Styled(0, STYLE_BOLD), Sized(1, 14), Linked(2, "z"), Plain(3)}},
        ParseCase{"hex_case", "<font color=#Ff00aA>", "", {Colored(0, 255, 0, 170)}},
        ParseCase{"long_tag_as_text",
                  "<font size=3" + std::string(1100, ' ') + ">x",
                  "<font size=3" + std::string(1100, ' ') + ">x",
                  {Plain(0)}},
        ParseCase{"tag_at_limit_parsed",
                  "<font size=3" + std::string(1023 - 11, ' ') + ">x",
                  "x",
                  {Sized(0, 12)}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Unlike "<b></b>", which also leaves no text but still gives one plain run, null gives an empty
// list. The text must be an empty string and not null, so that callers can read it unchecked.
TEST(HTMLParser, AbsentInputGivesEmptyTextAndNoRuns) {
    HTMLParser parser;
    parser.Parse(nullptr);
    std::unique_ptr<GenList<zTextElement>> styles(parser.Styles());
    ASSERT_NE(parser.plainText, nullptr);
    EXPECT_STREQ(parser.plainText, "");
    EXPECT_EQ(styles->Count(), 0u);
}

TEST(HTMLParser, StylesHandsOutIndependentCopies) {
    HTMLParser parser;
    parser.Parse("<a href=x>y</a>z");
    std::unique_ptr<GenList<zTextElement>> first(parser.Styles());
    (*first)[0].link.SetLink("changed");
    // Taken after the change, so it would show "changed" if the first list shared its links with
    // the parser. The two runs are the link at 0 and the plain rest at 1.
    std::unique_ptr<GenList<zTextElement>> second(parser.Styles());
    ASSERT_EQ(second->Count(), 2u);
    EXPECT_EQ((*second)[0].link.url, "x");
}

// Random markup-like bytes: the text never grows past the input, and the runs
// start at 0 and stay in order inside the text.
TEST(HTMLParser, RandomInputKeepsRunsInsideTheText) {
    // The fixed seed and the plain use of % repeat the same inputs on each run, so a failure can
    // be reproduced.
    std::mt19937 random(20240607);
    const std::string alphabet = "<>/= \"#abfiusz0123456789\t\xC3\xA9";
    for (int round = 0; round < 2000; round++) {
        // Between 1 and 80 characters. It is never empty because empty markup gives no runs, which
        // the check below would reject.
        std::string markup(random() % 80 + 1, ' ');
        for (char& c : markup) {
            // About one character in four is an arbitrary byte from 1 to 255; zero is left out
            // because it would cut the C string short. The rest come from the alphabet, which
            // makes tags and attributes likely.
            c = (random() % 4 == 0) ? char(random() % 255 + 1)
                                    : alphabet[random() % alphabet.size()];
        }
        ParseResult result = ParseMarkup(markup.c_str());
        ASSERT_LE(result.text.size(), markup.size()) << markup;
        ASSERT_FALSE(result.runs.empty()) << markup;
        EXPECT_EQ(result.runs.front().offset, 0u) << markup;
        for (size_t i = 1; i < result.runs.size(); i++) {
            // Strictly less: two runs may not start at the same place, so a style change without
            // text in between has to alter the run already there.
            ASSERT_LT(result.runs[i - 1].offset, result.runs[i].offset) << markup;
        }
        // Equality is allowed, because a tag at the very end opens a run with no text: a
        // one-letter link that is closed leaves a plain run at 1.
        EXPECT_LE(result.runs.back().offset, result.text.size()) << markup;
    }
}

} // namespace

// Addresses in plain text become links; markup links, sentence punctuation
// and look-alikes stay as they are.
TEST(PlainAddresses, BecomeLinksOverExactlyTheirText) {
    struct Case {
        const char* markup;
        // The leading :: is needed because the test's base class has a member function called Run,
        // which would hide the struct inside the test body.
        std::vector<::Run> runs;
    } cases[] = {
        {"see http://host/p?a=1&b=2 now",
         {Plain(0), Linked(4, "http://host/p?a=1&b=2"), Plain(25)}},
        {"HTTPS://Example.org/x.", {Linked(0, "HTTPS://Example.org/x"), Plain(21)}},
        {"(www.example.org/wiki_(x))",
         {Plain(0), Linked(1, "http://www.example.org/wiki_(x)"), Plain(25)}},
        {"mail bob.smith+zabo@mail.example.com!",
         {Plain(0), Linked(5, "mailto:bob.smith+zabo@mail.example.com"), Plain(36)}},
        {"a <b>http://x.example/</b> b",
         {Plain(0), ::Run{2, HAS_STYLE | HAS_LINK, STYLE_BOLD, -1, {}, "http://x.example/"},
          Plain(19)}},
        {"<a href=\"http://t.example/\">www.other.example</a>",
         {Linked(0, "http://t.example/"), Plain(17)}},
        {"no: http:// www. a@b @x.org user@host", {Plain(0)}},
        {"xhttps://x.example", {Plain(0)}},
    };
    // The first address is 21 bytes long and starts at 4, so plain text resumes at 25. In the
    // third case the link covers bytes 1 to 25: the inner pair of parentheses belongs to it, the
    // outer one doesn't. An address inside bold text keeps its style beside the link.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        HTMLParser parser;
        parser.Parse(c.markup);
        std::unique_ptr<GenList<zTextElement>> styles(parser.Styles());
        // Changes the list in place and reads the parser's text, so the parser must still be alive
        // here.
        LinkPlainAddresses(parser.plainText, parser.plainLength, styles.get());
        std::vector<::Run> got;
        zTextElement element;
        for (bool more = styles->First(element); more; more = styles->Next(element)) {
            got.push_back(FromElement(element));
        }
        EXPECT_EQ(Describe(got), Describe(c.runs));
    }
}
