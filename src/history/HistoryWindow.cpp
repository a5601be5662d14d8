/*
 * Shows one contact's stored conversation in a window and lets the user page through it, search it
 * and delete it. A loader thread reads the file, decodes the records from the newest back into a
 * shared Store, and moves the boundary `decodedFrom` down before it posts a progress message. The
 * window's thread answers by showing a page of decoded records, and a repeating message moves that
 * page when the scroll bar reaches an end. Once the loader has built the search index and set
 * `loaded`, searches run on a second thread, and their results are matched to the current query by
 * a generation number. Reloading or deleting replaces the whole Store, which needs both threads
 * cancelled and joined first.
 */
#include "HistoryWindow.h"

#include <Alert.h>
#include <Box.h>
#include <Button.h>
#include <File.h>
#include <Invoker.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <ScrollBar.h>
#include <ScrollView.h>
#include <StringView.h>
#include <TextControl.h>
#include <TextSearch.h>
#include <UTF8.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>

#include "ChatWindow.h"
#include "FancyView.h"
#include "Globals.h"
#include "HTMLStuff.h"
#include "History.h"
#include "HistoryIO.h"
#include "Locale.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "WindowManager.h"
#include "ZManager.h"

namespace {

// The window's own messages.
constexpr uint32 kLoadProgress = 'hWpr'; // more records are decoded
constexpr uint32 kLoadDone = 'hWld';     // every record is decoded and indexed
constexpr uint32 kSearchDone = 'hWsd';   // "generation"
constexpr uint32 kCheckScroll = 'hWck';
constexpr uint32 kSearchEdited = 'hWse';
constexpr uint32 kFindNext = 'hWfn';
constexpr uint32 kFindPrevious = 'hWfp';
constexpr uint32 kDeleteAnswer = 'hWda'; // "which"

constexpr rgb_color kPaneGrey = {242, 242, 242, 255};
constexpr rgb_color kBlack = {0, 0, 0, 255};
constexpr rgb_color kDateColor = {123, 79, 5, 255};
constexpr rgb_color kTimeColor = {43, 94, 0, 255};
constexpr rgb_color kHitColor = {255, 236, 120, 255};
constexpr rgb_color kCurrentHitColor = {255, 150, 50, 255};
// Indexed by the record kind after AddRecord has clamped it to 0..3, so the order here must follow
// the values of the kinds.
constexpr rgb_color kLabelColors[] = {
    {255, 0, 0, 255},   // sent message
    {0, 0, 255, 255},   // received message
    {128, 0, 128, 255}, // sent URL
    {0, 128, 0, 255},   // received URL
};

// Buffer sizes of the decoded texts.
constexpr int32 kSentSize = 1024;
// The paths that cut UTF-8 directly keep at most one byte less than these sizes, so 2047 bytes for
// a received message.
constexpr int32 kReceivedSize = 2048;
constexpr int32 kDescriptionSize = 1024;

// The stretch of records in the view: the newest ones first, then more in
// steps as the reader scrolls, at most a window's worth at once.
constexpr int32 kFirstPage = 200;
constexpr int32 kPageStep = 300;
constexpr int32 kPageMost = 1000;
// Records decoded between two reports of the loader.
constexpr int32 kProgressStep = 20000;
// The most hits highlighted at once in the view.
constexpr size_t kMostHighlights = 5000;
// In microseconds, so the scroll bar and the search field are looked at about ten times a second.
constexpr bigtime_t kScrollWatchInterval = 100000;

// "YYYY-MM-DD " and "HH:MM " of a record's time, in local time.
std::pair<std::string, std::string> DateAndTime(int32 time) {
    // strftime returns 0 when the text doesn't fit and then leaves the buffer's content
    // unspecified, which is why both buffers are made empty strings in that case.
    const std::time_t when = static_cast<std::time_t>(time);
    std::tm local{};
    localtime_r(&when, &local);
    char date[32];
    char clock[16];
    if (std::strftime(date, sizeof date, "%Y-%m-%d ", &local) == 0) {
        date[0] = '\0';
    }
    if (std::strftime(clock, sizeof clock, "%H:%M ", &local) == 0) {
        clock[0] = '\0';
    }
    return {date, clock};
}

bool IsUrlKind(int32 kind) {
    return kind == HISTORY_RECORD_SENT_URL || kind == HISTORY_RECORD_RECEIVED_URL;
}

// The longest prefix of text that fits `room` bytes and ends on a character boundary.
std::string CutUtf8(std::string text, size_t room) {
    if (text.size() <= room) {
        return text;
    }
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back until it stands on a
    // first byte. For the bytes 61 C3 A9 and a room of 2, text[2] is A9, a continuation; the cut
    // moves to 1, where C3 starts a character, and "a" remains. Reading text[cut] is within bounds
    // because the text is longer than the room.
    size_t cut = room;
    while (cut > 0 && (static_cast<uint8>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    text.resize(cut);
    return text;
}

// The plain text of a record's body as the view keeps it: the markup taken
// out, the URL of the URL kinds in front of the description.
std::string ShownBody(const HistoryItem& item) {
    // The index is built from this text, and HighlightShownHits turns places in it into offsets in
    // the view. What AddRecord puts in the view after the label must therefore stay byte for byte
    // the same as this result, or the highlights land beside their words.
    HTMLParser parser;
    parser.Parse(item.text.c_str());
    std::string plain(parser.plainText ? parser.plainText : "", parser.plainLength);
    if (IsUrlKind(item.kind)) {
        plain = plain.empty() ? item.url : item.url + "\n" + plain;
    }
    return zplatform::TextAsStored(plain.data(), static_cast<int32>(plain.size()));
}

} // namespace

// ---- The store --------------------------------------------------------------------------

struct HistoryWindow::Store {
    // Filled by the loader from the last record back; items from
    // `decodedFrom` on are final and may be read without the lock.
    std::mutex mutex;
    std::vector<HistoryItem> items;
    // Goes down from the record count to 0. The loader writes an item before it lowers this under
    // the lock, so a thread that reads it under the lock also sees the finished items from there
    // on.
    int32 decodedFrom = 0;
    bool loaded = false;
    // Polled by both threads. It is set once and not cleared again; new work gets a new Store
    // instead.
    std::atomic<bool> cancelled{false};

    // The search index over every record's shown text, written once
    // before `loaded`.
    zplatform::FoldedTextIndex index;

    // The last search's result.
    int32 resultGeneration = 0;
    // Ascending places in the index, one for each hit. HighlightShownHits does a binary search
    // over them and depends on that order.
    std::vector<int64> result;
    // Length of the folded query in the same units as the places inside a record, so place plus
    // length is the end of a hit.
    int32 resultLength = 0;

    // What the loader needs to know of the window.
    std::string path;
    // Like the path and the window, set before the loader starts and read by it without the lock.
    uint32 encoding = 0;
    BMessenger window;

    int32 DecodedFrom() {
        std::lock_guard<std::mutex> lock(mutex);
        return decodedFrom;
    }
    // The boundary is stored before the message goes out, so the handler finds at least the
    // records the message speaks of. The lock is released before sending because the window's
    // thread takes the same mutex.
    void Publish(int32 from, uint32 report) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            decodedFrom = from;
        }
        window.SendMessage(report);
    }
};

