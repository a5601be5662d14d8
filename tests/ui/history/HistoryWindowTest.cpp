// The history window on real history files in the test's settings folder:
// the four kinds of record with their prefixes, colours, labels and links,
// texts in the contact's encoding, damaged files, deleting (with the writer's
// queue and an open chat window), and the search over the whole history.

#include <Alert.h>
#include <Button.h>
#include <TextControl.h>
#include <UTF8.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "ChatWindow.h"
#include "ContactsTestSupport.h"
#include "ConversationSearch.h"
#include "FancyView.h"
#include "Globals.h"
#include "HTMLView.h"
#include "History.h"
#include "HistoryIO.h"
#include "HistoryWindow.h"
#include "Locale.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "WindowManager.h"
#include "ZManager.h"

using namespace contacts_test;
namespace fs = std::filesystem;

namespace {

// The tests write encoded records into the contact's history file, open a window on it and compare
// the text, colours, links and hits it shows with what those records must give. Loading, searching
// and writing finish later than the call that starts them, so Open, Search and OpenChat wait for a
// finished state and then call Settle before a test reads anything. Preferences and the file have
// to be in place before the window opens. Two tests hold the writer's FileLock to fix the order of
// reads and writes, and must release it before they wait for anything that needs the file.
constexpr uint32 kMe = 181001;
constexpr uint32 kBob = 181002;
// Records get this time unless the caller passes another, so a single Prefix(kTime) fits every
// line a test expects.
constexpr int32 kTime = 1000000000;

// Kind 0 is a sent text, 1 a received text, 2 an outgoing URL and 3 an incoming URL. The bytes
// come from HistoryIO's own encoder, so the tests don't depend on the record layout.
std::string Record(int32 kind, const std::string& text, const std::string& url = "",
                   int32 time = kTime) {
    chatEntry entry;
    entry.kind = kind;
    entry.text = BString(text.data(), static_cast<int32>(text.size()));
    entry.url = url.c_str();
    entry.time = time;
    return HistoryIO::EncodeRecord(entry);
}

// Uses local time, as the window does, so the expected text follows the time zone of the machine.
// In UTC kTime gives "2001-09-09 01:46 "; the seconds are dropped and the closing space is part of
// the prefix.
std::string Prefix(int32 time) {
    const std::time_t when = time;
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M ", &local);
    return text;
}

// The piece after the last newline is kept even when empty: "a\n" gives {"a", ""} and "" gives
// {""}. A stray newline at the end of a view therefore makes a comparison fail.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

// The font is fetched along with the colour and thrown away.
rgb_color ColorAt(BTextView* view, int32 offset) {
    rgb_color color;
    BFont font;
    view->GetFontAndColor(offset, &font, &color);
    return color;
}

// Alpha is left out of the comparison.
bool Same(rgb_color a, rgb_color b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// A key on the field's line edit (or the view's widget), as the user types it.
void Key(BView* view, int key, const QString& text, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* widget = view->NativeWidget();
    // A text control's native widget wraps the line edit that handles typing, so the events must
    // go to the inner widget. A view without a line edit gets them itself.
    if (auto* edit = widget->findChild<QLineEdit*>()) {
        widget = edit;
    }
    widget->setFocus();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    // sendEvent delivers before it returns, which is why the event can live on the stack.
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
    Settle();
}

// Sets up one account, Alice, with one contact, Bob. GoogleTest builds a new fixture for each
// test, so the services start anew each time.
class HistoryWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = services.manager;
        manager->ownUin = kMe;
        manager->prefs->LoadUserFile(kMe);
        manager->protocolManager->SetNick("Alice");
        manager->people->AddPerson(kBob, "Bob", ICQStatus(7), B_MS_WINDOWS_CONVERSION, false, false,
                                   true);
        // Made here because the tests write the history file straight into this folder, before the
        // program has stored anything itself.
        fs::create_directories(Folder());
    }
    // Windows were given the manager, which belongs to the services member, and members are
    // destroyed after TearDown. Windows still open have to go first. Quit needs the window locked,
    // and a failed Lock means there is nothing left to quit.
    void TearDown() override {
        for (BWindow* open : OpenWindows()) {
            if (open->Lock()) {
                open->Quit();
            }
        }
        Settle();
    }

