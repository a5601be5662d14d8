#include "HTMLStuff.h"

#include <array>
#include <cassert>
#include <climits>
#include <cstring>

namespace {

// Character tests are plain ASCII: bytes of 128 and more are none of these.
// A table, as the tag loops test every byte.
enum : uint8 { kLetter = 1, kDigit = 2, kPrintableNonSpace = 4, kSpace = 8, kTagEnd = 16 };

constexpr auto kCharClasses = [] {
    std::array<uint8, 256> classes{};
    for (int c = 0; c < 256; c++) {
        uint8 bits = 0;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            bits |= kLetter;
        }
        if (c >= '0' && c <= '9') {
            bits |= kDigit;
        }
        if (c > 32 && c < 127) {
            bits |= kPrintableNonSpace;
        }
        if (c == ' ' || (c >= 9 && c <= 13)) {
            bits |= kSpace;
        }
        // What ends a tag's text: its '>', another '<' or the end of the input.
        if (c == '>' || c == '<' || c == 0) {
            bits |= kTagEnd;
        }
        classes[size_t(c)] = bits;
    }
    return classes;
}();

bool HasClass(char c, uint8 bits) {
    return (kCharClasses[static_cast<uint8>(c)] & bits) != 0;
}
bool IsLetter(char c) {
    return HasClass(c, kLetter);
}
bool IsDigit(char c) {
    return HasClass(c, kDigit);
}
bool IsLetterOrDigit(char c) {
    return HasClass(c, kLetter | kDigit);
}
bool IsPrintableNonSpace(char c) {
    return HasClass(c, kPrintableNonSpace);
}
bool IsSpace(char c) {
    return HasClass(c, kSpace);
}
char ToLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Inside a tag only the blank separates words.
size_t SkipBlanks(std::string_view text, size_t pos) {
    while (pos < text.size() && text[pos] == ' ') {
        pos++;
    }
    return pos;
}

// Leading white space and sign, then digits; trailing bytes are ignored and
// values beyond the int range are held at its ends.
long ParseDecimal(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && IsSpace(text[pos])) {
        pos++;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        pos++;
    }
    long value = 0;
    for (; pos < text.size() && IsDigit(text[pos]); pos++) {
        if (value < INT_MAX) {
            value = value * 10 + (text[pos] - '0');
        }
    }
    return negative ? -value : value;
}

// Markup font sizes 1 to 7 (and the larger ones up to 41) in points; 0 for a
// size that changes nothing.
float MarkupSizeToPoints(long size) {
    static const float kPoints[] = {8, 10, 12, 14, 18, 24};
    if (size >= 1 && size <= 6) {
        return kPoints[size - 1];
    }
    if (size >= 7 && size <= 41) {
        return 38;
    }
    return 0;
}

// The end of a tag's text: the next '>' or '<' from `from` on, or the
// input's terminating NUL. Most tags are a few letters, so those are looked
// at directly before a library search takes over.
const char* FindTagEnd(const char* from) {
    constexpr int kLookedAtDirectly = 6;
    for (int i = 0; i < kLookedAtDirectly; i++, from++) {
        if (HasClass(*from, kTagEnd)) {
            return from;
        }
    }
    return from + strcspn(from, "<>");
}

// "exactly x": the tag's letter alone, or followed by a blank.
bool IsSingleLetterWord(std::string_view word) {
    return word.size() == 1 || word[1] == ' ';
}

// One attribute of a tag's text from `pos` on (see GetTagAttribute); `pos`
// is left where the next one begins. A plain function of locals, so that the
// scanning stays in registers.
bool ReadTagAttribute(std::string_view text, size_t& pos, std::string_view& name,
                      std::string_view& value) {
    pos = SkipBlanks(text, pos);
    if (pos >= text.size() || !IsLetter(text[pos])) {
        return false;
    }
    const size_t nameStart = pos++;
    while (pos < text.size() && IsLetterOrDigit(text[pos])) {
        pos++;
    }
    name = text.substr(nameStart, pos - nameStart);

    while (pos < text.size() && text[pos] != '=' && !IsLetterOrDigit(text[pos])) {
        pos++;
    }
    if (pos >= text.size()) {
        return false;
    }
    if (text[pos] != '=') {
        // The next word is a new name: this one has no value.
        value = {};
        return true;
    }

    pos = SkipBlanks(text, pos + 1);
    if (pos >= text.size()) {
        return false;
    }
    if (text[pos] == '"') {
        const size_t valueStart = ++pos;
        const size_t closingQuote = text.find('"', valueStart);
        pos = closingQuote == std::string_view::npos ? text.size() : closingQuote;
        value = text.substr(valueStart, pos - valueStart);
        if (pos < text.size()) {
            pos++;
        }
        return true;
    }
    if (!IsPrintableNonSpace(text[pos])) {
        // A tab, control or non-ASCII byte opens the value: it is empty and
        // nothing more is read from this tag.
        value = {};
        pos = text.size();
        return true;
    }
    const size_t valueStart = pos;
    while (pos < text.size() && IsPrintableNonSpace(text[pos])) {
        pos++;
    }
    value = text.substr(valueStart, pos - valueStart);
    return true;
}

} // namespace

