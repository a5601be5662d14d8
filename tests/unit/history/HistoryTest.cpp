/*
 * Tests the conversation history at two levels: History keeps entries in memory and queues them
 * for the disc, and HistoryIO writes, finds and replays records in one file per pair of own UIN
 * and contact. A Collector plays the window: a replay sends it one message per entry and then
 * HISTORY_REPLAY_DONE, which the test waits for. Some tests put damaged bytes straight into a file
 * to see what a replay makes of them. HistoryIO is a looper, so a test ends it with Lock and Quit
 * and not with delete.
 */
#include <History.h>
#include <HistoryIO.h>

#include <Autolock.h>
#include <Errors.h>
#include <Globals.h>
#include <Locale.h>
#include <Prefs.h>

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What a window receives from a replay.
struct Replayed {
    uint32 what;
    std::string text;
    // Presence is kept apart from content: a file replay sends a URL field even when it is empty,
    // while a memory replay sends one only for URL entries and leaves out the time.
    bool hasUrl;
    std::string url;
    bool hasTime;
    int64 time;
};

// A real looper standing in for a window: it keeps every message until the
// end of a replay.
class Collector : public BLooper {
public:
    // Run starts the looper's own thread. Messages arrive there while the test waits in
    // WaitForReplay, which is why fMutex guards fItems.
    Collector() : BLooper("collector") { Run(); }

    void MessageReceived(BMessage* message) override {
        Replayed item{message->what, "", false, "", false, 0};
        // FindString points into the message, which the looper disposes of after this call, so the
        // text is copied.
        const char* text = nullptr;
        if (message->FindString("TEXT", &text) == B_OK) {
            item.text = text;
        }
        const char* url = nullptr;
        item.hasUrl = message->FindString("URL", &url) == B_OK;
        if (item.hasUrl) {
            item.url = url;
        }
        item.hasTime = message->FindInt64("time", &item.time) == B_OK;
        std::lock_guard<std::mutex> guard(fMutex);
        fItems.push_back(item);
        fChanged.notify_all();
    }

    // Everything before HISTORY_REPLAY_DONE, once it has come.
    std::vector<Replayed> WaitForReplay() {
        std::unique_lock<std::mutex> guard(fMutex);
        // Looks at the last item alone, because the end message closes a replay; two replays to
        // the same collector must therefore not overlap. After ten seconds the wait gives up, and
        // the test then fails with what has come so far and does not hang.
        fChanged.wait_for(guard, std::chrono::seconds(10), [this] {
            return !fItems.empty() && fItems.back().what == HISTORY_REPLAY_DONE;
        });
        std::vector<Replayed> items = fItems;
        // Emptied for the next replay, or its old end message would satisfy the next wait at once.
        fItems.clear();
        if (!items.empty() && items.back().what == HISTORY_REPLAY_DONE) {
            items.pop_back();
        } else {
            ADD_FAILURE() << "no end of replay";
        }
        return items;
    }

    // A looper is ended by Quit with its lock held and then deletes itself, so the fixture keeps a
    // plain pointer and not a unique_ptr.
    static void Close(Collector* collector) {
        collector->Lock();
        collector->Quit();
    }

private:
    std::mutex fMutex;
    std::condition_variable fChanged;
    std::vector<Replayed> fItems;
};

// Builds a message as History receives it. Without a url the field is left out altogether, which
// is not the same as an empty one. The UINs are stored as int32 with their bits unchanged.
BMessage Message(uint32 what, const char* text, uint32 uin, uint32 ownUin, int64 time,
                 const char* url = nullptr) {
    BMessage message(what);
    message.AddString("TEXT", text);
    if (url) {
        message.AddString("URL", url);
    }
    message.AddInt32("uin", int32(uin));
    message.AddInt32("own_uin", int32(ownUin));
    message.AddInt64("time", time);
    return message;
}

