#pragma once
// ConversationSearch: the find strip of a conversation view. A field, a
// previous and a next button and a status ("n of m", "No matches") over a
// text view; every place of the typed text is highlighted, ignoring case,
// the current one in a stronger colour and scrolled into view.

#include <TextView.h>
#include <View.h>

#include <string>
#include <vector>

class BButton;
class BStringView;
class BTextControl;
class Locale;

class ConversationSearch : public BView {
public:
    // The messages the strip's buttons send to its window.
    static constexpr uint32 kFindNext = 'cFnx';
    static constexpr uint32 kFindPrevious = 'cFpv';

    ConversationSearch(BRect frame, BTextView* target, Locale* locale, uint32 resizingMode);

    void SetTarget(BTextView* view) { target = view; }
    // Searches again when the field or the view's text changed since the
    // last search; then steps (+1 next, -1 previous, 0 stays).
    void Update(int32 step = 0);
    // Removes the highlights (the strip is going away).
    void Clear();

    BTextControl* Field() const { return field; }
    int32 CountHits() const { return static_cast<int32>(hits.size()); }
    int32 CurrentHit() const { return current; }
    const char* Status() const { return status.c_str(); }
    const std::vector<text_highlight>& Highlights() const { return shown; }

    static constexpr float kHeight = 26;

private:
    void Search(const std::string& text);
    void Show();
    const char* Text(const char* key) const;

    BTextView* target;
    Locale* locale;
    BTextControl* field;
    BButton* previous;
    BButton* next;
    BStringView* statusView;
    std::string query;
    int32 searchedLength = -1;
    std::vector<std::pair<int32, int32>> hits; // byte ranges in the view
    int32 current = -1;
    std::vector<text_highlight> shown;
    std::string status;
};
