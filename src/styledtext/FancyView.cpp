/*
 * Builds a conversation statement by statement and remembers enough to restyle it later.
 * InsertSomeText and AddStyledText collect text in `pending` and runs in `pendingRuns`, counted
 * from the statement's start, and also record runs and links at absolute offsets. AddStatement
 * moves the pending part into the view or, while statements are held, into `heldText` and
 * `heldRuns`, which ShowHeldStatements inserts in one go. Since absolute offsets are fixed before
 * the text arrives, the length of the text ahead must not change until AddStatement. The display
 * switches replay `allRuns` over the text, and the mouse methods look up `links`.
 */
#include "FancyView.h"

#include "HTMLStuff.h"

#include <Alert.h>
#include <Cursor.h>
#include <Errors.h>
#include <Locale.h>
#include <Roster.h>
#include <ScrollBar.h>
#include <UTF8.h>
#include <Window.h>
#include <ZManager.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int32 kRebuildBatch = 150;
constexpr rgb_color kWhite = {255, 255, 255, 255};

// The longest prefix of text[0, length) that ends on a character boundary.
int32 CutAtCharacter(const char* text, int32 length) {
    // UTF-8 continuation bytes have the form 10xxxxxx. The loop reads text[length], so that byte
    // must be readable. For the bytes 61 C3 A9 and length 2, text[2] is a continuation byte, so
    // the cut moves back to 1, before the two-byte character.
    auto continuation = [](char c) { return (static_cast<uint8>(c) & 0xC0) == 0x80; };
    int32 cut = length;
    while (cut > 0 && continuation(text[cut])) {
        --cut;
    }
    return cut;
}

uint16 FaceOf(const zTextElement& element) {
    if (!(element.flags & HAS_STYLE)) {
        return B_REGULAR_FACE;
    }
    uint16 face = 0;
    if (element.style & STYLE_BOLD) {
        face |= B_BOLD_FACE;
    }
    if (element.style & STYLE_ITALIC) {
        face |= B_ITALIC_FACE;
    }
    if (element.style & STYLE_UNDERLINE) {
        face |= B_UNDERSCORE_FACE;
    }
    // B_REGULAR_FACE is a bit of its own, so an element with HAS_STYLE but none of the three
    // styles must be given it explicitly.
    return face ? face : static_cast<uint16>(B_REGULAR_FACE);
}

} // namespace

void linkInfo::Set(int32 newOffset, int32 newLength, const char* newUrl) {
    offset = newOffset;
    length = newLength;
    // Kept apart from the string so that Url() can still tell a null URL from an empty one.
    hasUrl = newUrl != nullptr;
    url = newUrl ? newUrl : "";
}

FancyTextView::FancyTextView(BRect frame, const char* name, ZManager* manager, BRect textRect,
                             uint32 resizingMode, uint32 flags)
    : BTextView(frame, name, textRect, resizingMode, flags), manager(manager) {
    SetViewColor(kWhite);
    baseFont = *be_plain_font;
    currentFont = baseFont;
}

FancyTextView::~FancyTextView() {
    // The hand was set for the whole application, so it would outlive the view if it were not
    // taken back here.
    if (handCursorShown) {
        zplatform::SetApplicationCursor(nullptr);
    }
}

void FancyTextView::SetBaseFontAndColor(const BFont& font, rgb_color color, bool apply) {
    baseFont = font;
    baseColor = color;
    if (apply) {
        currentFont = font;
        currentColor = color;
        SetFontAndColor(&baseFont, B_FONT_ALL, &baseColor);
        viewStyleIsBase = true;
    } else {
        // The view still has the old style for new text; clearing the flag makes the next
        // ApplyBaseStyle set the new one.
        viewStyleIsBase = false;
    }
}

void FancyTextView::ApplyBaseStyle() {
    // Setting the style for what comes next costs a layout of the caret's
    // line; once it is the base style there is nothing to set.
    if (!viewStyleIsBase) {
        SetFontAndColor(&baseFont, B_FONT_ALL, &baseColor);
        viewStyleIsBase = true;
    }
}