HTMLParser::~HTMLParser() {
    delete[] heapText;
}

void HTMLParser::Parse(const char* markup) {
    fontStack.Clear();
    current.Clear();
    committedOffset = 0;
    const size_t length = markup ? strlen(markup) : 0;
    delete[] heapText;
    heapText = nullptr;
    if (length + 1 > kInlineTextSize) {
        heapText = new char[length + 1];
        plainText = heapText;
    } else {
        plainText = inlineText;
    }
    plainText[0] = '\0';
    plainLength = 0;
    if (!markup) {
        return;
    }

    // The plain text's length is the parse position: every byte appended
    // moves it on.
    const char* const end = markup + length;
    const char* scan = markup;
    while (scan < end) {
        const char* tagOpen = static_cast<const char*>(memchr(scan, '<', size_t(end - scan)));
        if (!tagOpen) {
            HandleFinalTextChunk(std::string_view(scan, size_t(end - scan)));
            break;
        }
        if (tagOpen > scan) {
            HandleFinalTextChunk(std::string_view(scan, size_t(tagOpen - scan)));
        }
        const char* tagClose = FindTagEnd(tagOpen + 1);
        const std::string_view tagText(tagOpen + 1, size_t(tagClose - tagOpen - 1));
        if (tagClose < end && *tagClose == '>') {
            uint32 pos = plainLength;
            if (tagText.size() > kMaxTagLength) {
                ShowTagAsText(tagText, pos);
            } else {
                HandleHTMLTag(tagText, pos);
            }
            scan = tagClose + 1;
        } else {
            // A stray '<': it and what follows up to the next '<' (or the end)
            // stay as text.
            HandleFinalTextChunk(std::string_view(tagOpen, size_t(tagClose - tagOpen)));
            scan = tagClose;
        }
    }
    plainText[plainLength] = '\0';

    if (length > 0) {
        // The run in progress is always committed, even when it covers no
        // text: a link that runs to the end of the message ends there.
        current.offset = committedOffset;
        runs.Add(current);
    }
    fontStack.Clear();
}

GenList<zTextElement>* HTMLParser::Styles() const {
    return new GenList<zTextElement>(runs);
}

void HTMLParser::PreCommit(uint32 offset) {
    if (offset == committedOffset) {
        return;
    }
    current.offset = committedOffset;
    runs.Add(current);
    committedOffset = offset;
}

// A closing link tag: as PreCommit, then the link is cleared. The committed
// run takes the target over instead of a copy; `current` has no face to
// lose, and the link is cleared anyway.
void HTMLParser::EndLink(uint32 offset) {
    if (offset != committedOffset) {
        assert(!current.face && "no markup sets a face");
        current.offset = committedOffset;
        runs.Add(std::move(current));
        committedOffset = offset;
    }
    current.ClearLink();
}

// Parse() terminates the plain text once it is complete.
void HTMLParser::HandleFinalTextChunk(std::string_view text) {
    memcpy(plainText + plainLength, text.data(), text.size());
    plainLength += text.size();
}

void HTMLParser::ShowTagAsText(std::string_view tagText, uint32& offset) {
    HandleFinalTextChunk("<");
    HandleFinalTextChunk(tagText);
    HandleFinalTextChunk(">");
    offset += tagText.size() + 2;
}

void HTMLParser::AppendNewline(uint32& offset) {
    HandleFinalTextChunk("\n");
    offset += 1;
}

void HTMLParser::HandleHTMLTag(std::string_view tagText, uint32& offset) {
    size_t start = SkipBlanks(tagText, 0);
    if (start == tagText.size()) {
        ShowTagAsText(tagText, offset);
        return;
    }
    const bool closing = tagText[start] == '/';
    if (closing) {
        start++;
        if (start == tagText.size()) {
            return;
        }
    }
    const std::string_view word = tagText.substr(start);
    const bool single = IsSingleLetterWord(word);

    switch (ToLower(word[0])) {
    case 'b':
        if (single) {
            SetFontAttribute(STYLE_BOLD, !closing, offset);
        } else if (FirstWordMatch(word, "body")) {
            // dropped
        } else if (FirstWordMatch(word, "br")) {
            AppendNewline(offset);
        } else {
            ShowTagAsText(tagText, offset);
        }
        break;
    case 'i':
        if (single) {
            SetFontAttribute(STYLE_ITALIC, !closing, offset);
        } else {
            ShowTagAsText(tagText, offset);
        }
        break;
    case 'u':
        if (single) {
            SetFontAttribute(STYLE_UNDERLINE, !closing, offset);
        }
        break;
    case 'f':
        if (!FirstWordMatch(word, "font")) {
            ShowTagAsText(tagText, offset);
        } else if (closing) {
            HandleClosingFont(offset);
        } else {
            DoFontTagAttributes(word, offset);
        }
        break;
    case 'a':
        if (!FirstWordMatch(word, "a")) {
            ShowTagAsText(tagText, offset);
        } else if (closing) {
            EndLink(offset);
        } else {
            DoLinkAttributes(word, offset);
        }
        break;
    case 'h':
        if (!FirstWordMatch(word, "html")) {
            ShowTagAsText(tagText, offset);
        }
        break;
    case 's':
        if (!FirstWordMatch(word, "sub") && !FirstWordMatch(word, "sup")) {
            ShowTagAsText(tagText, offset);
        }
        break;
    case 'p':
        if (!FirstWordMatch(word, "pre")) {
            ShowTagAsText(tagText, offset);
        }
        break;
    default:
        ShowTagAsText(tagText, offset);
        break;
    }
}