namespace {

// The records as read, their bytes one after the other in one buffer.
struct RawRecords {
    // Text and URL are kept as offsets and not as pointers, since `bytes` may move in memory
    // whenever another record is appended.
    struct Record {
        int32 time;
        int32 kind;
        size_t text;
        size_t textLength;
        size_t url;
        size_t urlLength;
    };
    std::string bytes;
    std::vector<Record> records;

    // The view points into `bytes` and is valid until that buffer changes or is freed.
    std::string_view Text(const Record& record) const {
        return std::string_view(bytes).substr(record.text, record.textLength);
    }
    std::string_view Url(const Record& record) const {
        return std::string_view(bytes).substr(record.url, record.urlLength);
    }
};

// Adds one text for each item, even an empty one, so that a text's number in the index equals its
// record's number in `items`. The index is built aside and moved in at the end; a cancelled build
// leaves the store's index as it was.
void BuildIndex(HistoryWindow::Store& store) {
    zplatform::FoldedTextIndex index;
    for (const HistoryItem& item : store.items) {
        if (store.cancelled) {
            return;
        }
        index.Add(ShownBody(item));
    }
    store.index = std::move(index);
}

// The loader: reads the whole file, decodes it from the newest record back
// and reports as it goes, then builds the search index.
void LoadHistory(std::shared_ptr<HistoryWindow::Store> store) {
    // The shared pointer taken by value keeps the Store alive for as long as this thread runs. If
    // the file can't be opened, no records are collected and the rest still runs, ending in a
    // loaded, empty history.
    RawRecords raw;
    BFile file(store->path.c_str(), B_READ_ONLY);
    if (file.InitCheck() == B_OK) {
        off_t size = 0;
        file.GetSize(&size);
        // Reserving the file's size spares repeated regrowing while the records are appended. A
        // size below zero counts as 0.
        raw.bytes.reserve(static_cast<size_t>(std::max<off_t>(size, 0)));
        // A record being appended meanwhile is cut short at the end and dropped.
        HistoryFileReader reader(&file);
        HistoryRecord record;
        while (!store->cancelled && reader.NextRecord(&record)) {
            RawRecords::Record kept{record.time,        record.kind, 0,
                                    record.text.size(), 0,           record.url.size()};
            // The URL goes in first and the text right after it. With a URL of 3 bytes and a text
            // of 5 in an empty buffer, the URL starts at 0, the text at 3 and the next record at
            // 8.
            kept.url = raw.bytes.size();
            raw.bytes.append(record.url);
            kept.text = raw.bytes.size();
            raw.bytes.append(record.text);
            raw.records.push_back(kept);
        }
    }
    const int32 count = static_cast<int32>(raw.records.size());
    {
        std::lock_guard<std::mutex> lock(store->mutex);
        // The full size is set once, before any item is filled, so the vector does not reallocate
        // while the window reads finished items and the loader writes older ones. A `decodedFrom`
        // equal to the count means that nothing is ready yet.
        store->items.resize(raw.records.size());
        store->decodedFrom = count;
    }
    // The first report comes as soon as one page is decoded, later ones after each kProgressStep
    // records. With 50000 records the reports come at 49800, 29800 and 9800, and the one after the
    // loop brings the boundary to 0. With fewer than 200 records this value is negative and that
    // last report is the first.
    int32 nextReport = count - kFirstPage;
    for (int32 i = count - 1; i >= 0 && !store->cancelled; --i) {
        HistoryItem& item = store->items[static_cast<size_t>(i)];
        const RawRecords::Record& from = raw.records[static_cast<size_t>(i)];
        item.time = from.time;
        item.kind = from.kind;
        item.text = HistoryWindow::DecodeText(from.kind, raw.Text(from), store->encoding);
        if (IsUrlKind(from.kind)) {
            item.url = CutUtf8(std::string(raw.Url(from)), kDescriptionSize - 1);
        }
        if (i <= nextReport) {
            store->Publish(i, kLoadProgress);
            nextReport = i - kProgressStep;
        }
    }
    // A cancelled loader leaves without a final report, and `loaded` stays false.
    if (store->cancelled) {
        return;
    }
    // Swapping with temporaries gives the memory back right away, where clear() could keep the
    // capacity. The raw bytes are no longer needed, and the index is about to take memory of its
    // own.
    RawRecords().bytes.swap(raw.bytes);
    std::vector<RawRecords::Record>().swap(raw.records);
    store->Publish(0, kLoadProgress);
    BuildIndex(*store);
    if (store->cancelled) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(store->mutex);
        // Set after the index is in place and under the lock, so whoever sees `loaded` as true
        // through IsLoaded can also use the index. The message follows it because its handler may
        // start a waiting search, which asks IsLoaded first.
        store->loaded = true;
    }
    store->window.SendMessage(kLoadDone);
}