// Builds a record for direct writing. Kind 0 is a sent message, 1 a received one, 2 a sent URL and
// 3 a received URL. The default UINs are the ones FilePath and ReplayFile are mostly called with.
chatEntry Entry(int32 kind, const char* text, uint32 uin = 222, uint32 ownUin = 111,
                int32 time = 1000, const char* url = "") {
    chatEntry entry;
    entry.kind = kind;
    entry.text = text;
    entry.url = url;
    entry.uin = uin;
    entry.ownUin = ownUin;
    entry.time = time;
    return entry;
}

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        configHome = zabo::test::MakeTempDir("config");
        // Set before the preferences and any history object are made, so that the files land in
        // the temporary folder where FilePath looks for them.
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        prefs = std::make_unique<ZPreferences>();
        locale = std::make_unique<Locale>(prefs.get());
        window = new Collector();
    }

    // Ends the collector only; a test that makes a HistoryIO has to quit it itself. The
    // preferences and the locale are members and are released later, so they outlive those
    // loopers.
    void TearDown() override { Collector::Close(window); }

    // Repeats the layout the writer uses: own UIN 111 and contact 222 give the file 222 in the
    // folder history-111. If that layout changes, this has to change with it.
    std::string FilePath(uint32 uin, uint32 ownUin) const {
        return configHome + "/" SETTINGS_FOLDER "/history-" + std::to_string(ownUin) + "/" +
               std::to_string(uin);
    }

    std::string ReadFile(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Replaces the whole file and makes its folder first, so a test can plant bytes before
    // anything has been written through HistoryIO.
    void WriteFile(const std::string& path, const std::string& bytes) const {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::vector<Replayed> ReplayFile(HistoryIO* io, uint32 uin = 222, uint32 ownUin = 111) {
        // The end message is waited for before returning, so the caller may change the file
        // straight afterwards.
        io->ReadAll(uin, ownUin, window);
        return window->WaitForReplay();
    }

    std::string configHome;
    std::unique_ptr<ZPreferences> prefs;
    std::unique_ptr<Locale> locale;
    Collector* window = nullptr;
};

// A received URL with the description "x" and an 8-byte URL, from contact 222
// to own UIN 111 at 1000000000.
TEST_F(HistoryTest, ReceivedUrlIsAppendedByteForByte) {
    {
        // The inner scope matters: destroying the history finishes the queued writes, so the file
        // is complete when it is read below.
        History history(prefs.get(), locale.get());
        BMessage url = Message(ICQ_URL, "x", 222, 111, 1000000000, "http://a");
        history.Add(&url);
    }
    // The record is a line feed and two colons, the time, the kind, the URL with its length in
    // front, and the text with its length in front. Numbers take 4 bytes, low byte first:
    // 1000000000 is 0x3B9ACA00 and appears as 00 CA 9A 3B. Then come kind 3, length 8 with the
    // URL, and length 1 with the x.
    const unsigned char expected[] = {0x0A, 0x3A, 0x3A, 0x00, 0xCA, 0x9A, 0x3B, 0x03, 0x00, 0x00,
                                      0x00, 0x08, 0x00, 0x00, 0x00, 'h',  't',  't',  'p',  ':',
                                      '/',  '/',  'a',  0x01, 0x00, 0x00, 0x00, 0x78};
    EXPECT_EQ(ReadFile(FilePath(222, 111)),
              std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST_F(HistoryTest, FilesAndFoldersAreTheOwnersOnly) {
    HistoryIO* io = new HistoryIO(prefs.get(), locale.get());
    io->Write(Entry(0, "hi"));
    struct stat st {};
    ASSERT_EQ(stat(FilePath(222, 111).c_str(), &st), 0);
    // The mask leaves the permission bits and drops the file type, which st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(fs::path(FilePath(222, 111)).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    io->Lock();
    io->Quit();
}

TEST_F(HistoryTest, FileReplayGivesEveryKindBack) {
    HistoryIO* io = new HistoryIO(prefs.get(), locale.get());
    // The values sit at the edges: a negative time, one near the top of 32 bits, a byte that is
    // not valid UTF-8, and empty texts. They must come back unaltered.
    io->Write(Entry(0, "sent", 222, 111, -5));
    io->Write(Entry(1, "received \xE9", 222, 111, 2000000000));
    io->Write(Entry(2, "", 222, 111, 3, "http://sent/"));
    io->Write(Entry(3, "desc", 222, 111, 4, "http://in/"));
    io->Write(Entry(1, "", 222, 111, 5));

    std::vector<Replayed> items = ReplayFile(io);
    ASSERT_EQ(items.size(), 5u);
    const uint32 kinds[] = {0, 1, 2, 3, 1};
    const char* texts[] = {"sent", "received \xE9", "", "desc", ""};
    const char* urls[] = {"", "", "http://sent/", "http://in/", ""};
    const int64 times[] = {-5, 2000000000, 3, 4, 5};
    for (size_t i = 0; i < items.size(); i++) {
        EXPECT_EQ(items[i].what, kinds[i]) << i;
        EXPECT_EQ(items[i].text, texts[i]) << i;
        EXPECT_TRUE(items[i].hasUrl) << i;
        EXPECT_EQ(items[i].url, urls[i]) << i;
        EXPECT_EQ(items[i].time, times[i]) << i;
    }
    io->Lock();
    io->Quit();
}

TEST_F(HistoryTest, MissingFileGivesOnlyTheEnd) {
    HistoryIO* io = new HistoryIO(prefs.get(), locale.get());
    testing::internal::CaptureStderr();
    std::vector<Replayed> items = ReplayFile(io, 5, 6);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(items.empty());
    // The message names the folder, which is built from the own UIN 6, and not the contact 5.
    EXPECT_EQ(errors, "Error opening file history-6\n");
    io->Lock();
    io->Quit();
}

TEST_F(HistoryTest, MemoryReplayUsesTheReplayCodes) {
    History history(prefs.get(), locale.get());
    BMessage sent = Message(CHAT_MESSAGE_SENT, "mine", 222, 111, 1);
    BMessage received = Message(ICQ_MESSAGE, "yours", 222, 111, 2);
    BMessage sentUrl = Message(CHAT_URL_SENT, "look", 222, 111, 3, "http://s/");
    BMessage receivedUrl = Message(ICQ_URL, "see", 222, 111, 4, "http://r/");
    // A login is no part of a conversation, so Add must pass over it: five messages leave four
    // entries.
    BMessage other = Message(ICQ_LOGIN, "not history", 222, 111, 5);
    for (BMessage* message : {&sent, &received, &sentUrl, &receivedUrl, &other}) {
        history.Add(message);
    }
    EXPECT_EQ(history.CountEntries(), 4);

    history.ReadAll(222, 111, window);
    std::vector<Replayed> items = window->WaitForReplay();
    ASSERT_EQ(items.size(), 4u);
    // A sent message comes back as HISTORY_SENT_MESSAGE and not under the code it was added with;
    // the other three keep theirs.
    const uint32 codes[] = {HISTORY_SENT_MESSAGE, ICQ_MESSAGE, CHAT_URL_SENT, ICQ_URL};
    const char* texts[] = {"mine", "yours", "look", "see"};
    const bool hasUrl[] = {false, false, true, true};
    for (size_t i = 0; i < items.size(); i++) {
        EXPECT_EQ(items[i].what, codes[i]) << i;
        EXPECT_EQ(items[i].text, texts[i]) << i;
        EXPECT_EQ(items[i].hasUrl, hasUrl[i]) << i;
        EXPECT_FALSE(items[i].hasTime) << i;
    }
    EXPECT_EQ(items[3].url, "http://r/");
}

TEST_F(HistoryTest, ConversationsOfTwoOwnUinsStayApart) {
    {
        History history(prefs.get(), locale.get());
        // The same contact writes to two own UINs, so a key made of the contact alone would mix
        // the two conversations.
        BMessage first = Message(ICQ_MESSAGE, "to 111", 222, 111, 1);
        BMessage second = Message(ICQ_MESSAGE, "to 333", 222, 333, 2);
        history.Add(&first);
        history.Add(&second);

        history.ReadAll(222, 333, window);
        std::vector<Replayed> items = window->WaitForReplay();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].text, "to 333");

        history.Clear(222, 333);
        history.ReadAll(222, 333, window);
        EXPECT_TRUE(window->WaitForReplay().empty());
        history.ReadAll(222, 111, window);
        EXPECT_EQ(window->WaitForReplay().size(), 1u) << "Clear leaves other conversations";
    }
    EXPECT_TRUE(fs::exists(FilePath(222, 111)));
    // Clear has dropped this conversation from memory only; what was queued for the disc is still
    // written, and its file stays.
    EXPECT_TRUE(fs::exists(FilePath(222, 333)));
    HistoryIO* io = new HistoryIO(prefs.get(), locale.get());
    std::vector<Replayed> items = ReplayFile(io, 222, 111);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "to 111");
    io->Lock();
    io->Quit();
}

