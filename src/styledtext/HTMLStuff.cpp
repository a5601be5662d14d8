#include "HTMLStuff.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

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

// Whether what follows a tag's word is only attributes (name=value, a value
// in double quotes or a run of non-blanks) and blanks: `<b and c>` is text
// that looks like a tag, not a bold tag.
bool OnlyAttributes(std::string_view rest) {
    size_t pos = 0;
    auto skipBlanks = [&] {
        while (pos < rest.size() && rest[pos] == ' ') {
            pos++;
        }
    };
    skipBlanks();
    while (pos < rest.size()) {
        if (!IsLetter(rest[pos])) {
            return false;
        }
        while (pos < rest.size() && (IsLetterOrDigit(rest[pos]) || rest[pos] == '-')) {
            pos++;
        }
        skipBlanks();
        if (pos == rest.size() || rest[pos] != '=') {
            return false;
        }
        pos++;
        skipBlanks();
        if (pos < rest.size() && rest[pos] == '"') {
            const size_t closing = rest.find('"', pos + 1);
            if (closing == std::string_view::npos) {
                return false;
            }
            pos = closing + 1;
        } else {
            const size_t start = pos;
            while (pos < rest.size() && rest[pos] != ' ') {
                pos++;
            }
            if (pos == start) {
                return false;
            }
        }
        skipBlanks();
    }
    return true;
}

// The rest of a tag's text after its word (the run of letters and digits).
std::string_view AfterWord(std::string_view word) {
    size_t end = 0;
    while (end < word.size() && IsLetterOrDigit(word[end])) {
        end++;
    }
    return word.substr(end);
}

// The four entities that stand for characters markup reserves.
struct Entity {
    std::string_view name;
    char character;
};
constexpr Entity kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}};

// Appends text with those entities decoded; other '&' stay as typed.
template <typename Append> void DecodeEntities(std::string_view text, Append append) {
    size_t from = 0;
    for (size_t amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&', amp)) {
        const Entity* hit = nullptr;
        for (const Entity& entity : kEntities) {
            if (text.compare(amp, entity.name.size(), entity.name) == 0) {
                hit = &entity;
                break;
            }
        }
        if (!hit) {
            amp++;
            continue;
        }
        append(text.substr(from, amp - from));
        append(std::string_view(&hit->character, 1));
        amp += hit->name.size();
        from = amp;
    }
    append(text.substr(from));
}