    // With the two uins above this gives "history-181001", and File below names the contact's file
    // "181002" inside it.
    std::string Folder() { return SettingsFolder() + "/history-" + std::to_string(kMe); }
    std::string File() { return Folder() + "/" + std::to_string(kBob); }

    HistoryWindow* Open(uint32 encoding = B_MS_WINDOWS_CONVERSION) {
        auto* window = new HistoryWindow(kBob, kMe, manager, encoding);
        manager->windowManager->AddGeneralWindow(window);
        // IsLoaded alone is not enough: FirstShown stays negative until the view has been filled.
        // It reaches 0 for an empty or missing file too. EXPECT is used because ASSERT cannot
        // stand in a function that returns a value.
        EXPECT_TRUE(WaitUntil([&] { return window->IsLoaded() && window->FirstShown() >= 0; }));
        Settle();
        return window;
    }
    std::string ViewText(HistoryWindow* window) { return window->ConversationView()->Text(); }
    // Starts the search by message instead of by typing. SearchDone may still be true from the
    // previous query, so the wait also asks that Query has become the new text.
    void Search(HistoryWindow* window, const char* text) {
        window->SearchField()->SetText(text);
        window->PostMessage('hWse');
        EXPECT_TRUE(WaitUntil([&] { return window->Query() == text && window->SearchDone(); }));
        Settle();
    }
    // A hit's start and end are byte offsets into the view's UTF-8 text, with end just past the
    // last byte.
    std::string HitText(HistoryWindow* window, const text_highlight& hit) {
        return ViewText(window).substr(static_cast<size_t>(hit.start),
                                       static_cast<size_t>(hit.end - hit.start));
    }

    // Holds what manager points to, so the pointer stays good for the whole test.
    Services services;
    ZManager* manager = nullptr;
};

TEST_F(HistoryWindowTest, ShowsEveryKindWithItsPrefixColourLabelAndLink) {
    // The inputs cover the text clean-up: the tags vanish from "hello <b>Bob</b>", "\r\n" becomes
    // one line break, and the closing "\r" adds no empty line. A URL with a description takes two
    // lines, one without takes a single line.
    WriteFile(File(), Record(0, "hello <b>Bob</b>") + Record(1, "hi\r\nthere\r") +
                          Record(2, "my page", "http://example.org/a") +
                          Record(3, "", "http://example.org/b"));
    HistoryWindow* window = Open();
    EXPECT_STREQ(" History:Bob", window->Title());
    const std::string p = Prefix(kTime);
    EXPECT_EQ((std::vector<std::string>{p + "Alice: hello Bob", p + "Bob: hi", "there",
                                        p + "Outgoing URL: http://example.org/a", "my page",
                                        p + "Incoming URL: http://example.org/b"}),
              Lines(ViewText(window)));

    FancyTextView* view = window->ConversationView();
    const std::string text = ViewText(window);
    EXPECT_TRUE(Same(rgb_color{123, 79, 5, 255}, ColorAt(view, 0)));
    // The date and its space fill offsets 0 to 10, so offset 11 is the first digit of the time,
    // which has its own colour.
    EXPECT_TRUE(Same(rgb_color{43, 94, 0, 255}, ColorAt(view, 11)));
    struct Label {
        const char* text;
        rgb_color color;
    };
    for (const Label& label :
         {Label{"Alice:", {255, 0, 0, 255}}, Label{"Bob:", {0, 0, 255, 255}},
          Label{"Outgoing URL:", {128, 0, 128, 255}}, Label{"Incoming URL:", {0, 128, 0, 255}}}) {
        // The first occurrence of each of these strings is the label itself, since no earlier text
        // in the view contains it.
        const int32 at = static_cast<int32>(text.find(label.text));
        ASSERT_GE(at, 0) << label.text;
        EXPECT_TRUE(Same(label.color, ColorAt(view, at))) << label.text;
        BFont font;
        view->GetFontAndColor(at, &font);
        EXPECT_TRUE(font.Face() & B_BOLD_FACE) << label.text;
    }
    std::vector<std::string> targets;
    GenList<linkInfo> links = view->Links();
    // Offset and length count bytes of the view's text, and the visible words of a link must equal
    // its target. The list is also compared as a whole below, so a missing, extra or reordered
    // link fails.
    for (uint32 i = 0; i < links.Count(); ++i) {
        const linkInfo& link = links[i];
        targets.push_back(link.url);
        EXPECT_EQ(link.url,
                  text.substr(static_cast<size_t>(link.offset), static_cast<size_t>(link.length)));
    }
    EXPECT_EQ((std::vector<std::string>{"http://example.org/a", "http://example.org/b"}), targets);
}