// Everything queued for the writer is on disc once the history is gone.
TEST_F(HistoryTest, DestroyingTheHistoryWritesWhatWasQueued) {
    // Enough messages that writes are likely to be pending when the history goes out of scope.
    const int kCount = 300;
    {
        History history(prefs.get(), locale.get());
        for (int i = 0; i < kCount; i++) {
            BMessage message = Message(CHAT_MESSAGE_SENT, std::to_string(i).c_str(), 9, 8, i);
            history.Add(&message);
        }
    }
    HistoryIO* io = new HistoryIO(prefs.get(), locale.get());
    std::vector<Replayed> items = ReplayFile(io, 9, 8);
    ASSERT_EQ(items.size(), size_t(kCount));
    // The last text is 299, so the newest entry is there and stands at the end.
    EXPECT_EQ(items.back().text, std::to_string(kCount - 1));
    io->Lock();
    io->Quit();
}

// A file cut anywhere inside its last record replays every record before it.
TEST_F(HistoryTest, CutLastRecordIsDropped) {
    HistoryIO* io = new HistoryIO(prefs.get(), locale.get());
    io->Write(Entry(0, "first"));
    io->Write(Entry(3, "second", 222, 111, 1000, "http://x/"));
    const std::string whole = ReadFile(FilePath(222, 111));
    const size_t firstLength = HistoryIO::EncodeRecord(Entry(0, "first")).size();
    // The first cut leaves nothing of the second record and the last one lacks a single byte of
    // it. Between them every field of the record is cut at each of its bytes, and the first record
    // must replay each time.
    for (size_t cut = firstLength; cut < whole.size(); cut++) {
        WriteFile(FilePath(222, 111), whole.substr(0, cut));
        std::vector<Replayed> items = ReplayFile(io);
        ASSERT_EQ(items.size(), 1u) << "cut at " << cut;
        EXPECT_EQ(items[0].text, "first");
    }
    io->Lock();
    io->Quit();
}