void FancyTextView::ResetFontToBase() {
    currentFont = baseFont;
    currentColor = baseColor;
    runStart = 0;
    SelectNothingInPlace();
    ApplyBaseStyle();
    // Makes the next InsertSomeText begin a run of its own in the base style.
    styleChanged = true;
}

void FancyTextView::SelectNothingInPlace() {
    // Moving the caret to the start would scroll the text there; the reader's
    // place is kept.
    int32 start = 0;
    int32 end = 0;
    GetSelection(&start, &end);
    // Nothing to move, so the scroll bar is left alone.
    if (start == 0 && end == 0) {
        return;
    }
    BScrollBar* bar = VerticalBar();
    const float value = bar ? bar->Value() : 0;
    Select(0, 0);
    if (bar && bar->Value() != value) {
        bar->SetValue(value);
    }
}

void FancyTextView::ClearInsertStuff() {
    ResetFontToBase();
    pendingRuns.Clear();
    pendingLength = 0;
    // ResetFontToBase has just set this. With no text pending no run is needed, as AddStatement
    // supplies a base run where none starts the statement.
    styleChanged = false;
    pending.clear();
}

void FancyTextView::SetFontAttribute(uint16 face, bool on) {
    const uint16 current = currentFont.Face();
    uint16 next;
    if (on) {
        // Regular excludes the other faces: bold on regular gives bold alone, while italic on bold
        // gives both. Switching off the only face set falls back to regular.
        next = (current & B_REGULAR_FACE) ? face : static_cast<uint16>(current | face);
    } else {
        next = current == face ? static_cast<uint16>(B_REGULAR_FACE)
                               : static_cast<uint16>(current & ~face);
    }
    currentFont.SetFace(next ? next : static_cast<uint16>(B_REGULAR_FACE));
    styleChanged = true;
}

void FancyTextView::SetFontColor(rgb_color color) {
    currentColor = color;
    styleChanged = true;
}

void FancyTextView::SetFontColor(uint8 red, uint8 green, uint8 blue) {
    SetFontColor(rgb_color{red, green, blue, 255});
}

void FancyTextView::SetFontSize(float points) {
    currentFont.SetSize(points);
    styleChanged = true;
}

int32 FancyTextView::StatementRoom() const {
    // The 2 bytes are the leading newline and the NUL. An empty statement has 2046 bytes of room,
    // one holding 2000 has 46. AppendPending never goes past this, so the result does not turn
    // negative.
    return kStatementSize - 2 - pendingLength;
}

void FancyTextView::AppendPending(const char* text, int32 length) {
    if (length > StatementRoom()) {
        // A statement too long for the buffer is cut, never inside a character.
        length = CutAtCharacter(text, StatementRoom());
    }
    pending.append(text, static_cast<size_t>(length));
    pendingLength += length;
}

void FancyTextView::AddPendingRun(int32 offset, const BFont& font, rgb_color color) {
    text_run run;
    run.offset = offset;
    run.font = font;
    run.color = color;
    pendingRuns.Add(run);
}

void FancyTextView::AddRecordedRun(int32 offset, const BFont& font, rgb_color color,
                                   bool fromMarkup, bool isLink) {
    textRunStyle run;
    run.offset = offset;
    run.font = font;
    run.color = color;
    run.fromMarkup = fromMarkup;
    run.isLink = isLink;
    allRuns.Add(run);
}

void FancyTextView::InsertSomeText(const char* text) {
    // A style change only takes effect when text is asked for, so several setters in a row make
    // one run.
    if (styleChanged) {
        runStart = pendingLength;
        AddPendingRun(runStart, currentFont, currentColor);
        // The same run is noted twice. With 100 bytes in the view and 5 pending, the statement's
        // own run is at 5 and the recorded one at 100 + 1 + 5 = 106, the 1 being the leading
        // newline.
        AddRecordedRun(EndOffset() + LeadLength() + runStart, currentFont, currentColor, false,
                       false);
        styleChanged = false;
    }
    if (text) {
        // Offsets count the bytes the text view keeps, which differ from
        // these where the text is damaged UTF-8 (from the network).
        const std::string stored = zplatform::TextAsStored(text, StrLen(text));
        AppendPending(stored.data(), static_cast<int32>(stored.size()));
    }
}