TEST_F(HistoryWindowTest, LinksOffShowsURLsAsPlainText) {
    // Set before the window opens, so that the view is filled with links already off.
    manager->prefs->WriteBool("cw_lk", false, false);
    WriteFile(File(), Record(3, "look", "http://example.org/"));
    HistoryWindow* window = Open();
    FancyTextView* view = window->ConversationView();
    const int32 at = static_cast<int32>(ViewText(window).find("http://"));
    // The address is still in the text; it just lacks the link colour.
    EXPECT_FALSE(Same(kLinkColor, ColorAt(view, at)));
    EXPECT_FALSE(view->ShowsLinks());
}

TEST_F(HistoryWindowTest, ReceivedTextsReadInTheContactsEncoding) {
    // "Привет" in KOI8-R, and the same word sent (stored as typed, UTF-8).
    const std::string koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4";
    WriteFile(File(), Record(1, koi8) + Record(0, "Привет"));
    // SetUp added Bob with the Windows encoding, so he is removed and added again with KOI8-R. The
    // encoding is then looked up from the people list and handed to the window.
    manager->people->RemovePerson(kBob, false);
    manager->people->AddPerson(kBob, "Bob", ICQStatus(7), B_KOI8R_CONVERSION, false, false, true);
    uint32 encoding = 0;
    ASSERT_TRUE(manager->people->FindEncodingForUIN(kBob, encoding));
    HistoryWindow* window = Open(encoding);
    const std::string p = Prefix(kTime);
    // Decoding must depend on the kind of record. Running the sent UTF-8 text through KOI8-R as
    // well would garble the second line.
    EXPECT_EQ((std::vector<std::string>{p + "Bob: Привет", p + "Alice: Привет"}),
              Lines(ViewText(window)));
}

TEST_F(HistoryWindowTest, DamagedFileShowsEveryWholeRecord) {
    // Keeps the first 14 bytes, so the file ends in the middle of a record.
    const std::string cut = Record(1, "cut short").substr(0, 14);
    // Damage sits before the first record, between two records and at the end. The reader has to
    // find the next record start after each stretch and must not show the unfinished last one.
    WriteFile(File(), "garbage first" + Record(1, "one") + "\x01\x02junk" + Record(0, "two") +
                          Record(1, "three") + cut);
    HistoryWindow* window = Open();
    const std::string p = Prefix(kTime);
    EXPECT_EQ(3, window->CountRecords());
    EXPECT_EQ((std::vector<std::string>{p + "Bob: one", p + "Alice: two", p + "Bob: three"}),
              Lines(ViewText(window)));
}

