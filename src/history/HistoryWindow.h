#pragma once
// HistoryWindow: everything stored on disc for one conversation, each record
// with its date and time, a bold label coloured by direction, its markup and
// links, with a search over the whole history and a button that deletes it.
//
// The file is read and decoded on a thread of the window's own, newest record
// first, so the newest records show at once and a history of years never
// holds up the interface. The view shows a stretch of the records around
// what is being read (more are shown as the reader scrolls towards either
// end, or steps to a search hit), so that the window stays quick and small
// however long the history is.

#include <String.h>
#include <TextView.h>
#include <Window.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

class BButton;
class BMessageRunner;
class BScrollView;
class BStringView;
class BTextControl;
class FancyTextView;
class Locale;
class ZManager;

// One stored record as the window shows it: its text decoded to UTF-8 with
// LF line breaks (markup kept) and, for the URL kinds, the URL.
struct HistoryItem {
    int32 time = 0;
    int32 kind = 0;
    std::string text;
    std::string url;
};

class HistoryWindow : public BWindow {
public:
    HistoryWindow(uint32 uin, uint32 ownUin, ZManager* manager, uint32 encoding);
    ~HistoryWindow() override;

    void MessageReceived(BMessage* message) override;
    void DispatchMessage(BMessage* message, BHandler* target) override;
    bool QuitRequested() override;
    void FrameResized(float width, float height) override;

    // Stores the encoding of received texts and clears the view.
    void SetEncoding(uint32 encoding);
    // CR LF and a lone CR become LF; a CR at the very end is dropped.
    static std::string FixLineBreaks(std::string_view text);
    // A stored text as UTF-8: received kinds from `encoding`, sent ones as
    // they are; line breaks fixed, cut to the window's buffer sizes.
    static std::string DecodeText(int32 kind, std::string_view text, uint32 encoding);

    // The state of the window, for its tests and benchmarks.
    bool IsLoaded() const;
    int32 CountRecords() const;
    int32 FirstShown() const { return pageFirst; }
    int32 LastShown() const { return pageLast; }
    int32 CountHits() const { return static_cast<int32>(hits.size()); }
    // The current hit (counted from the oldest), or -1.
    int32 CurrentHit() const { return currentHit; }
    const char* SearchStatus() const;
    bool SearchDone() const { return searchDone; }
    const std::string& Query() const { return query; }
    const std::vector<text_highlight>& ShownHits() const { return shownHits; }
    FancyTextView* ConversationView() const { return textView; }
    BTextControl* SearchField() const { return searchField; }
    uint32 Encoding() const { return encoding; }

    // The texts of one history, read and decoded off the window's thread.
    struct Store;

private:
    void BuildViews();
    const char* Text(const char* key) const;
    void StartLoading();
    void StopThreads();
    void LetGoOfStore();

    void ShowPage(int32 first, int32 last);
    void ShowNewestPage();
    void CheckScroll();
    void ScrollRecordToTop(int32 record);
    void ScrollRecordToBottom(int32 record);
    void AddRecord(const HistoryItem& item);
    void DisplayDateTime(int32 time);
    void ShowMarkup(const std::string& markup);
    void ShowURL(const std::string& url, const std::string& description);
    void AppendRecord(BMessage* message);

    void SearchEdited();
    void StartSearch(const std::string& query);
    void SearchFinished();
    void StepHit(int32 step);
    void ShowCurrentHit();
    void HighlightShownHits();
    void UpdateSearchStatus();

    void AskDelete();
    void DeleteHistory();

    uint32 uin;
    uint32 ownUin;
    ZManager* manager;
    Locale* locale;
    uint32 encoding = 0;
    BString contactName;
    BString ownName;
    bool showLinks = true;

    FancyTextView* textView = nullptr;
    BScrollView* scrollView = nullptr;
    BTextControl* searchField = nullptr;
    BButton* previousButton = nullptr;
    BButton* nextButton = nullptr;
    BStringView* searchStatus = nullptr;
    BMessageRunner* scrollWatch = nullptr;

    std::shared_ptr<Store> store;
    std::thread loader;
    std::thread searcher;

    // The records shown, [pageFirst, pageLast), and where each one's text
    // begins in the view.
    int32 pageFirst = 0;
    int32 pageLast = 0;
    bool pageShown = false;
    std::vector<int32> bodyStarts;
    std::vector<int32> statementStarts;

    std::string query;
    int32 searchGeneration = 0;
    bool searchDone = true;
    bool searchWaiting = false; // until the history is loaded
    std::vector<int64> hits;    // positions in the search index
    int32 hitLength = 0;
    int32 currentHit = -1;
    std::vector<text_highlight> shownHits;
    int32 currentShown = -1; // the current hit among shownHits, or -1
    std::string status;
};