void FancyTextView::CloseLink(linkInfo& open, int32 end) {
    // `end` is absolute and exclusive. A link enters `links` only here, once its length is known.
    open.length = end - open.offset;
    links.Add(open);
}

void FancyTextView::AddStyledText(const char* text, GenList<zTextElement>* runs, bool fromMarkup) {
    // Absolute offset of the statement's first byte. Adding `pendingLength`, which stays unchanged
    // until the append at the end, gives the place of this text.
    const int32 base = EndOffset() + LeadLength();
    // The runs count bytes of `text`; the view keeps its stored form.
    std::vector<int32> storedAt;
    const std::string stored = zplatform::TextAsStored(text, StrLen(text), &storedAt);
    const int32 lastByte = static_cast<int32>(storedAt.size()) - 1;
    if (!runs || runs->IsEmpty()) {
        AddPendingRun(pendingLength, baseFont, baseColor);
        AddRecordedRun(base + pendingLength, baseFont, baseColor, fromMarkup, false);
    } else {
        // Runs past the end of a statement that had to be cut are dropped,
        // and an open link then ends where the text does.
        const int32 fullLength = static_cast<int32>(stored.size());
        const int32 textLength = fullLength > StatementRoom()
                                     ? CutAtCharacter(stored.c_str(), StatementRoom())
                                     : fullLength;
        linkInfo open;
        bool linkOpen = false;
        zTextElement element;
        for (bool more = runs->First(element); more; more = runs->Next(element)) {
            // Checked before `storedAt` is indexed. The signed 64-bit compare matters if the map
            // is empty: lastByte is then -1, which as an unsigned number would let every offset
            // through.
            if (static_cast<int64>(element.offset) > lastByte) {
                break;
            }
            const int32 offset = storedAt[element.offset];
            const int32 at = pendingLength + offset;
            // An offset equal to the length passes: such a run styles no text, but it closes a
            // link that reaches to the very end.
            if (offset > textLength) {
                break;
            }
            BFont font = baseFont;
            rgb_color color = baseColor;
            font.SetFace(FaceOf(element));
            if (showFontColorSizes) {
                if (element.flags & HAS_SIZE) {
                    font.SetSize(element.size);
                }
                if (element.flags & HAS_COLOR) {
                    MakeRGBColor(element.color, color);
                }
            }
            const bool isLink = element.flags & HAS_LINK;
            // Whatever run comes next ends the open link, so a link covers exactly one run. Two
            // link runs in a row become two ranges.
            if (linkOpen) {
                CloseLink(open, base + at);
                linkOpen = false;
            }
            if (isLink) {
                open.Set(base + at, 0, element.link.Url());
                linkOpen = true;
            }
            // Recorded before the link colour is applied, so that switching links off can bring
            // back the run's own colour.
            AddRecordedRun(base + at, font, color, fromMarkup, isLink);
            if (isLink && showLinks) {
                color = kLinkColor;
            }
            AddPendingRun(at, font, color);
        }
        // A link the markup never closed stays unclickable, unless the text
        // was cut inside it.
        const bool cut = textLength < fullLength;
        if (linkOpen && cut) {
            CloseLink(open, base + pendingLength + textLength);
        }
    }
    // A style change still waiting is dropped. Text added next without a new one continues the
    // last run.
    styleChanged = false;
    // Comes last, since the offsets above count from the old `pendingLength`.
    AppendPending(stored.data(), static_cast<int32>(stored.size()));
}

BScrollBar* FancyTextView::VerticalBar() {
    if (!scrollBar) {
        // Looked up until one is found and then kept. The parent is asked when no bar is attached
        // to this view itself.
        scrollBar = ScrollBar(B_VERTICAL);
        if (!scrollBar && Parent()) {
            scrollBar = Parent()->ScrollBar(B_VERTICAL);
        }
    }
    return scrollBar;
}

bool FancyTextView::IsAtBottom(bool needBar) {
    BScrollBar* bar = VerticalBar();
    if (!bar) {
        // Without a bar the caller chooses: adding text counts as being at the bottom, restyling
        // does not.
        return !needBar;
    }
    float min = 0;
    float max = 0;
    bar->GetRange(&min, &max);
    return bar->Value() >= max;
}