// Gives the bytes in the machine's own order, which is low byte first on the usual platforms, as
// in the record checked byte for byte above.
std::string Int32Bytes(int32 value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A length field that cannot be right ends the replay before anything is
// read or allocated for it.
TEST_F(HistoryTest, ImpossibleLengthsEndTheReplay) {
    const std::string good = HistoryIO::EncodeRecord(Entry(1, "ok"));
    // Separator, time 7 and kind 1, so that the four bytes added in the loop are read as the
    // length of the URL.
    const std::string head = std::string("\n::", 3) + Int32Bytes(7) + Int32Bytes(1);
    struct Case {
        const char* name;
        int32 length;
    };
    const Case cases[] = {
        {"negative", -1},
        {"past the end", 1000},
        {"huge", 0x7fffffff},
        {"beyond the maximum", HistoryIO::kMaxFieldLength + 1},
    };
    HistoryIO* io = new HistoryIO(prefs.get(), locale.get());
    for (const Case& c : cases) {
        // There is a good record on either side of the bad length. One entry in the result shows
        // that the replay stopped there and did not go on to search for the last record.
        WriteFile(FilePath(222, 111), good + head + Int32Bytes(c.length) + "abc" + good);
        std::vector<Replayed> items = ReplayFile(io);
        ASSERT_EQ(items.size(), 1u) << c.name;
        EXPECT_EQ(items[0].text, "ok") << c.name;
    }
    io->Lock();
    io->Quit();
}

TEST_F(HistoryTest, UnknownKindsAreSkipped) {
    // A separator, a time and kind 9 with nothing after them. The next record is found by
    // searching for its colons, so an unknown kind can be skipped without knowing how long it is.
    const std::string strange = std::string("\n::", 3) + Int32Bytes(1) + Int32Bytes(9);
    WriteFile(FilePath(222, 111), strange + HistoryIO::EncodeRecord(Entry(0, "after")));
    HistoryIO* io = new HistoryIO(prefs.get(), locale.get());
    std::vector<Replayed> items = ReplayFile(io);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "after");
    io->Lock();
    io->Quit();
}