// Every place of the folded query in the index; `cancelled` or a newer
// search ends it early.
void RunSearch(std::shared_ptr<HistoryWindow::Store> store, std::string query, int32 generation) {
    // Runs without the lock so that a long search does not hold up the window. The index does not
    // change once the history is loaded.
    std::vector<int64> found = store->index.Find(query, &store->cancelled);
    {
        std::lock_guard<std::mutex> lock(store->mutex);
        // Hits, length and generation change together under one lock, so SearchFinished can't pick
        // up the hits of one query with the length of another.
        store->result = std::move(found);
        store->resultLength = zplatform::FoldedTextIndex::QueryLength(query);
        store->resultGeneration = generation;
    }
    BMessage done(kSearchDone);
    done.AddInt32("generation", generation);
    store->window.SendMessage(&done);
}

} // namespace

// ---- Construction ------------------------------------------------------------------------

HistoryWindow::HistoryWindow(uint32 uin, uint32 ownUin, ZManager* manager, uint32 encoding)
    : BWindow(BRect(30, 30, 430, 330), "", B_TITLED_WINDOW, 0), uin(uin), ownUin(ownUin),
      manager(manager), locale(manager ? manager->locale : nullptr) {
    if (manager && manager->people) {
        if (const char* name = manager->people->FindNameForUIN(uin)) {
            contactName = name;
        }
    }
    if (manager && manager->protocolManager) {
        ownName = manager->protocolManager->CopyDisplayName();
    }
    if (manager && manager->prefs) {
        showLinks = manager->prefs->ReadBool("cw_lk", true, false);
    }
    const std::string title = std::string(" ") + Text("text60") + ":" + contactName.String();
    SetTitle(title.c_str());
    SetWorkspaces(B_ALL_WORKSPACES);
    BuildViews();
    // The encoding is in place and the view empty before any record arrives.
    SetEncoding(encoding);
    Show();
    StartLoading();
    // Repeats until the runner is deleted. Each tick compares the search field with the current
    // query and checks whether the scroll bar stands at an end of the page.
    const BMessage check(kCheckScroll);
    scrollWatch = new BMessageRunner(BMessenger(this), &check, kScrollWatchInterval);
}

HistoryWindow::~HistoryWindow() {
    // The order matters: first no more ticks, then both threads joined, since destroying a
    // std::thread that is still joinable ends the program, and then the store they worked on.
    delete scrollWatch;
    StopThreads();
    LetGoOfStore();
    if (manager && manager->windowManager) {
        manager->windowManager->CloseGeneralWindow(this, false);
    }
}

// Without a locale the key itself is returned, so labels stay non-null and show their key.
const char* HistoryWindow::Text(const char* key) const {
    return locale ? locale->FindString(key) : key;
}