TEST_F(HistoryWindowTest, DeleteAsksThenRemovesTheFileAndClearsTheChatWindow) {
    WriteFile(File(), Record(1, "old line"));
    // Goes in through History, unlike "old line", which is only in the file. The chat window shows
    // this one, and the deletion must clear both.
    BMessage live(ICQ_MESSAGE);
    live.AddString("TEXT", "live line");
    live.AddInt32("uin", static_cast<int32>(kBob));
    live.AddInt32("own_uin", static_cast<int32>(kMe));
    live.AddInt64("time", kTime);
    manager->history->Add(&live);
    BMessage open(WINDOW_OPEN_USER);
    open.AddInt32("wtype", WTYPE_CHAT);
    open.AddInt32("UIN", static_cast<int32>(kBob));
    auto* chat = static_cast<ChatWindow*>(manager->windowManager->OpenUserWindow(&open));
    ASSERT_NE(nullptr, chat);
    ASSERT_TRUE(WaitUntil([&] {
        return std::string(chat->ConversationView()->Text()).find("live line") != std::string::npos;
    }));

    HistoryWindow* window = Open();
    // Asks for the deletion, answers the alert with the given button and returns once the alert is
    // gone. The request is posted, so the alert appears some time later.
    auto answer = [&](int32 button) {
        window->PostMessage(HISTORY_DELETE);
        std::vector<BAlert*> alerts;
        // The assignment inside the condition keeps the list that ended the wait, so the checks
        // below use the alert that was found.
        EXPECT_TRUE(WaitUntil([&] { return !(alerts = OpenWindowsOf<BAlert>()).empty(); }));
        // A failed ASSERT here leaves only the lambda; the test itself goes on.
        ASSERT_EQ(1u, alerts.size());
        EXPECT_STREQ(manager->locale->FindString("text61"), alerts[0]->Text());
        Click(alerts[0]->ButtonAt(button));
        EXPECT_TRUE(WaitUntil([&] { return OpenWindowsOf<BAlert>().empty(); }));
        Settle();
    };
    answer(0); // "No"
    EXPECT_TRUE(fs::exists(File()));
    EXPECT_NE(std::string::npos, ViewText(window).find("old line"));

    // An append queued just before the deletion is written first, and goes
    // with the file: the writer is held while both are asked for.
    {
        manager->history->Writer()->FileLock().Lock();
        // A copy of the live message with just the text replaced, so it belongs to the same
        // contact and account.
        BMessage late(live);
        late.ReplaceString("TEXT", "late line");
        manager->history->Add(&late);
        answer(1); // "Yes"
        // Released before the file is checked. The synchronous send further down waits for the
        // writer, which could not get through its queue with the lock still held.
        manager->history->Writer()->FileLock().Unlock();
    }
    // The open history window is emptied in place, without being opened again.
    EXPECT_EQ("", ViewText(window));
    EXPECT_TRUE(WaitUntil([&] { return std::string(chat->ConversationView()->Text()).empty(); }));
    // Once the writer has done everything queued, the file is still gone.
    BMessage flushed(B_QUIT_REQUESTED + 1);
    BMessage reply;
    // The writer takes its messages in order, and a send with a reply returns only when this one
    // has been answered. By then the late append and the deletion are both done.
    BMessenger(manager->history->Writer()).SendMessage(&flushed, &reply);
    EXPECT_FALSE(fs::exists(File()));
    EXPECT_EQ(0, manager->history->CountEntries());

    // Opening a window when no file exists must give an empty history, not an error or an endless
    // wait.
    HistoryWindow* again = Open();
    EXPECT_EQ(0, again->CountRecords());
    EXPECT_EQ("", ViewText(again));
}

// A long history with a damaged stretch in the middle and mixed case
// Cyrillic and Latin hits spread over the whole file.
class HistorySearchTest : public HistoryWindowTest {
protected:
    void SetUp() override {
        // The base class sets the account and makes the folder the file is written to.
        HistoryWindowTest::SetUp();
        std::string file;
        for (int i = 0; i < kRecords; ++i) {
            std::string text = "line " + std::to_string(i);
            // True for 0, 500 and so on up to 3500, which makes eight hits in two spellings, four
            // of each. All these numbers are even, so the Cyrillic text is in sent records only,
            // stored as UTF-8 and untouched by the contact's encoding.
            if (i % 500 == 0) {
                text += i % 1000 == 0 ? " Needle ПРИВЕТ" : " nEEDLE привет";
            }
            // Even numbers are sent and odd ones received, one second apart.
            file += Record(i % 2, text, "", kTime + i);
            // The damage follows record 2000, so record 2001 is the first one the reader must find
            // again.
            if (i == kRecords / 2) {
                file += "\x07garbage tail of a torn write";
            }
        }
        WriteFile(File(), file);
    }
    static constexpr int kRecords = 4000;
};

