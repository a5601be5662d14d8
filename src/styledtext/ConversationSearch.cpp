/*
 * Finds the typed text in a text view, marks the hits and moves among them. Update drives the
 * work: it runs Search when the field's text or the view's length differs from the last search,
 * otherwise it moves `current` by the step, and then Show brings highlights, scroll position and
 * status in line. `current` is an index into `hits`, or -1 when there are none. The buttons only
 * send messages, so whoever receives them has to call Update with the step.
 */
#include "ConversationSearch.h"

#include <Button.h>
#include <StringView.h>
#include <TextControl.h>
#include <TextSearch.h>

#include <cstring>

#include "Locale.h"

namespace {

constexpr rgb_color kHitColor = {255, 236, 120, 255};
constexpr rgb_color kCurrentHitColor = {255, 150, 50, 255};
constexpr rgb_color kStripGrey = {216, 216, 216, 255};

} // namespace

ConversationSearch::ConversationSearch(BRect frame, BTextView* target, Locale* locale,
                                       uint32 resizingMode)
    : BView(frame, "find_strip", resizingMode, B_WILL_DRAW), target(target), locale(locale) {
    SetViewColor(kStripGrey);
    const float width = frame.Width();
    const std::string find = std::string(Text("text1800")) + ":";
    // Places are measured from the right edge: at width 400 the field ends at 260, the buttons
    // span 264-292 and 295-323, and the status starts at 327. Only the field stretches on
    // resizing.
    field = new BTextControl(BRect(4, 3, width - 140, 23), "find_field", find.c_str(), "", nullptr,
                             B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    field->SetDivider(36);
    AddChild(field);
    previous = new BButton(BRect(width - 136, 2, width - 108, 23), "find_previous", "\xE2\x96\xB2",
                           new BMessage(kFindPrevious), B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    AddChild(previous);
    next = new BButton(BRect(width - 105, 2, width - 77, 23), "find_next", "\xE2\x96\xBC",
                       new BMessage(kFindNext), B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    AddChild(next);
    statusView = new BStringView(BRect(width - 73, 4, width - 4, 22), "find_status", "",
                                 B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    BFont small(be_plain_font);
    small.SetSize(10);
    statusView->SetFont(&small);
    AddChild(statusView);
}

const char* ConversationSearch::Text(const char* key) const {
    return locale ? locale->FindString(key) : key;
}

void ConversationSearch::Update(int32 step) {
    const char* typed = field->Text();
    const std::string text = typed ? typed : "";
    // A fresh search uses up the step: Next right after typing shows the hit Search chose and
    // moves no further.
    if (text != query || target->TextLength() != searchedLength) {
        Search(text);
    } else if (!hits.empty() && step != 0) {
        const int32 count = static_cast<int32>(hits.size());
        // Wraps both ways; the added count repairs C++'s negative remainder. With 3 hits, current
        // 0 and step -1: -1 + 3 = 2, the last hit.
        current = ((current + step) % count + count) % count;
    }
    Show();
}

void ConversationSearch::Search(const std::string& text) {
    // Both values are taken before the members they depend on are overwritten below.
    const bool sameQuery = text == query;
    const int32 before = current;
    query = text;
    searchedLength = target->TextLength();
    hits.clear();
    current = -1;
    if (query.empty()) {
        return;
    }
    const std::string_view all(target->Text(), static_cast<size_t>(searchedLength));
    zplatform::FoldedTextIndex index;
    index.Add(all);
    const int32 length = zplatform::FoldedTextIndex::QueryLength(query);
    for (int64 place : index.Find(query)) {
        // Places and the query length are in the index's units, not bytes, so start and end are
        // each converted against the original text.
        const int32 at = static_cast<int32>(place);
        hits.emplace_back(zplatform::FoldedTextIndex::Utf8Offset(all, at),
                          zplatform::FoldedTextIndex::Utf8Offset(all, at + length));
    }
    if (!hits.empty()) {
        // New text keeps the hit the reader was at; a new query starts at the newest.
        const int32 last = static_cast<int32>(hits.size()) - 1;
        // If hit 4 was current and only 3 hits remain, min(4, 2) picks the last one.
        current = sameQuery && before >= 0 ? std::min(before, last) : last;
    }
}

void ConversationSearch::Show() {
    shown.clear();
    for (size_t i = 0; i < hits.size(); ++i) {
        text_highlight mark;
        mark.start = hits[i].first;
        mark.end = hits[i].second;
        mark.background = static_cast<int32>(i) == current ? kCurrentHitColor : kHitColor;
        shown.push_back(mark);
    }
    target->SetHighlights(shown);
    if (current >= 0) {
        // The end is scrolled to first and the start second, so the start wins when both do not
        // fit.
        target->ScrollToOffset(hits[static_cast<size_t>(current)].second);
        target->ScrollToOffset(hits[static_cast<size_t>(current)].first);
    }
    if (query.empty()) {
        status.clear();
    } else if (hits.empty()) {
        status = Text("text1801");
    } else {
        status = std::to_string(current + 1) + " " + Text("text1802") + " " +
                 std::to_string(hits.size());
    }
    statusView->SetText(status.c_str());
}

// Writes through `target`, so the text view must still exist when this is called.
void ConversationSearch::Clear() {
    hits.clear();
    shown.clear();
    current = -1;
    target->SetHighlights({});
}