void HistoryWindow::BuildViews() {
    const BRect bounds = Bounds();
    BBox* box =
        new BBox(bounds, "history_box", B_FOLLOW_ALL, B_WILL_DRAW | B_FRAME_EVENTS, B_PLAIN_BORDER);
    AddChild(box);
    const float width = bounds.Width();
    const float height = bounds.Height();

    // The search strip fills the space above the conversation.
    const std::string find = std::string(Text("text1800")) + ":";
    searchField = new BTextControl(BRect(20, 5, width - 160, 25), "search_field", find.c_str(), "",
                                   nullptr, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    searchField->SetDivider(36);
    box->AddChild(searchField);
    // The buttons are given no target, so their messages go to the window and arrive in
    // MessageReceived.
    previousButton =
        new BButton(BRect(width - 155, 4, width - 125, 25), "previous_button", "\xE2\x96\xB2",
                    new BMessage(kFindPrevious), B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    box->AddChild(previousButton);
    nextButton = new BButton(BRect(width - 122, 4, width - 92, 25), "next_button", "\xE2\x96\xBC",
                             new BMessage(kFindNext), B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    box->AddChild(nextButton);
    searchStatus = new BStringView(BRect(width - 88, 5, width - 18, 25), "search_status", "",
                                   B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    BFont small(be_plain_font);
    small.SetSize(10);
    searchStatus->SetFont(&small);
    box->AddChild(searchStatus);

    const BRect frame(20, 30, width - 35, height - 50);
    // The text rectangle is in the view's own coordinates, so the frame is moved to the origin
    // first. At the initial window size the frame (20, 30, 365, 250) becomes (0, 0, 345, 220), and
    // the inset makes it (2, 2, 343, 218).
    BRect textRect = frame.OffsetToCopy(0, 0);
    textRect.InsetBy(2, 2);
    textView = new FancyTextView(frame, "Textbox", manager, textRect, B_FOLLOW_ALL,
                                 B_WILL_DRAW | B_FRAME_EVENTS);
    textView->MakeEditable(false);
    textView->SetStylable(true);
    textView->SetViewColor(kPaneGrey);
    BFont base(be_plain_font);
    base.SetSize(11);
    textView->SetBaseFontAndColor(base, kBlack, true);
    textView->SetShowLinks(showLinks);
    // The page code sets the scroll position itself, through ShowNewestPage, the ScrollRecord
    // methods and ShowCurrentHit.
    textView->SetAutoScrollEnabled(false);
    scrollView = new BScrollView("scroll_history", textView, B_FOLLOW_ALL, 0, false, true);
    box->AddChild(scrollView);

    BButton* remove =
        new BButton(BRect(18, height - 45, 98, height - 25), "delete_button", Text("deletebutton"),
                    new BMessage(HISTORY_DELETE), B_FOLLOW_LEFT | B_FOLLOW_BOTTOM);
    box->AddChild(remove);
    BButton* close = new BButton(BRect(width - 68, height - 45, width - 18, height - 25),
                                 "close_button", Text("closebutton"), new BMessage(HISTORY_CLOSE),
                                 B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    box->AddChild(close);
    // Labels longer than the Part's widths keep their text: the buttons grow
    // away from the window's edge.
    float preferred = 0;
    float unused = 0;
    remove->GetPreferredSize(&preferred, &unused);
    if (preferred > remove->Frame().Width()) {
        remove->ResizeTo(preferred, remove->Frame().Height());
    }
    close->GetPreferredSize(&preferred, &unused);
    if (preferred > close->Frame().Width()) {
        // Moved left by as much as it grows, so the right edge stays put. A button 50 wide that
        // needs 70 moves by -20 and is then widened to 70.
        const float grow = preferred - close->Frame().Width();
        close->MoveBy(-grow, 0);
        close->ResizeTo(preferred, close->Frame().Height());
    }
}

void HistoryWindow::StartLoading() {
    // The old threads must be finished before their store is let go. The new Store starts with
    // `cancelled` false and its own empty index.
    StopThreads();
    LetGoOfStore();
    store = std::make_shared<Store>();
    store->encoding = encoding;
    store->window = BMessenger(this);
    if (manager && manager->history) {
        store->path = manager->history->Writer()->ConversationPath(uin, ownUin);
    }
    // Lets the next progress message show the newest page; while this is false, CheckScroll does
    // nothing.
    pageShown = false;
    pageFirst = pageLast = 0;
    loader = std::thread(LoadHistory, store);
}

// `cancelled` goes first, so that the joins wait for a thread to notice it and not for its whole
// work. Joined threads are no longer joinable, so a second call does nothing more. Messages the
// threads have already posted can still arrive afterwards.
void HistoryWindow::StopThreads() {
    if (store) {
        store->cancelled = true;
    }
    if (loader.joinable()) {
        loader.join();
    }
    if (searcher.joinable()) {
        searcher.join();
    }
}

// Callers join the threads first, so the window holds the last reference. With more than kPageMost
// items that reference moves to a detached thread, which frees the records and the index; a
// smaller store is freed right here. Either way `store` is null on return.
void HistoryWindow::LetGoOfStore() {
    // A long history takes a while to free; the interface does not wait for it.
    if (store && store->items.size() > static_cast<size_t>(kPageMost)) {
        std::thread([gone = std::move(store)]() mutable { gone.reset(); }).detach();
    }
    store.reset();
}

bool HistoryWindow::IsLoaded() const {
    if (!store) {
        return false;
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    return store->loaded;
}

// Counts the records as soon as the file has been read, even those not yet decoded. Before that
// the result is 0.
int32 HistoryWindow::CountRecords() const {
    if (!store) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    return static_cast<int32>(store->items.size());
}

// The pointer is good until the next change of the status text.
const char* HistoryWindow::SearchStatus() const {
    return status.c_str();
}

// ---- Text -----------------------------------------------------------------------------------

std::string HistoryWindow::FixLineBreaks(std::string_view text) {
    // CR LF and a lone CR both become one LF: "a\r\nb\rc\r" gives "a\nb\nc". The CR before an LF
    // adds nothing, since the LF is copied in the next round.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 == text.size()) {
            break; // a CR at the very end is dropped
        } else if (text[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

std::string HistoryWindow::DecodeText(int32 kind, std::string_view text, uint32 encoding) {
    // Received records written since texts arrive in UTF-8 say so; they read
    // as they were shown, whatever the contact's encoding is now.
    const bool utf8 = StoredTextIsUtf8(kind, &text);
    // Must come after StoredTextIsUtf8, which gets the address of `text` and can change what it
    // covers.
    std::string fixed = FixLineBreaks(text);
    std::string decoded;
    if (utf8) {
        decoded =
            CutUtf8(std::move(fixed), (kind == HISTORY_RECORD_RECEIVED_URL       ? kDescriptionSize
                                       : kind == HISTORY_RECORD_RECEIVED_MESSAGE ? kReceivedSize
                                                                                 : kSentSize) -
                                          1);
    } else if (kind == HISTORY_RECORD_RECEIVED_MESSAGE) {
        decoded = ChatWindow::ToUtf8(encoding, fixed, kReceivedSize);
    } else if (kind == HISTORY_RECORD_RECEIVED_URL) {
        decoded = ChatWindow::ToUtf8(encoding, fixed, kDescriptionSize);
    } else {
        // Sent texts are stored as typed, in UTF-8.
        decoded = CutUtf8(std::move(fixed), kSentSize - 1);
    }
    // A zero byte would end the text early; it shows as a mark instead.
    std::string out;
    // The mark takes three bytes for one and is put in after the cut, so a text with zero bytes
    // can come out longer than the buffer sizes above.
    out.reserve(decoded.size());
    for (char c : decoded) {
        if (c == '\0') {
            out += "\xEF\xBF\xBD";
        } else {
            out += c;
        }
    }
    return out;
}

// Empties the view together with the offsets and hits that describe it. Records already decoded
// are not converted again; the new value is used by the next StartLoading and by AppendRecord. The
// looper's lock nests, so this may also be called from the window's own thread, and if locking
// fails nothing changes.
void HistoryWindow::SetEncoding(uint32 newEncoding) {
    if (!Lock()) {
        return;
    }
    encoding = newEncoding;
    textView->Clear();
    bodyStarts.clear();
    statementStarts.clear();
    shownHits.clear();
    textView->SetHighlights({});
    Unlock();
}

// ---- Statements -----------------------------------------------------------------------------

void HistoryWindow::DisplayDateTime(int32 time) {
    // AddRecord measures these same two strings to find where the body begins, so anything
    // inserted here must be counted there too.
    const auto [date, clock] = DateAndTime(time);
    textView->SetFontColor(kDateColor);
    textView->InsertSomeText(date.c_str());
    textView->SetFontColor(kTimeColor);
    textView->InsertSomeText(clock.c_str());
}

void HistoryWindow::ShowMarkup(const std::string& markup) {
    HTMLParser parser;
    parser.Parse(markup.c_str());
    GenList<zTextElement>* runs = parser.Styles();
    // The addresses found in the plain text are worked into the same run list before it is shown.
    // The list is freed here, once AddStyledText has used it.
    LinkPlainAddresses(parser.plainText, parser.plainLength, runs);
    textView->AddStyledText(parser.plainText, runs, true);
    delete runs;
}

void HistoryWindow::ShowURL(const std::string& url, const std::string& description) {
    textView->AddURLText(url, description);
}

void HistoryWindow::AddRecord(const HistoryItem& item) {
    // A kind outside 0..3 is taken as the nearer end, so 7 is drawn as 3, which keeps the index
    // into kLabelColors in range.
    const int32 kind = std::clamp<int32>(item.kind, 0, 3);
    // Taken before anything is inserted. `statementStarts` and `bodyStarts` get one entry per
    // shown record, so the entry for a record is at its number minus `pageFirst`.
    statementStarts.push_back(textView->NextStatementStart());
    textView->ClearInsertStuff();
    DisplayDateTime(item.time);
    textView->SetFontAttribute(B_BOLD_FACE, true);
    textView->SetFontColor(kLabelColors[kind]);
    std::string label;
    switch (kind) {
    case HISTORY_RECORD_SENT_MESSAGE:
        label = ownName.String();
        break;
    case HISTORY_RECORD_RECEIVED_MESSAGE:
        label = contactName.String();
        break;
    case HISTORY_RECORD_SENT_URL:
        label = Text("text41");
        break;
    default:
        label = Text("text42");
        break;
    }
    label += ": ";
    textView->InsertSomeText(label.c_str());
    textView->ResetFontToBase();
    const auto [date, clock] = DateAndTime(item.time);
    // Rebuilds what was inserted before the body to get its length in the view. With 11 bytes of
    // date, 6 of time and a label of 4, a statement starting at 1000 has its body at 1021, as long
    // as TextAsStored leaves the text as it is.
    const std::string prefix = date + clock + label;
    bodyStarts.push_back(
        statementStarts.back() +
        static_cast<int32>(
            zplatform::TextAsStored(prefix.data(), static_cast<int32>(prefix.size())).size()));
    if (IsUrlKind(kind)) {
        ShowURL(item.url, item.text);
    } else {
        ShowMarkup(item.text);
    }
    textView->AddStatement();
}

// Replaces the whole view with the records from `first` up to but not including `last`. All of
// them must be decoded already, so `first` may not be below the store's `decodedFrom`.
void HistoryWindow::ShowPage(int32 first, int32 last) {
    textView->Clear();
    textView->SetHighlights({});
    bodyStarts.clear();
    statementStarts.clear();
    textView->HoldStatements();
    for (int32 i = first; i < last; ++i) {
        AddRecord(store->items[static_cast<size_t>(i)]);
    }
    textView->ReleaseStatements();
    // The bounds are set before HighlightShownHits because it uses them to pick the hits and to
    // index `bodyStarts`.
    pageFirst = first;
    pageLast = last;
    pageShown = true;
    HighlightShownHits();
}

void HistoryWindow::ShowNewestPage() {
    const int32 count = static_cast<int32>(store->items.size());
    // A history of 50 records gives -150 here, and the decoded boundary, 0 or more, takes its
    // place. By the time the message is handled the boundary may be far lower, yet at most
    // kFirstPage records are shown.
    ShowPage(std::max(store->DecodedFrom(), count - kFirstPage), count);
    textView->ScrollToBottom();
}

void HistoryWindow::ScrollRecordToTop(int32 record) {
    BScrollBar* bar = scrollView->ScrollBar(B_VERTICAL);
    // Records outside the page have no entry in `statementStarts`.
    if (!bar || record < pageFirst || record >= pageLast) {
        return;
    }
    const BPoint where =
        textView->PointAt(statementStarts[static_cast<size_t>(record - pageFirst)]);
    const float y = where.y - textView->TextRect().top + bar->Value();
    textView->ScrollTo(BPoint(0, std::max(0.0f, y)));
}

void HistoryWindow::ScrollRecordToBottom(int32 record) {
    BScrollBar* bar = scrollView->ScrollBar(B_VERTICAL);
    if (!bar || record < pageFirst || record >= pageLast) {
        return;
    }
    const BPoint where =
        textView->PointAt(statementStarts[static_cast<size_t>(record - pageFirst)]);
    const float y = where.y - textView->TextRect().top + bar->Value();
    const float visible = textView->Bounds().Height();
    // Puts the start of the record at the lower edge, so what shows is the text before it. A
    // record at 900 in a view 220 high scrolls to 680; near the top the result is held at 0.
    textView->ScrollTo(BPoint(0, std::max(0.0f, y - visible)));
}

void HistoryWindow::CheckScroll() {
    BScrollBar* bar = scrollView->ScrollBar(B_VERTICAL);
    if (!pageShown || !bar) {
        return;
    }
    float min = 0;
    float max = 0;
    bar->GetRange(&min, &max);
    const float value = bar->Value();
    const int32 decodedFrom = store->DecodedFrom();
    const int32 count = static_cast<int32>(store->items.size());
    // When the page fits without scrolling, min and max are equal and this branch is taken, so a
    // short page keeps filling with older records until it can scroll or none are left. The other
    // branch asks for max above min for that reason.
    if (value <= min && pageFirst > decodedFrom) {
        // Older records above the ones shown, keeping the top one in its place.
        const int32 top = pageFirst;
        // The page grows upwards until it reaches kPageMost, then loses records at the other end.
        // From 4200 to 5000 it becomes 3900 to 4900. ShowPage changes `pageFirst`, so the old top
        // is remembered first and scrolled back into place.
        const int32 first = std::max(decodedFrom, pageFirst - kPageStep);
        ShowPage(first, std::min(pageLast, first + kPageMost));
        ScrollRecordToTop(top);
    } else if (max > min && value >= max && pageLast < count) {
        const int32 bottom = pageLast;
        const int32 last = std::min(count, pageLast + kPageStep);
        // The mirror case: from 3900 to 4900 of 5000 records the page becomes 4000 to 5000.
        // `bottom` is then the first record that was not shown before, and the scroll leaves it
        // just below the visible part.
        ShowPage(std::max(pageFirst, last - kPageMost), last);
        ScrollRecordToBottom(bottom);
    }
}

void HistoryWindow::AppendRecord(BMessage* message) {
    // A record posted to the window joins the end of the history (it is not
    // in the search index).
    if (!IsLoaded()) {
        // Until the loader is done it still writes into `items`, and adding an element could move
        // the whole vector under it.
        return;
    }
    HistoryItem item;
    item.kind = static_cast<int32>(message->what);
    int64 time = 0;
    message->FindInt64("time", &time);
    item.time = static_cast<int32>(time);
    const char* text = nullptr;
    const char* url = nullptr;
    message->FindString("TEXT", &text);
    message->FindString("URL", &url);
    item.text = DecodeText(item.kind, text ? text : "", encoding);
    item.url = IsUrlKind(item.kind) && url ? url : "";
    // Compared before the record is added, since that changes the size. If the page does not reach
    // the end, the view is left alone and CheckScroll brings the record in when the reader scrolls
    // down.
    const bool atEnd = pageLast == static_cast<int32>(store->items.size());
    store->items.push_back(item);
    if (atEnd) {
        AddRecord(store->items.back());
        // The page may grow past kPageMost this way; the next ShowPage from CheckScroll trims it.
        pageLast++;
        textView->ScrollToBottom();
    }
}

// ---- Search ---------------------------------------------------------------------------------

void HistoryWindow::SearchEdited() {
    const char* text = searchField->Text();
    const std::string typed = text ? text : "";
    // This is called on every tick, and the comparison keeps an unchanged field from starting the
    // search anew and losing the current hit.
    if (typed != query) {
        StartSearch(typed);
    }
}

void HistoryWindow::StartSearch(const std::string& newQuery) {
    query = newQuery;
    // Raised for an emptied field as well, so a search that finishes afterwards can't bring its
    // hits back.
    ++searchGeneration;
    hits.clear();
    currentHit = -1;
    if (query.empty()) {
        searchDone = true;
        searchWaiting = false;
        HighlightShownHits();
        UpdateSearchStatus();
        return;
    }
    searchDone = false;
    if (!IsLoaded()) {
        // kLoadDone starts the search again with the same query once the index is there.
        searchWaiting = true;
        UpdateSearchStatus();
        return;
    }
    searchWaiting = false;
    // Assigning to a std::thread that is still joinable ends the program, so the previous one is
    // joined even if it finished long ago.
    if (searcher.joinable()) {
        searcher.join();
    }
    // The thread gets its own copies of the query and the generation, so later edits don't reach
    // it.
    searcher = std::thread(RunSearch, store, query, searchGeneration);
    UpdateSearchStatus();
}

void HistoryWindow::SearchFinished() {
    {
        std::lock_guard<std::mutex> lock(store->mutex);
        // The comparison uses the number stored with the result and not the one in the message, so
        // the hits taken below belong to the current query whichever search sent the message.
        if (store->resultGeneration != searchGeneration) {
            return; // an older search; a newer one is on its way
        }
        hits = store->result;
        hitLength = store->resultLength;
    }
    searchDone = true;
    // The newest hit first: the view starts at the newest records.
    currentHit = hits.empty() ? -1 : static_cast<int32>(hits.size()) - 1;
    ShowCurrentHit();
    UpdateSearchStatus();
}

void HistoryWindow::StepHit(int32 step) {
    if (hits.empty()) {
        return;
    }
    const int32 count = static_cast<int32>(hits.size());
    // The remainder of a negative number is negative in C++, so the count is added and the
    // remainder taken once more. With 3 hits, a step of -1 from hit 0 gives -1, then 2, the last
    // one.
    currentHit = ((currentHit + step) % count + count) % count;
    ShowCurrentHit();
    UpdateSearchStatus();
}

void HistoryWindow::ShowCurrentHit() {
    if (currentHit < 0) {
        HighlightShownHits();
        return;
    }
    const int32 record = store->index.Locate(hits[static_cast<size_t>(currentHit)]).first;
    if (record < pageFirst || record >= pageLast) {
        const int32 count = static_cast<int32>(store->items.size());
        // Puts the record near the middle of a full page, held inside the history. Of 12000
        // records, record 5000 gives 4500 to 5500, record 100 gives 0 to 1000 and record 11900
        // gives 11000 to 12000. Hits exist only after loading, so all these records are decoded.
        const int32 first = std::clamp(record - kPageMost / 2, 0, std::max(0, count - kPageMost));
        ShowPage(first, std::min(count, first + kPageMost));
    } else {
        HighlightShownHits();
    }
    if (currentShown >= 0) {
        const text_highlight& shown = shownHits[static_cast<size_t>(currentShown)];
        // Both ends are scrolled to, the start last, so that the start is what stays in sight if
        // the hit doesn't fit. `currentShown` was set just before by HighlightShownHits, directly
        // or through ShowPage.
        textView->ScrollToOffset(shown.end);
        textView->ScrollToOffset(shown.start);
    }
}

void HistoryWindow::HighlightShownHits() {
    shownHits.clear();
    currentShown = -1;
    // Records appended after loading have no text in the index, so hits are looked for up to this
    // count at most.
    const int32 indexed = store ? store->index.CountTexts() : 0;
    const int32 last = std::min(pageLast, indexed);
    if (!hits.empty() && pageShown && pageFirst < last) {
        const zplatform::FoldedTextIndex& index = store->index;
        // A binary search for the first hit that lies in the page or after it; the hits before it
        // all belong to older records.
        auto hit = std::partition_point(hits.begin(), hits.end(), [&](int64 place) {
            return index.Locate(place).first < pageFirst;
        });
        // Hits nearest the current one are highlighted when there are very many.
        if (currentHit >= 0 && hits.end() - hit > static_cast<ptrdiff_t>(kMostHighlights)) {
            const auto current = hits.begin() + currentHit;
            hit = std::max(hit, current - static_cast<ptrdiff_t>(kMostHighlights / 2));
        }
        std::string shown;
        int32 shownRecord = -1;
        for (; hit != hits.end() && shownHits.size() < kMostHighlights; ++hit) {
            const auto [record, inside] = index.Locate(*hit);
            if (record >= last) {
                break;
            }
            // Hits of one record follow each other, so its text is built once and used for all of
            // them.
            if (shownRecord != record) {
                shown = ShownBody(store->items[static_cast<size_t>(record)]);
                shownRecord = record;
            }
            const int32 base = bodyStarts[static_cast<size_t>(record - pageFirst)];
            text_highlight mark;
            // Places count in the index's units, while the view counts bytes. Each end is
            // converted on its own, because folded and shown text may differ in length.
            mark.start = base + zplatform::FoldedTextIndex::Utf8Offset(shown, inside);
            mark.end = base + zplatform::FoldedTextIndex::Utf8Offset(shown, inside + hitLength);
            const bool current = currentHit >= 0 && hit - hits.begin() == currentHit;
            if (current) {
                currentShown = static_cast<int32>(shownHits.size());
            }
            mark.background = current ? kCurrentHitColor : kHitColor;
            shownHits.push_back(mark);
        }
    }
    if (textView) {
        textView->SetHighlights(shownHits);
    }
}

void HistoryWindow::UpdateSearchStatus() {
    if (query.empty()) {
        status.clear();
    } else if (!searchDone) {
        status = Text("text1803");
    } else if (hits.empty()) {
        status = Text("text1801");
    } else {
        // Counted from 1 with the oldest hit first, so a finished search with 37 hits starts at 37
        // of 37.
        status = std::to_string(currentHit + 1) + " " + Text("text1802") + " " +
                 std::to_string(hits.size());
    }
    searchStatus->SetText(status.c_str());
}

// ---- Deleting -------------------------------------------------------------------------------

void HistoryWindow::AskDelete() {
    // Button 0 is "no" and also answers to Escape; button 1 is "yes". Its number comes back as
    // "which" in kDeleteAnswer, so changing the order of the buttons means changing that test too.
    BAlert* alert =
        new BAlert("delete warning", Text("text61"), Text("nobutton"), Text("yesbutton"), nullptr,
                   B_WIDTH_AS_USUAL, B_OFFSET_SPACING, B_WARNING_ALERT);
    alert->SetShortcut(0, B_ESCAPE);
    // Answered later: the window (and every other) stays live meanwhile.
    alert->Go(new BInvoker(new BMessage(kDeleteAnswer), this));
}

void HistoryWindow::DeleteHistory() {
    StopThreads();
    // Called with the unchanged encoding for its other effect, emptying the view and its offsets.
    SetEncoding(encoding);
    LetGoOfStore();
    store = std::make_shared<Store>();
    {
        std::lock_guard<std::mutex> lock(store->mutex);
        // The empty store counts as loaded, so that AppendRecord accepts new records and a search
        // can run at once.
        store->loaded = true;
    }
    // An empty page that counts as shown: a load message still in the queue does not rebuild it,
    // and the next posted record finds the page at the end and is added to the view.
    pageShown = true;
    pageFirst = pageLast = 0;
    // The query stays in the field, so it is run again over the empty index, which drops the old
    // hits and updates the status.
    StartSearch(query);
    if (!manager) {
        return;
    }
    if (manager->history) {
        manager->history->Clear(uin, ownUin);
        // After the records still queued, so that none of them brings it back.
        manager->history->Writer()->DeleteFileAfterQueued(uin, ownUin);
    }
    if (manager->windowManager) {
        BMessage clear(CHAT_CLEAR_HISTORY);
        clear.AddInt32("UIN", static_cast<int32>(uin));
        clear.AddInt32("wtype", WTYPE_CHAT);
        manager->windowManager->ForwardIncomingMessage(&clear, false);
    }
}

// ---- Messages -------------------------------------------------------------------------------

void HistoryWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case HISTORY_RECORD_SENT_MESSAGE:
    case HISTORY_RECORD_RECEIVED_MESSAGE:
    case HISTORY_RECORD_SENT_URL:
    case HISTORY_RECORD_RECEIVED_URL:
        AppendRecord(message);
        break;
    case kLoadProgress:
        // The first report fills the view. Later ones need no action here, since CheckScroll reads
        // the lowered boundary when the reader reaches the top.
        if (!pageShown) {
            ShowNewestPage();
        }
        break;
    case kLoadDone:
        if (!pageShown) {
            ShowNewestPage();
        }
        if (searchWaiting) {
            StartSearch(query);
        }
        break;
    case kSearchDone:
        SearchFinished();
        break;
    case kCheckScroll:
        // The field tells of no edits; what it holds is looked at here too.
        SearchEdited();
        CheckScroll();
        break;
    case kSearchEdited:
        SearchEdited();
        break;
    case kFindNext:
        // Takes in an edit the tick has not seen yet. If that starts a new search, the hits are
        // gone and StepHit does nothing; SearchFinished then picks the newest hit.
        SearchEdited();
        StepHit(1);
        break;
    case kFindPrevious:
        SearchEdited();
        StepHit(-1);
        break;
    case HISTORY_DELETE:
        AskDelete();
        break;
    case kDeleteAnswer: {
        int32 which = -1;
        // A missing answer leaves `which` at -1 and deletes nothing.
        if (message->FindInt32("which", &which) == B_OK && which == 1) {
            DeleteHistory();
        }
        break;
    }
    case HISTORY_CLOSE:
        // Destroys the window, so no member may be touched after this call.
        Quit();
        break;
    case HISTORY_REPLAY_DONE:
        // The window is shown once, when it is built.
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

void HistoryWindow::DispatchMessage(BMessage* message, BHandler* target) {
    const char* bytes = nullptr;
    // Key presses are looked at here, before a view gets them, so the search keys work wherever
    // the focus is. Everything else goes straight on.
    if (message->what != B_KEY_DOWN || message->FindString("bytes", &bytes) != B_OK || !bytes) {
        BWindow::DispatchMessage(message, target);
        return;
    }
    int32 modifiers = 0;
    message->FindInt32("modifiers", &modifiers);
    const bool command = modifiers & B_COMMAND_KEY;
    const bool shift = modifiers & B_SHIFT_KEY;
    if (command && (bytes[0] == 'f' || bytes[0] == 'F')) {
        searchField->MakeFocus(true);
        // With everything selected, the next typed text replaces the old query.
        searchField->Select(0, static_cast<int32>(std::strlen(searchField->Text())));
        return;
    }
    if (command && (bytes[0] == 'g' || bytes[0] == 'G')) {
        // Posted as the messages the two buttons send, so keys and buttons take the same path
        // through MessageReceived.
        PostMessage(shift ? kFindPrevious : kFindNext);
        return;
    }
    if (CurrentFocus() == searchField) {
        if (bytes[0] == B_ENTER && !command) {
            PostMessage(shift ? kFindPrevious : kFindNext);
            return;
        }
        if (bytes[0] == B_ESCAPE) {
            textView->MakeFocus(true);
            return;
        }
        BWindow::DispatchMessage(message, target);
        // The search follows what the field holds once it has taken the key.
        PostMessage(kSearchEdited);
        return;
    }
    BWindow::DispatchMessage(message, target);
}

bool HistoryWindow::QuitRequested() {
    return true;
}

void HistoryWindow::FrameResized(float width, float height) {
    BWindow::FrameResized(width, height);
    BRect textRect = textView->Bounds();
    // The same inset as in BuildViews, so the margin stays the same after resizing.
    textRect.InsetBy(2, 2);
    textView->SetTextRect(textRect);
}