TEST_F(HistorySearchTest, FindsHitsAcrossTheWholeHistoryIgnoringCase) {
    HistoryWindow* window = Open();
    EXPECT_EQ(kRecords, window->CountRecords());
    // Only the newest records are in the view at first.
    EXPECT_GT(window->FirstShown(), 0);
    // LastShown is one past the last record in the view; the newest record is number 3999.
    EXPECT_EQ(kRecords, window->LastShown());

    struct Case {
        const char* query;
        int32 hits;
    };
    for (const Case& c : {Case{"needle", 8}, Case{"Привет", 8}, Case{"NEEDLE пр", 8},
                          Case{"line 2001", 1}, Case{"line 3999", 1}}) {
        Search(window, c.query);
        EXPECT_EQ(c.hits, window->CountHits()) << c.query;
        ASSERT_GE(window->CurrentHit(), 0) << c.query;
        // CurrentHit counts from 0 and the status from 1, so hit 7 of eight reads "8 of 8".
        const std::string expected =
            std::to_string(window->CurrentHit() + 1) + " of " + std::to_string(window->CountHits());
        EXPECT_EQ(expected, window->SearchStatus()) << c.query;
        // The current hit is in the view, highlighted over the query's text.
        ASSERT_FALSE(window->ShownHits().empty()) << c.query;
        for (const text_highlight& hit : window->ShownHits()) {
            // Compared as QString because ignoring case in Cyrillic needs characters, not bytes.
            // Unequal lengths also fail, so the highlight has to cover exactly the query.
            const QString shown = QString::fromStdString(HitText(window, hit));
            EXPECT_EQ(0, shown.compare(QString::fromUtf8(c.query), Qt::CaseInsensitive))
                << c.query << " shown as " << shown.toStdString();
        }
    }

    Search(window, "no such words");
    EXPECT_EQ(0, window->CountHits());
    // Without hits the index is -1, not 0, which would name the first hit.
    EXPECT_EQ(-1, window->CurrentHit());
    EXPECT_STREQ("No matches", window->SearchStatus());
    EXPECT_TRUE(window->ShownHits().empty());
}

TEST_F(HistorySearchTest, KeysStepThroughTheHitsBothWays) {
    HistoryWindow* window = Open();
    BTextControl* field = window->SearchField();
    // Control+F goes to the conversation, and the window has to move the focus to its search
    // field.
    Key(window->ConversationView(), Qt::Key_F, "f", Qt::ControlModifier);
    EXPECT_EQ(field, window->CurrentFocus());
    // The key code is 0 because a line edit inserts the event's text. The letters alone must start
    // the search; no message is posted here.
    Key(field, 0, "n");
    for (QChar c : QString("eedle")) {
        Key(field, 0, QString(c));
    }
    ASSERT_TRUE(WaitUntil([&] { return window->Query() == "needle" && window->SearchDone(); }));
    EXPECT_EQ(8, window->CountHits());
    EXPECT_EQ(7, window->CurrentHit()); // the newest first

    // Return goes to the next newer hit and Shift+Return to the next older one, both wrapping
    // round. From hit 7 the four steps below give 0, 1, 0 and 7.
    auto step = [&](Qt::KeyboardModifiers modifiers) {
        Key(field, Qt::Key_Return, "\r", modifiers);
        Settle();
        return window->CurrentHit();
    };
    EXPECT_EQ(0, step(Qt::NoModifier)); // past the newest: round to the oldest
    // The oldest hit's record is in the view now, with the hit highlighted.
    EXPECT_EQ(0, window->FirstShown());
    EXPECT_EQ(1, step(Qt::NoModifier));
    EXPECT_EQ(0, step(Qt::ShiftModifier));
    EXPECT_EQ(7, step(Qt::ShiftModifier));
    EXPECT_STREQ("8 of 8", window->SearchStatus());
    // Back at the newest hit, the shown range reaches the end of the history again.
    EXPECT_EQ(window->LastShown(), kRecords);

    Key(field, Qt::Key_Escape, QString(QChar(27)));
    EXPECT_NE(field, window->CurrentFocus());
    EXPECT_TRUE(fs::exists(File())); // Escape left the field, nothing else
}