// The search for the next record: a colon followed by a colon. Files with
// junk before a record, or a record without its line feed, still replay.
TEST_F(HistoryTest, FindNextMessageStopsAfterTwoColons) {
    struct Case {
        std::string bytes;
        bool found;
        off_t position;
    };
    // The position is the one just after the second colon. In ":x::" the single colon does not
    // count, and ":::" stops at 2, after its first pair. With 65535 letters in front, the two
    // colons lie on either side of the 64 KiB mark, where a search that reads in blocks could miss
    // the pair.
    const Case cases[] = {
        {"\n::", true, 3},
        {"::", true, 2},
        {":x::", true, 4},
        {"a:b:c", false, 0},
        {":", false, 0},
        {"", false, 0},
        {":::", true, 2},
        {std::string(70000, 'a') + "::", true, 70002},
        {std::string(65535, 'a') + "::", true, 65537},
    };
    const std::string path = configHome + "/scan";
    for (const Case& c : cases) {
        WriteFile(path, c.bytes);
        BFile file(path.c_str(), B_READ_ONLY);
        EXPECT_EQ(HistoryIO::findNextMessage(&file), c.found) << c.bytes.substr(0, 10);
        if (c.found) {
            EXPECT_EQ(file.Position(), c.position) << c.bytes.substr(0, 10);
        }
    }

    const std::string record = HistoryIO::EncodeRecord(Entry(1, "kept"));
    // Dropping the first character removes the line feed of the record. The junk in front holds a
    // single colon, which must not be taken for a separator.
    WriteFile(FilePath(222, 111), "junk:no " + record.substr(1));
    HistoryIO* io = new HistoryIO(prefs.get(), locale.get());
    std::vector<Replayed> items = ReplayFile(io);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "kept");
    io->Lock();
    io->Quit();
}

// Appends from several threads, with replays running meanwhile, leave only
// whole records.
TEST_F(HistoryTest, ConcurrentAppendsNeverInterleave) {
    HistoryIO* io = new HistoryIO(prefs.get(), locale.get());
    const int kThreads = 4;
    const int kEach = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([io, t] {
            for (int i = 0; i < kEach; i++) {
                // The digit of the thread stands at index 7, and from index 9 on come up to 49
                // copies of the letter that belongs to it. A text made from two writers would show
                // a foreign letter.
                const std::string text = "thread " + std::to_string(t) + " " +
                                         std::string(size_t(i % 50), char('a' + t));
                io->Write(Entry(i % 4, text.c_str(), 222, 111, i, "http://u/"));
            }
        });
    }
    int replays = 0;
    for (int r = 0; r < 5; r++) {
        // How many records exist at this moment depends on timing, so only their shape is checked.
        // The exact count of 4 * 150 = 600 is checked once the threads have been joined.
        for (const Replayed& item : ReplayFile(io)) {
            EXPECT_EQ(item.text.rfind("thread ", 0), 0u);
            replays++;
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<Replayed> items = ReplayFile(io);
    ASSERT_EQ(items.size(), size_t(kThreads * kEach));
    for (const Replayed& item : items) {
        ASSERT_EQ(item.text.rfind("thread ", 0), 0u);
        // Digit 2 gives the letter c, for example, and nothing else may follow from index 9 on.
        const char letter = char('a' + (item.text[7] - '0'));
        EXPECT_EQ(item.text.find_first_not_of(letter, 9), std::string::npos) << item.text;
    }
    EXPECT_GE(replays, 0);
    io->Lock();
    io->Quit();
}

TEST_F(HistoryTest, DeleteFileRemovesTheConversation) {
    HistoryIO* io = new HistoryIO(prefs.get(), locale.get());
    io->Write(Entry(1, "gone"));
    // Another contact of the same own UIN shares the folder, so this file shows that the deletion
    // takes one file and not the folder.
    io->Write(Entry(1, "stays", 223));
    EXPECT_EQ(io->DeleteFile(222, 111), B_OK);
    EXPECT_FALSE(fs::exists(FilePath(222, 111)));
    EXPECT_TRUE(fs::exists(FilePath(223, 111)));
    // A second deletion reports that there is nothing to delete, and so tells a caller the
    // difference from success.
    EXPECT_EQ(io->DeleteFile(222, 111), B_ENTRY_NOT_FOUND);
    io->Lock();
    io->Quit();
}

// Random bytes, with separators sprinkled in, replay without a crash or a hang.
TEST_F(HistoryTest, RandomFilesReplaySafely) {
    // A fixed seed gives the same files on each run, so a failure can be repeated.
    std::mt19937 random(777);
    HistoryIO* io = new HistoryIO(prefs.get(), locale.get());
    for (int round = 0; round < 30; round++) {
        std::string bytes(size_t(random() % 200000), '\0');
        for (char& c : bytes) {
            c = char(random() % 256);
        }
        // The check for emptiness protects the remainder below from a division by zero.
        for (int i = 0; i < 200 && !bytes.empty(); i++) {
            const size_t at = random() % bytes.size();
            // Near the end fewer than three bytes are left to replace. The minimum states how
            // many, and the string then grows by one or two bytes.
            bytes.replace(at, std::min<size_t>(3, bytes.size() - at), "\n::");
        }
        WriteFile(FilePath(222, 111), bytes);
        std::vector<Replayed> items = ReplayFile(io);
        for (const Replayed& item : items) {
            // A file replay uses the kind of the record as its message code, and kinds above 3 are
            // skipped.
            EXPECT_LE(item.what, 3u);
            EXPECT_LE(item.text.size(), bytes.size());
        }
    }
    io->Lock();
    io->Quit();
}

} // namespace