std::string DecodedEntities(std::string_view text) {
    std::string out;
    DecodeEntities(text, [&out](std::string_view piece) { out.append(piece); });
    return out;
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
            HandleTextStretch(std::string_view(scan, size_t(end - scan)));
            break;
        }
        if (tagOpen > scan) {
            HandleTextStretch(std::string_view(scan, size_t(tagOpen - scan)));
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
            HandleTextStretch(std::string_view(tagOpen, size_t(tagClose - tagOpen)));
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

void HTMLParser::HandleTextStretch(std::string_view text) {
    if (text.find('&') == std::string_view::npos) {
        HandleFinalTextChunk(text);
        return;
    }
    DecodeEntities(text, [this](std::string_view piece) { HandleFinalTextChunk(piece); });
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
    // Styles and links count only as written: the word, then attributes.
    const bool single = IsSingleLetterWord(word) && OnlyAttributes(word.substr(1));
    const bool wellFormed = OnlyAttributes(AfterWord(word));

    switch (ToLower(word[0])) {
    case 'b':
        if (single) {
            SetFontAttribute(STYLE_BOLD, !closing, offset);
        } else if (IsSingleLetterWord(word)) {
            ShowTagAsText(tagText, offset); // <b and c> is text, not a tag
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
        } else if (IsSingleLetterWord(word)) {
            ShowTagAsText(tagText, offset); // <u and c> is text, not a tag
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
        if (!FirstWordMatch(word, "a") || !wellFormed) {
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
            current.SetLink(zLink(DecodedEntities(value).c_str()));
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

namespace {

struct FoundAddress {
    uint32 start;
    uint32 end;
    std::string target;
};

bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (ToLower(text[at + i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Where an address that starts at `start` ends: at a blank, a control
// character or a character that cannot stand in one, then without the
// punctuation that ends a sentence (a closing bracket stays when the address
// opened it).
size_t AddressEnd(std::string_view text, size_t start) {
    size_t end = start;
    while (end < text.size()) {
        const auto c = static_cast<unsigned char>(text[end]);
        if (c <= ' ' || c == 0x7F || c == '<' || c == '>' || c == '"' || c == '`') {
            break;
        }
        ++end;
    }
    while (end > start) {
        const char last = text[end - 1];
        if (std::string_view(".,;:!?'*").find(last) != std::string_view::npos) {
            --end;
            continue;
        }
        const char* open = last == ')' ? "(" : last == ']' ? "[" : last == '}' ? "{" : nullptr;
        if (open) {
            const std::string_view address = text.substr(start, end - start);
            const auto opens = std::count(address.begin(), address.end(), *open);
            const auto closes = std::count(address.begin(), address.end(), last);
            if (closes > opens) {
                --end;
                continue;
            }
        }
        break;
    }
    return end;
}

bool IsMailLocalChar(char c) {
    return IsAsciiAlnum(c) || std::string_view("._%+-").find(c) != std::string_view::npos;
}

bool IsDomainChar(char c) {
    return IsAsciiAlnum(c) || c == '-' || c == '.';
}

// A mail address around the '@' at `at`: [start, end), or false.
bool MailAddressAround(std::string_view text, size_t at, size_t floor, size_t& start, size_t& end) {
    start = at;
    while (start > floor && IsMailLocalChar(text[start - 1])) {
        --start;
    }
    end = at + 1;
    while (end < text.size() && IsDomainChar(text[end])) {
        ++end;
    }
    while (end > at + 1 && (text[end - 1] == '.' || text[end - 1] == '-')) {
        --end;
    }
    while (start < at && text[start] == '.') {
        ++start;
    }
    const std::string_view domain = text.substr(at + 1, end - at - 1);
    const size_t dot = domain.rfind('.');
    if (start == at || dot == std::string_view::npos || dot == 0 || domain.size() - dot - 1 < 2) {
        return false;
    }
    for (size_t i = dot + 1; i < domain.size(); ++i) {
        if (!((domain[i] >= 'a' && domain[i] <= 'z') || (domain[i] >= 'A' && domain[i] <= 'Z'))) {
            return false;
        }
    }
    return domain.find("..") == std::string_view::npos;
}

std::vector<FoundAddress> FindAddresses(std::string_view text) {
    std::vector<FoundAddress> found;
    size_t i = 0;
    size_t floor = 0; // mail addresses do not reach back into the last address
    while (i < text.size()) {
        const bool wordStart = i == 0 || !IsAsciiAlnum(text[i - 1]);
        size_t schemeLength = 0;
        if (wordStart && StartsWithNoCase(text, i, "http://")) {
            schemeLength = 7;
        } else if (wordStart && StartsWithNoCase(text, i, "https://")) {
            schemeLength = 8;
        } else if (wordStart && StartsWithNoCase(text, i, "www.")) {
            schemeLength = 4;
        }
        if (schemeLength > 0) {
            const size_t end = AddressEnd(text, i);
            if (end > i + schemeLength && IsAsciiAlnum(text[i + schemeLength])) {
                std::string target(text.substr(i, end - i));
                if (schemeLength == 4) {
                    target.insert(0, "http://");
                }
                found.push_back({uint32(i), uint32(end), std::move(target)});
                i = floor = end;
                continue;
            }
        }
        if (text[i] == '@') {
            size_t start = 0;
            size_t end = 0;
            if (MailAddressAround(text, i, floor, start, end)) {
                found.push_back({uint32(start), uint32(end),
                                 "mailto:" + std::string(text.substr(start, end - start))});
                i = floor = end;
                continue;
            }
        }
        ++i;
    }
    return found;
}

} // namespace

void LinkPlainAddresses(const char* text, uint32 length, GenList<zTextElement>* runs) {
    if (!text || !runs || length == 0) {
        return;
    }
    const std::vector<FoundAddress> found = FindAddresses(std::string_view(text, length));
    if (found.empty()) {
        return;
    }
    std::vector<zTextElement> in;
    zTextElement element;
    for (bool more = runs->First(element); more; more = runs->Next(element)) {
        in.push_back(element);
    }
    if (in.empty()) {
        in.emplace_back(); // plain text from 0
    }
    GenList<zTextElement> out;
    auto add = [&out](const zTextElement& style, uint32 at, const std::string* target) {
        zTextElement piece = style;
        piece.offset = at;
        if (target) {
            piece.SetLink(zLink(target->c_str()));
        }
        out.Add(std::move(piece));
    };
    for (size_t r = 0; r < in.size(); ++r) {
        const uint32 start = in[r].offset;
        const uint32 end = r + 1 < in.size() ? in[r + 1].offset : length;
        if ((in[r].flags & HAS_LINK) || start >= end) {
            add(in[r], start, nullptr);
            continue;
        }
        uint32 at = start;
        for (const FoundAddress& address : found) {
            if (address.end <= at || address.start >= end) {
                continue;
            }
            if (address.start > at) {
                add(in[r], at, nullptr);
            }
            add(in[r], std::max(address.start, at), &address.target);
            at = std::min(address.end, end);
        }
        if (at < end || at == start) {
            add(in[r], at, nullptr);
        }
    }
    // A link that reaches the end of the text is ended there, as markup's is.
    zTextElement last;
    if (out.Last(last) && (last.flags & HAS_LINK)) {
        zTextElement end = in.back();
        end.ClearLink();
        add(end, length, nullptr);
    }
    *runs = out;
}