// The chat window: the last lines of earlier runs above this run's
// conversation, and the find strip of its Edit menu.
class ChatHistoryTest : public HistoryWindowTest {
protected:
    ChatWindow* OpenChat() {
        BMessage open(WINDOW_OPEN_USER);
        open.AddInt32("wtype", WTYPE_CHAT);
        open.AddInt32("UIN", static_cast<int32>(kBob));
        auto* chat = static_cast<ChatWindow*>(manager->windowManager->OpenUserWindow(&open));
        EXPECT_NE(nullptr, chat);
        // ReplayDone turns true when the stored lines have been read and placed, so the text is
        // complete afterwards.
        EXPECT_TRUE(WaitUntil([&] { return chat->ReplayDone(); }));
        Settle();
        return chat;
    }
    void AddLive(const char* text) {
        BMessage live(ICQ_MESSAGE);
        live.AddString("TEXT", text);
        live.AddInt32("uin", static_cast<int32>(kBob));
        live.AddInt32("own_uin", static_cast<int32>(kMe));
        // Later than the stored records, which lie at kTime unless told otherwise.
        live.AddInt64("time", kTime + 100);
        manager->history->Add(&live);
    }
    static std::string Text(ChatWindow* chat) { return chat->ConversationView()->Text(); }
};

TEST_F(ChatHistoryTest, NewWindowShowsTheLastStoredLinesDimmedAboveThisRun) {
    std::string file;
    for (int i = 0; i < 12; ++i) {
        file += Record(i % 2, "stored " + std::to_string(i));
    }
    file += Record(3, "", "http://example.org/s");
    WriteFile(File(), file);
    const auto sizeBefore = fs::file_size(File());
    // This run's line reaches the file before the window opens; it shows once.
    AddLive("live line");
    // The writer appends on its own time. Only when the file has grown is it certain that the live
    // line could be read back from it as a stored one.
    ASSERT_TRUE(WaitUntil([&] { return fs::file_size(File()) > sizeBefore; }));

    struct Case {
        int32 setting; // -1: not set
        std::vector<std::string> lines;
    };
    const std::string rule = "────────────";
    // The file holds 13 stored records: twelve texts and a URL. Unset, the limit is ten, so the
    // view starts at "stored 3" and ends with the URL. With 2 just "stored 11" and the URL remain,
    // and with 0 the rule goes too.
    const Case cases[] = {
        {-1,
         {"Bob: stored 3", "Alice: stored 4", "Bob: stored 5", "Alice: stored 6", "Bob: stored 7",
          "Alice: stored 8", "Bob: stored 9", "Alice: stored 10", "Bob: stored 11",
          "Incoming URL: http://example.org/s", rule, "Bob: live line"}},
        {2, {"Bob: stored 11", "Incoming URL: http://example.org/s", rule, "Bob: live line"}},
        {0, {"Bob: live line"}},
    };
    // The case without a setting has to run first, because a value written by a later case stays
    // in the preferences.
    for (const Case& c : cases) {
        if (c.setting >= 0) {
            manager->prefs->WriteInt32("cw_hl", c.setting, false);
        }
        ChatWindow* chat = OpenChat();
        EXPECT_EQ(c.lines, Lines(Text(chat))) << c.setting;
        if (c.setting != 0) {
            FancyTextView* view = chat->ConversationView();
            const std::string text = Text(chat);
            // The first string finds the name label and the second the message after it, so both
            // parts are checked for the dimmed colour.
            for (const char* dimmed : {"Bob: stored 11", "stored 11"}) {
                const int32 at = static_cast<int32>(text.find(dimmed));
                EXPECT_TRUE(Same(rgb_color{140, 140, 140, 255}, ColorAt(view, at))) << dimmed;
            }
            const int32 live = static_cast<int32>(text.find("Bob: live"));
            EXPECT_TRUE(Same(rgb_color{0, 0, 255, 255}, ColorAt(view, live)));
            // Dimmed lines keep their links working.
            GenList<linkInfo> links = view->Links();
            ASSERT_EQ(1u, links.Count());
            EXPECT_EQ("http://example.org/s", links[0].url);
        }
        chat->PostMessage(CHAT_CLOSE);
        // The window must be gone before the next round, or the manager could hand back the old
        // one, filled under the previous setting.
        ASSERT_TRUE(
            WaitUntil([&] { return !manager->windowManager->FindUserWindow(kBob, WTYPE_CHAT); }));
    }
}