void FancyTextView::AddStatement() {
    // Has to agree with the lead used when the runs were recorded. It does even if held text was
    // released in between, because EndOffset adds shown and held text.
    const int32 lead = LeadLength();
    std::string text;
    text.reserve(pending.size() + 1);
    text.append(static_cast<size_t>(lead), '\n');
    text += pending;

    // Text before the first run (all of it, without runs) is in the base
    // style, given explicitly so that the statement never depends on the
    // style the view would give an insertion without runs.
    std::vector<text_run> runs;
    runs.reserve(pendingRuns.Count() + 1);
    text_run first;
    if (!pendingRuns.First(first) || first.offset > 0) {
        text_run base;
        base.font = baseFont;
        base.color = baseColor;
        runs.push_back(base);
    }
    text_run run;
    for (bool more = pendingRuns.First(run); more; more = pendingRuns.Next(run)) {
        // The leading newline belongs to the first run.
        run.offset = (runs.empty() && run.offset == 0) ? 0 : run.offset + lead;
        runs.push_back(run);
    }

    if (holding) {
        // Taken before the text is appended: with 500 bytes held, this statement's runs move up by
        // 500.
        const int32 at = static_cast<int32>(heldText.size());
        for (text_run& held : runs) {
            held.offset += at;
        }
        heldText += text;
        heldRuns.insert(heldRuns.end(), runs.begin(), runs.end());
    } else {
        // Asked before inserting, because the new text extends the scroll range and a reader at
        // the bottom would no longer seem to be there.
        const bool atBottom = IsAtBottom(false);
        InsertWithRuns(text, runs);
        if (autoScroll && atBottom) {
            ScrollToBottom();
        }
    }
    isEmpty = false;
    // Style changes last for one statement; the next starts from the base style again.
    currentFont = baseFont;
    currentColor = baseColor;
    runStart = 0;
    // While holding, the view itself is left untouched; ShowHeldStatements does both steps once
    // for the whole batch.
    if (!holding) {
        SelectNothingInPlace();
        ApplyBaseStyle();
    }
    pendingRuns.Clear();
    pendingLength = 0;
    styleChanged = false;
    pending.clear();
}

void FancyTextView::InsertWithRuns(const std::string& text, const std::vector<text_run>& runs) {
    if (text.empty()) {
        return;
    }
    text_run_array* array = AllocRunArray(static_cast<int32>(runs.size()));
    std::copy(runs.begin(), runs.end(), array->runs);
    // Inserts at the end of the text, wherever the caret is. The run array stays ours and is freed
    // afterwards.
    Insert(TextLength(), text.data(), static_cast<int32>(text.size()), array);
    FreeRunArray(array);
}

void FancyTextView::HoldStatements() {
    holding = true;
}

void FancyTextView::ReleaseStatements() {
    ShowHeldStatements();
    holding = false;
}

void FancyTextView::ShowHeldStatements() {
    // `holding` is not consulted, so the display switches can flush in the middle of a replay;
    // later statements then collect in the emptied buffer.
    if (heldText.empty()) {
        return;
    }
    const bool atBottom = IsAtBottom(false);
    InsertWithRuns(heldText, heldRuns);
    // Text and runs must go together, since the run offsets count from the start of `heldText`.
    // EndOffset would also count the inserted bytes twice if the text stayed.
    heldText.clear();
    heldRuns.clear();
    if (autoScroll && atBottom) {
        ScrollToBottom();
    }
    SelectNothingInPlace();
    ApplyBaseStyle();
}

void FancyTextView::Clear() {
    SetText("", nullptr);
    heldText.clear();
    heldRuns.clear();
    // Links and recorded runs hold absolute offsets into the text just removed, so they cannot
    // outlive it.
    links.Clear();
    pendingRuns.Clear();
    allRuns.Clear();
    runStart = 0;
    isEmpty = true;
}

void FancyTextView::SetShowLinks(bool on) {
    showLinks = on;
    ShowHeldStatements(); // the recorded runs cover held text too
    if (!isEmpty) {
        RebuildLinks();
    }
}