// A file-size limit (which root cannot pass either) makes appends fail as a
// full disc does: the failure is told once, on standard error and to the
// listener, the file keeps its last whole record, and the next append that
// works says so.
TEST_F(HistoryTest, AFailingAppendIsToldOnceAndTheFileStaysWhole) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<status_t> told;
    HistoryIO* io = new HistoryIO(prefs.get(), locale.get());
    // For posted messages this runs on the thread of the looper, so the list is guarded by the
    // mutex. It refers to locals of the test, and io therefore has to quit before they go.
    io->SetProblemListener([&](uint32 uin, uint32 ownUin, status_t status) {
        EXPECT_EQ(uin, 222u);
        EXPECT_EQ(ownUin, 111u);
        std::lock_guard<std::mutex> guard(mutex);
        told.push_back(status);
        changed.notify_all();
    });
    auto waitForTold = [&](size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return told.size() >= count; });
    };
    // Goes through the message queue, so the write happens on the looper's thread, unlike the
    // direct call of Write below.
    auto post = [&](const char* text) {
        BMessage message = Message(ICQ_MESSAGE, text, 222, 111, 1000);
        io->PostMessage(&message);
    };
    // Long enough that the limit below leaves room for the captured errors.
    const std::string kept(2000, 'k');
    ASSERT_EQ(io->Write(Entry(1, kept.c_str())), B_OK);
    const std::string whole = ReadFile(FilePath(222, 111));

    struct sigaction ignore = {}, previous = {};
    // Passing the limit raises SIGXFSZ, which ends the process by default. When it is ignored, the
    // write fails with EFBIG and the error path can be tested.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // again afterwards.
    limit.rlim_cur = whole.size() + 8; // room for part of the next record only
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    testing::internal::CaptureStderr();
    post("this record does not fit");
    post("nor does this one");
    ASSERT_TRUE(waitForTold(1));
    // The second failure is written after the first is told; both are done
    // once the writer has answered a later message.
    for (int i = 0; i < 200 && io->CountQueuedMessages() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The looper's lock is held while it handles a message.
    io->Lock();
    io->Unlock();
    const std::string errors = testing::internal::GetCapturedStderr();
    // Put back before the next append, which has to fit.
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(ReadFile(FilePath(222, 111)), whole) << "a torn record stayed";
    EXPECT_EQ(io->WriteProblem(222, 111), B_FILE_TOO_LARGE);
    size_t lines = 0;
    // Counts how often the notice appears: two appends failed, but one line is expected.
    for (size_t at = errors.find("History not saved"); at != std::string::npos;
         at = errors.find("History not saved", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << errors;
    EXPECT_NE(errors.find(strerror(EFBIG)), std::string::npos) << errors;

    post("written again");
    // The count reaches two only now: the second failure was not reported, and the first append
    // that works again is.
    ASSERT_TRUE(waitForTold(2));
    EXPECT_EQ(io->WriteProblem(222, 111), B_OK);
    {
        std::lock_guard<std::mutex> guard(mutex);
        // The successful write at the start was not told either, since there was no earlier
        // problem to take back.
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told[0], B_FILE_TOO_LARGE);
        EXPECT_EQ(told[1], B_OK);
    }
    sigaction(SIGXFSZ, &previous, nullptr);
    io->Lock();
    io->Quit();
}