TEST_F(ChatHistoryTest, EditMenuFindStepsThroughTheConversation) {
    // Three of the four lines contain "hello", each in a different case, and "nothing here" does
    // not.
    for (const char* text : {"Hello there", "nothing here", "HELLO again", "and hello"}) {
        AddLive(text);
    }
    ChatWindow* chat = OpenChat();
    // The strip does not exist until it is asked for, and it is gone again after Escape.
    EXPECT_EQ(nullptr, chat->FindStrip());
    Key(chat->InputView(), Qt::Key_F, "f", Qt::ControlModifier);
    ConversationSearch* strip = chat->FindStrip();
    ASSERT_NE(nullptr, strip);
    EXPECT_EQ(strip->Field(), chat->CurrentFocus());
    for (QChar c : QString("hello")) {
        Key(strip->Field(), 0, QString(c));
    }
    ASSERT_TRUE(WaitUntil([&] { return strip->CountHits() == 3; }));
    // As in the history window, the search starts at the newest hit, index 2. Return wraps to 0
    // and Shift+Return back to 2.
    EXPECT_EQ(2, strip->CurrentHit());
    EXPECT_STREQ("3 of 3", strip->Status());
    const std::string text = Text(chat);
    for (const text_highlight& hit : strip->Highlights()) {
        const QString shown = QString::fromStdString(
            text.substr(static_cast<size_t>(hit.start), static_cast<size_t>(hit.end - hit.start)));
        EXPECT_EQ(0, shown.compare("hello", Qt::CaseInsensitive));
    }
    Key(strip->Field(), Qt::Key_Return, "\r");
    EXPECT_EQ(0, strip->CurrentHit());
    Key(strip->Field(), Qt::Key_Return, "\r", Qt::ShiftModifier);
    EXPECT_EQ(2, strip->CurrentHit());
    EXPECT_EQ(3, chat->ConversationView()->CountHighlights());

    strip->Field()->SetText("absent");
    // A typed key follows the text set from code, so the strip sees an edit like a user's. No line
    // of the conversation matches the result.
    Key(strip->Field(), 0, "!");
    ASSERT_TRUE(WaitUntil([&] { return std::string(strip->Status()) == "No matches"; }));
    // The old marks have to leave the view too, not just the strip's own list.
    EXPECT_EQ(0, chat->ConversationView()->CountHighlights());

    // Escape leaves the strip, not the window.
    Key(strip->Field(), Qt::Key_Escape, QString(QChar(27)));
    EXPECT_EQ(nullptr, chat->FindStrip());
    Settle();
    EXPECT_EQ(chat, manager->windowManager->FindUserWindow(kBob, WTYPE_CHAT));
    EXPECT_EQ(chat->InputView(), chat->CurrentFocus());
}

TEST_F(ChatHistoryTest, MessageArrivingWhileEarlierLinesAreReadShowsOnce) {
    WriteFile(File(), Record(1, "earlier"));
    manager->prefs->WriteInt32("cw_hl", 10, false);
    // The reader waits on the writer's lock, as it would behind a long append.
    manager->history->Writer()->FileLock().Lock();
    // Opened by hand, since OpenChat would wait for ReplayDone, which cannot come while the lock
    // is held.
    BMessage open(WINDOW_OPEN_USER);
    open.AddInt32("wtype", WTYPE_CHAT);
    open.AddInt32("UIN", static_cast<int32>(kBob));
    auto* chat = static_cast<ChatWindow*>(manager->windowManager->OpenUserWindow(&open));
    ASSERT_NE(nullptr, chat);
    // What the contact list does with an incoming message: record, then route.
    AddLive("while reading");
    BMessage incoming(ICQ_MESSAGE);
    incoming.AddString("TEXT", "while reading");
    incoming.AddInt32("UIN", static_cast<int32>(kBob));
    incoming.AddInt32("wtype", WTYPE_CHAT);
    manager->windowManager->ForwardIncomingMessage(&incoming, true);
    // Lets the routed message reach the window while the stored lines are still unread.
    Settle();
    // The append and the read are now both free to run. Whichever gets the lock first, the new
    // line must appear once, below the rule.
    manager->history->Writer()->FileLock().Unlock();
    ASSERT_TRUE(WaitUntil([&] { return chat->ReplayDone(); }));
    Settle();
    const std::string rule = "────────────";
    EXPECT_EQ((std::vector<std::string>{"Bob: earlier", rule, "Bob: while reading"}),
              Lines(Text(chat)));
}

} // namespace