void FancyTextView::SetShowFontColorSizes(bool on) {
    showFontColorSizes = on;
    // Held text has to be in the view first, because the rebuild addresses it by its absolute
    // offsets.
    ShowHeldStatements();
    if (!isEmpty) {
        RebuildStyles();
    }
}

void FancyTextView::StyleForNow(const textRunStyle& run, BFont& font, rgb_color& color) const {
    font = run.font;
    color = run.color;
    // Only size and colour fall back to the base; bold, italic and underline from the markup stay.
    if (run.fromMarkup && !showFontColorSizes) {
        font.SetSize(baseFont.Size());
        color = baseColor;
    }
    // Comes second so that the link colour wins over both the markup's and the base colour.
    if (run.isLink && showLinks) {
        color = kLinkColor;
    }
}

void FancyTextView::RebuildLinks() {
    GenList<textRunStyle> runs = allRuns;
    textRunStyle run;
    for (bool more = runs.First(run); more;) {
        textRunStyle next;
        // Looks one run ahead, because a run does not store its end: it stops where the next one
        // starts, or at the end of the text.
        const bool hasNext = runs.Next(next);
        if (run.isLink) {
            const int32 end = hasNext ? next.offset : TextLength();
            text_run_array* array = AllocRunArray(1);
            array->runs[0].offset = 0;
            StyleForNow(run, array->runs[0].font, array->runs[0].color);
            SetRunArray(run.offset, end, array);
            FreeRunArray(array);
        }
        run = next;
        more = hasNext;
    }
}

void FancyTextView::ApplyBatch(int32 start, int32 end, const text_run* first, int32 count) {
    text_run_array* array = AllocRunArray(count);
    for (int32 i = 0; i < count; ++i) {
        array->runs[i] = first[i];
        // SetRunArray wants offsets counted from `start`: in a batch starting at 1000, a run at
        // 1200 becomes 200.
        array->runs[i].offset = first[i].offset - start;
    }
    SetRunArray(start, end, array);
    FreeRunArray(array);
}

void FancyTextView::RebuildStyles() {
    // Asked before restyling, since other font sizes change the height of the text and with it the
    // scroll range.
    const bool atBottom = autoScroll && IsAtBottom(true);
    std::vector<text_run> runs;
    runs.reserve(allRuns.Count());
    GenList<textRunStyle>& recorded = allRuns;
    textRunStyle style;
    for (bool more = recorded.First(style); more; more = recorded.Next(style)) {
        text_run run;
        run.offset = style.offset;
        StyleForNow(style, run.font, run.color);
        runs.push_back(run);
    }
    const int32 count = static_cast<int32>(runs.size());
    // 400 runs go in batches of 150, 150 and 100. Each batch ends where the first run of the next
    // begins, the last one at the end of the text, so no gap is left between them.
    for (int32 first = 0; first < count; first += kRebuildBatch) {
        const int32 batch = std::min(kRebuildBatch, count - first);
        const int32 start = runs[first].offset;
        const int32 end = first + batch < count ? runs[first + batch].offset : TextLength();
        ApplyBatch(start, end, &runs[first], batch);
    }
    if (atBottom) {
        ScrollToBottom();
    }
}

void FancyTextView::ScrollToBottom() {
    // Lines count from 0, so this index lies one past the last line and stands for the end of the
    // text.
    ScrollToOffset(OffsetAt(CountLines()));
}

const linkInfo* FancyTextView::LinkAt(int32 offset) {
    // The last range that holds the offset wins, as links are searched from
    // the newest.
    const linkInfo* hit = nullptr;
    GenList<linkInfo>& all = links;
    for (uint32 i = 0; i < all.Count(); ++i) {
        const linkInfo& link = all[i];
        // The end is exclusive: a link at 10 with length 5 holds 10 to 14, and a link of length 0
        // holds nothing. The pointer returned leads into `links` and is good only until that list
        // changes.
        if (link.offset <= offset && offset < link.offset + link.length) {
            hit = &link;
        }
    }
    return hit;
}