void HTMLParser::HandleClosingFont(uint32 offset) {
    zTextElement snapshot;
    if (fontStack.Pop(snapshot)) {
        PreCommit(offset);
        current.RestoreFontBackup(snapshot);
    } else {
        ResetFontToBase(offset);
    }
}

void HTMLParser::DoFontTagAttributes(std::string_view word, uint32 offset) {
    // Only a snapshot with a font part is ever pushed.
    const bool pushable = current.HasUniqueFont();
    zTextElement snapshot;
    if (pushable) {
        snapshot.MakeFontBackup(current);
    }
    bool sawSizeOrColor = false;

    std::string_view name;
    std::string_view value;
    for (bool more = GetTagAttribute(word, name, value); more;
         more = GetTagAttribute(std::nullopt, name, value)) {
        const char first = ToLower(name[0]);
        if (first == 's' && FirstWordMatch(name, "size")) {
            sawSizeOrColor = true;
            const float points = MarkupSizeToPoints(ParseDecimal(value));
            if (points > 0) {
                SetFontSize(points, offset);
            }
        }
        if (first == 'c' && FirstWordMatch(name, "color")) {
            sawSizeOrColor = true;
            if (value.size() == 7 && value[0] == '#') {
                zColor color;
                color.red = uint8(16 * HexcharToInt(value[1]) + HexcharToInt(value[2]));
                color.green = uint8(16 * HexcharToInt(value[3]) + HexcharToInt(value[4]));
                color.blue = uint8(16 * HexcharToInt(value[5]) + HexcharToInt(value[6]));
                color.valid = true;
                SetFontColor(color, offset);
            }
        }
    }

    if (sawSizeOrColor && pushable) {
        fontStack.Push(std::move(snapshot));
    }
}

void HTMLParser::DoLinkAttributes(std::string_view word, uint32 offset) {
    std::string_view name;
    std::string_view value;
    for (bool more = GetTagAttribute(word, name, value); more;
         more = GetTagAttribute(std::nullopt, name, value)) {
        if (ToLower(name[0]) == 'h' && FirstWordMatch(name, "href")) {
            PreCommit(offset);
            current.SetLink(zLink(value));
        }
    }
}

bool HTMLParser::GetTagAttribute(std::optional<std::string_view> tagText, std::string_view& name,
                                 std::string_view& value) {
    if (tagText) {
        attributeText = *tagText;
        size_t wordEnd = 0;
        while (wordEnd < attributeText.size() && IsLetterOrDigit(attributeText[wordEnd])) {
            wordEnd++;
        }
        attributePos = wordEnd;
    }
    size_t pos = attributePos;
    const bool found = ReadTagAttribute(attributeText, pos, name, value);
    attributePos = pos;
    return found;
}

bool HTMLParser::FirstWordMatch(std::string_view word, std::string_view name) {
    for (size_t i = 1;; i++) {
        const char c = i < word.size() ? word[i] : '\0';
        if (!IsLetter(c)) {
            return true;
        }
        if (i >= name.size() || ToLower(c) != ToLower(name[i])) {
            return false;
        }
    }
}

int HTMLParser::HexcharToInt(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    const char lower = ToLower(c);
    if (lower >= 'a' && lower <= 'f') {
        return lower - 'a' + 10;
    }
    return 0;
}

void HTMLParser::SetFontSize(float size, uint32 offset) {
    PreCommit(offset);
    current.SetFontSize(size);
}

void HTMLParser::SetFontColor(zColor color, uint32 offset) {
    PreCommit(offset);
    current.SetFontColor(color);
}

void HTMLParser::SetFontAttribute(uint32 bits, bool on, uint32 offset) {
    PreCommit(offset);
    current.CombineFontStyle(bits, on);
}

void HTMLParser::ResetFontToBase(uint32 offset) {
    PreCommit(offset);
    current.ResetFont();
}
