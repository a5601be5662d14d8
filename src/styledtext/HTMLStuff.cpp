#include "HTMLStuff.h"

#include <climits>
#include <cstring>

namespace {

// Character tests are plain ASCII: bytes of 128 and more are none of these.
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetterOrDigit(char c) {
    return IsLetter(c) || IsDigit(c);
}
bool IsPrintableNonSpace(char c) {
    return c > 32 && c < 127;
}
bool IsSpace(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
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

// The end of a tag's text: the next '>' or '<' after `from`, or `length`.
size_t FindTagEnd(const char* markup, size_t from, size_t length) {
    const char* start = markup + from;
    const void* close = memchr(start, '>', length - from);
    const size_t span = close ? size_t(static_cast<const char*>(close) - start) : length - from;
    const void* open = memchr(start, '<', span);
    return from + (open ? size_t(static_cast<const char*>(open) - start) : span);
}

// "exactly x": the tag's letter alone, or followed by a blank.
bool IsSingleLetterWord(std::string_view word) {
    return word.size() == 1 || word[1] == ' ';
}

} // namespace

HTMLParser::~HTMLParser() {
    delete[] heapText;
}

void HTMLParser::Parse(const char* markup) {
    fontStack.clear();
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

    const std::string_view input(markup, length);
    uint32 pos = 0;
    size_t scan = 0;
    while (scan < length) {
        const void* found = memchr(markup + scan, '<', length - scan);
        const size_t tagOpen = found ? static_cast<const char*>(found) - markup : length;
        if (tagOpen > scan) {
            HandleFinalTextChunk(input.substr(scan, tagOpen - scan));
            pos += tagOpen - scan;
        }
        if (!found) {
            break;
        }
        const size_t tagClose = FindTagEnd(markup, tagOpen + 1, length);
        const std::string_view tagText = input.substr(tagOpen + 1, tagClose - tagOpen - 1);
        if (tagClose < length && input[tagClose] == '>') {
            if (tagText.size() > kMaxTagLength) {
                ShowTagAsText(tagText, pos);
            } else {
                HandleHTMLTag(tagText, pos);
            }
            scan = tagClose + 1;
        } else {
            // A stray '<': it and what follows up to the next '<' (or the end)
            // stay as text.
            HandleFinalTextChunk(input.substr(tagOpen, tagClose - tagOpen));
            pos += tagClose - tagOpen;
            scan = tagClose;
        }
    }

    if (length > 0) {
        // The run in progress is always committed, even when it covers no
        // text: a link that runs to the end of the message ends there.
        current.offset = committedOffset;
        runs.push_back(current);
    }
    fontStack.clear();
}

GenList<zTextElement>* HTMLParser::Styles() const {
    auto* styles = new GenList<zTextElement>();
    for (const zTextElement& run : runs) {
        styles->Add(run);
    }
    return styles;
}

void HTMLParser::PreCommit(uint32 offset) {
    if (offset == committedOffset) {
        return;
    }
    if (runs.empty()) {
        runs.reserve(8);
    }
    current.offset = committedOffset;
    runs.push_back(current);
    committedOffset = offset;
}

void HTMLParser::HandleFinalTextChunk(std::string_view text) {
    memcpy(plainText + plainLength, text.data(), text.size());
    plainLength += text.size();
    plainText[plainLength] = '\0';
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
            PreCommit(offset);
            current.ClearLink();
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
    if (!fontStack.empty()) {
        PreCommit(offset);
        current.RestoreFontBackup(fontStack.back());
        fontStack.pop_back();
    } else {
        ResetFontToBase(offset);
    }
}

void HTMLParser::DoFontTagAttributes(std::string_view word, uint32 offset) {
    // Only a snapshot with a font part is ever pushed, so none is taken
    // otherwise.
    std::optional<zTextElement> snapshot;
    if (current.HasUniqueFont()) {
        snapshot.emplace();
        snapshot->MakeFontBackup(current);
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

    if (sawSizeOrColor && snapshot) {
        fontStack.push_back(std::move(*snapshot));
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
        attributePos = 0;
        while (attributePos < attributeText.size() &&
               IsLetterOrDigit(attributeText[attributePos])) {
            attributePos++;
        }
    }
    const std::string_view text = attributeText;
    size_t& pos = attributePos;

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
        while (pos < text.size() && text[pos] != '"') {
            pos++;
        }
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