void FancyTextView::MouseMoved(BPoint point, uint32 transit, const BMessage* message) {
    // The hand is the whole application's cursor: it goes when the mouse
    // leaves the view, wherever the last point maps to.
    if (showLinks && transit != B_EXITED_VIEW && LinkAt(OffsetAt(point))) {
        zplatform::SetApplicationCursor(B_HAND_CURSOR);
        handCursorShown = true;
        // The base class is passed over here, so it gets no chance to replace the hand with its
        // own cursor.
        return;
    }
    if (handCursorShown) {
        zplatform::SetApplicationCursor(nullptr);
        handCursorShown = false;
    }
    BTextView::MouseMoved(point, transit, message);
}

void FancyTextView::MouseDown(BPoint point) {
    if (showLinks) {
        MakeFocus(true);
        if (const linkInfo* link = LinkAt(OffsetAt(point))) {
            // A copy, because selecting and opening can run other code, such as the link handler,
            // and the pointer would not survive a change to `links`.
            const linkInfo hit = *link;
            Select(hit.offset, hit.offset + hit.length);
            if (Window()) {
                // Draws the selection now, before Open, which may take a while, so the click is
                // seen to have worked.
                Window()->UpdateIfNeeded();
            }
            if (hit.Url()) {
                Open(hit.Url());
            }
        }
    }
    BTextView::MouseDown(point);
}

void FancyTextView::Open(const char* url) {
    // The handler is asked before the scheme is looked at, so it can also take targets that would
    // be ignored below.
    if (!url || (linkHandler && linkHandler(url))) {
        return;
    }
    char* args[] = {const_cast<char*>(url), nullptr};
    // Today's web is https: it opens like http.
    if (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0) {
        const status_t result = be_roster->Launch("text/html", 1, args);
        // B_ALREADY_RUNNING is no failure: the running browser is handed the address.
        if (result != B_OK && result != B_ALREADY_RUNNING) {
            const char* text =
                manager && manager->locale ? manager->locale->FindString("text50") : "";
            BAlert* alert =
                new BAlert("", text, "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
            // With a null invoker Go returns at once, so the window does not wait for the alert,
            // which deletes itself when closed.
            alert->Go(nullptr);
        }
    } else if (strncasecmp(url, "mailto:", 7) == 0) {
        be_roster->Launch("text/x-email", 1, args);
    }
}

void FancyTextView::InsertText(const char* text, int32 length, int32 offset,
                               const text_run_array* runs) {
    BTextView::InsertText(text, length, offset, runs);
}

int32 FancyTextView::StrLen(const char* text) {
    // Null counts as empty text, which lets callers pass it on unchecked.
    return text ? static_cast<int32>(std::strlen(text)) : 0;
}

void FancyTextView::MakeRGBColor(const zColor& from, rgb_color& to) {
    // Alpha is left as it was; in AddStyledText that is the base colour's.
    to.red = from.red;
    to.green = from.green;
    to.blue = from.blue;
}

void FancyTextView::AddURLText(const std::string& url, const std::string& description) {
    HTMLParser parser;
    parser.Parse(description.c_str());
    GenList<zTextElement>* described = parser.Styles();
    // Adds to the description's own runs, so it must come before they are copied below.
    LinkPlainAddresses(parser.plainText, parser.plainLength, described);
    std::string text = url;
    GenList<zTextElement> runs;
    zTextElement link;
    link.flags = HAS_LINK;
    link.offset = 0;
    link.SetLink(zLink(url.c_str()));
    runs.Add(link);
    // A plain run right behind the URL. It ends the link there, as AddStyledText closes a link
    // only at the next run or where the text is cut.
    zTextElement after;
    after.offset = static_cast<uint32>(url.size());
    runs.Add(after);
    if (parser.plainLength > 0) {
        text += '\n';
        text.append(parser.plainText, parser.plainLength);
        // The URL and the newline come first: after a 20-byte URL the description starts at 21, so
        // its run at 0 moves to 21.
        const uint32 shift = static_cast<uint32>(url.size()) + 1;
        zTextElement element;
        for (bool more = described->First(element); more; more = described->Next(element)) {
            element.offset += shift;
            runs.Add(element);
        }
    }
    // The list from Styles() is ours to delete; its elements were copied into `runs`.
    delete described;
    AddStyledText(text.c_str(), &runs, true);
}
