// Throughput of the services without windows: the markup parser beside a
// plain copy of the same messages, and history appends and replays of a
// 50 MB history file beside a plain sequential read of that file.
#include <Globals.h>
#include <HTMLStuff.h>
#include <History.h>
#include <HistoryIO.h>
#include <Locale.h>
#include <Prefs.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// This contact's history is the large file that BuildHistoryFile writes; the replay and plain-read
// benchmarks all work on it.
constexpr uint32 kContact = 222;
constexpr uint32 kOwnUin = 111;
// Appends go to a contact other than kContact, so they leave the replayed file at the record and
// byte counts that BuildHistoryFile noted.
constexpr uint32 kAppendContact = 333;
// A floor and not an exact size: the file ends with the record that reaches it.
constexpr size_t kHistoryFileBytes = 50u * 1024 * 1024;

// Messages as they arrive from other clients: mostly plain, some bold or
// italic, links, font colours and sizes, line breaks.
std::vector<std::string> MakeCorpus() {
    const char* words[] = {"hello", "there",   "how",      "are",      "you",
                           "today", "meeting", "tomorrow", "at",       "noon",
                           "see",   "the",     "new",      "pictures", "\xC3\xA9t\xC3\xA9",
                           "ok",    "thanks",  "bye",      "lol",      "really"};
    // The fixed seed makes each run of the program draw the same numbers, so timings of separate
    // runs are over the same messages.
    std::mt19937 random(12345);
    // Each word is followed by a space, so a sentence ends in one and tags can be joined to it
    // directly. The modulus must stay equal to the number of entries in words.
    auto sentence = [&](int count) {
        std::string text;
        for (int i = 0; i < count; i++) {
            text += words[random() % 20];
            text += ' ';
        }
        return text;
    };
    std::vector<std::string> corpus;
    for (int i = 0; i < 20000; i++) {
        // Cases 0 and 1 share a body, so about a third of the messages are plain and about a sixth
        // fall to each of the other four shapes.
        switch (random() % 6) {
        case 0:
        case 1:
            corpus.push_back(sentence(8 + int(random() % 20)));
            break;
        case 2:
            corpus.push_back(sentence(4) + "<b>" + sentence(3) + "</b>" + sentence(5) + "<i>" +
                             sentence(2) + "</i>");
            break;
        case 3:
            corpus.push_back("look at <a href=\"http://www.example.com/page" + std::to_string(i) +
                             ".html\">this page</a> " + sentence(6));
            break;
        case 4:
            corpus.push_back("<html><body><font color=#1f2e3d size=3>" + sentence(10) +
                             "<font size=5>" + sentence(2) + "</font>" + sentence(3) +
                             "</font></body></html>");
            break;
        default:
            // The bare angle brackets at the end belong to no tag, so the parser also meets these
            // characters as ordinary text.
            corpus.push_back(sentence(5) + "<br>" + sentence(5) + "<br><u>" + sentence(2) +
                             "</u> x < y > z");
            break;
        }
    }
    return corpus;
}

// The corpus is built on the first call and shared afterwards. BuildHistoryFile makes that call
// before the benchmarks run, so the cost of building it is in no timing.
const std::vector<std::string>& Corpus() {
    static const std::vector<std::string> corpus = MakeCorpus();
    return corpus;
}

// Counts the markup as well as the visible text, without the terminating NULs, so parser and copy
// throughput are both given per byte of input.
int64_t CorpusBytes() {
    int64_t total = 0;
    for (const std::string& message : Corpus()) {
        total += int64_t(message.size());
    }
    return total;
}

void ParseCorpus() {
    for (const std::string& message : Corpus()) {
        // A fresh parser for each message keeps state from carrying over, and its construction and
        // destruction count as part of the measured cost.
        HTMLParser parser;
        parser.Parse(message.c_str());
        // The run list is owned here, so freeing it is timed too.
        std::unique_ptr<GenList<zTextElement>> runs(parser.Styles());
        benchmark::DoNotOptimize(parser.plainText);
        benchmark::DoNotOptimize(runs.get());
    }
}

// The plain copy: each message into a fresh buffer of its size, as the parser
// makes one for its plain text.
void CopyCorpus() {
    for (const std::string& message : Corpus()) {
        std::unique_ptr<char[]> copy(new char[message.size() + 1]);
        // The extra byte carries the terminating NUL.
        memcpy(copy.get(), message.c_str(), message.size() + 1);
        benchmark::DoNotOptimize(copy.get());
        // Makes the compiler assume that the copied bytes are read, so it can't drop the memcpy as
        // a dead store.
        benchmark::ClobberMemory();
    }
}

void BM_ParseMarkup(benchmark::State& state) {
    for (auto _ : state) {
        ParseCorpus();
    }
    state.SetBytesProcessed(state.iterations() * CorpusBytes());
}
BENCHMARK(BM_ParseMarkup)->Unit(benchmark::kMillisecond);

void BM_CopyMessages(benchmark::State& state) {
    for (auto _ : state) {
        CopyCorpus();
    }
    state.SetBytesProcessed(state.iterations() * CorpusBytes());
}
BENCHMARK(BM_CopyMessages)->Unit(benchmark::kMillisecond);

// The parser's time as a multiple of the copy's ("parse_per_copy"), the two
// timed in turn within each iteration, so that a machine busy with other
// work slows both alike. Each timed pass follows an untimed one of its own
// kind, so each finds the caches as it does when it runs on its own.
void BM_ParseAgainstCopy(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Clock::duration parsing{};
    Clock::duration copying{};
    for (auto _ : state) {
        ParseCorpus();
        const Clock::time_point parseStart = Clock::now();
        ParseCorpus();
        parsing += Clock::now() - parseStart;
        CopyCorpus();
        const Clock::time_point copyStart = Clock::now();
        CopyCorpus();
        copying += Clock::now() - copyStart;
    }
    // The reported iteration time covers all four passes, so this counter is the figure to read.
    // With 40 ms of timed parsing and 2 ms of timed copying it gives 20; a copying time of zero
    // gives 0 and avoids the division.
    state.counters["parse_per_copy"] =
        copying.count() > 0 ? double(parsing.count()) / double(copying.count()) : 0.0;
}
BENCHMARK(BM_ParseAgainstCopy)->Unit(benchmark::kMillisecond);

// ---- history

struct HistoryFixture {
    std::string settingsHome;
    std::unique_ptr<ZPreferences> prefs;
    std::unique_ptr<Locale> locale;
    // A raw pointer because main ends this object with Lock() and Quit() instead of delete.
    HistoryIO* io = nullptr;
    std::string historyPath;
    // Both totals are counted while the file is built. Replays take their throughput from the
    // bytes, and BM_HistoryReplayRecords checks its result against the records.
    int64_t historyBytes = 0;
    int64_t historyRecords = 0;
};

// Registered benchmarks take no arguments of their own, so they reach the shared objects through
// this single instance. main must fill it before it runs them.
HistoryFixture& Fixture() {
    static HistoryFixture fixture;
    return fixture;
}

// The index decides everything but the text: i = 6 gives kind 2, which carries a link, and time
// 1000000006. Kinds 0 and 1 have an empty link.
chatEntry BenchEntry(int i, const std::string& text) {
    chatEntry entry;
    entry.kind = i % 4;
    entry.text = text.c_str();
    entry.url = entry.kind >= 2 ? "http://www.example.com/some/page.html" : "";
    entry.uin = kContact;
    entry.ownUin = kOwnUin;
    entry.time = 1000000000 + i;
    return entry;
}

// Needs fixture.prefs to be set. Records go through HistoryIO::EncodeRecord, so the file has the
// format that the replays read, without going through Write once per record.
void BuildHistoryFile(HistoryFixture& fixture) {
    BFile file;
    BPath path;
    fixture.prefs->FindConfigFile(("history-" + std::to_string(kOwnUin)).c_str(),
                                  std::to_string(kContact).c_str(), &file,
                                  B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE, &path);
    fixture.historyPath = path.Path();
    std::string chunk;
    int i = 0;
    while (fixture.historyBytes < int64_t(kHistoryFileBytes)) {
        // Wraps round when the corpus is used up: i = 20000 takes message 0 again, with a later
        // time.
        const std::string& text = Corpus()[size_t(i) % Corpus().size()];
        const std::string record = HistoryIO::EncodeRecord(BenchEntry(i, text));
        chunk += record;
        fixture.historyBytes += int64_t(record.size());
        fixture.historyRecords++;
        i++;
        // Records are gathered until they pass 1 MiB, which keeps the number of writes small.
        if (chunk.size() > (1 << 20)) {
            file.Write(chunk.data(), chunk.size());
            chunk.clear();
        }
    }
    // Writes what is left below the 1 MiB mark; without it the file would end short of the counted
    // records.
    file.Write(chunk.data(), chunk.size());
}

void BM_HistoryAppend(benchmark::State& state) {
    HistoryFixture& fixture = Fixture();
    // Index 1 gives kind 1, so the record has text and no link. The same entry is written in each
    // iteration, which is why its encoded size can be taken once, outside the timed loop.
    chatEntry entry = BenchEntry(1, Corpus()[7]);
    entry.uin = kAppendContact;
    const int64_t recordBytes = int64_t(HistoryIO::EncodeRecord(entry).size());
    for (auto _ : state) {
        fixture.io->Write(entry);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * recordBytes);
}
BENCHMARK(BM_HistoryAppend)->Unit(benchmark::kMicrosecond);

void BM_HistoryReplayRecords(benchmark::State& state) {
    HistoryFixture& fixture = Fixture();
    int64_t records = 0;
    for (auto _ : state) {
        // Reset for each pass, so after the loop it holds the count of the last replay alone,
        // which is what the check below and the item total expect.
        records = 0;
        fixture.io->ReadRecords(kContact, kOwnUin, [&records](const HistoryRecord& record) {
            benchmark::DoNotOptimize(record.text.data());
            records++;
        });
    }
    // A replay that skips records would look faster than it is, so a wrong count is reported as an
    // error instead of a plain timing.
    if (records != fixture.historyRecords) {
        state.SkipWithError("replay lost records");
    }
    state.SetItemsProcessed(state.iterations() * records);
    state.SetBytesProcessed(state.iterations() * fixture.historyBytes);
}
BENCHMARK(BM_HistoryReplayRecords)->Unit(benchmark::kMillisecond);

// The whole replay as the history window gets it: one posted message per record.
class CountingLooper : public BLooper {
public:
    // Run() starts the looper's own thread. The members are already initialised when the
    // constructor body begins, so the first message finds them ready.
    CountingLooper() : BLooper("bench window") { Run(); }
    // Runs on the looper's thread while the benchmark waits on another. Whatever is not the
    // closing message counts as one record.
    void MessageReceived(BMessage* message) override {
        std::lock_guard<std::mutex> guard(fMutex);
        if (message->what == HISTORY_REPLAY_DONE) {
            fDone = true;
            fSignal.notify_all();
        } else {
            fCount++;
        }
    }
    // Blocks until the closing message has been handled, then hands over the count and clears both
    // fields for the next replay. The condition on fDone covers a replay that finishes before the
    // wait begins.
    int64_t WaitForDone() {
        std::unique_lock<std::mutex> guard(fMutex);
        fSignal.wait(guard, [this] { return fDone; });
        fDone = false;
        const int64_t count = fCount;
        fCount = 0;
        return count;
    }

private:
    // Guards fDone and fCount, which both threads use.
    std::mutex fMutex;
    std::condition_variable fSignal;
    bool fDone = false;
    int64_t fCount = 0;
};

void BM_HistoryReplayToWindow(benchmark::State& state) {
    HistoryFixture& fixture = Fixture();
    CountingLooper* window = new CountingLooper();
    int64_t records = 0;
    for (auto _ : state) {
        fixture.io->ReadAll(kContact, kOwnUin, window);
        // Waiting inside the loop puts delivery of the messages into the timing, and not just the
        // call that starts the replay.
        records = window->WaitForDone();
    }
    // Quit() must be called with the looper locked, and it also deletes the object, so there is no
    // delete here.
    window->Lock();
    window->Quit();
    state.SetItemsProcessed(state.iterations() * records);
    state.SetBytesProcessed(state.iterations() * fixture.historyBytes);
}
BENCHMARK(BM_HistoryReplayToWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainSequentialRead(benchmark::State& state) {
    HistoryFixture& fixture = Fixture();
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        // Opening and closing are part of each timed pass, so every pass starts at the beginning
        // of the file.
        const int fd = open(fixture.historyPath.c_str(), O_RDONLY);
        int64_t total = 0;
        // Stops at the end of the file, where read gives 0, and also on an error, where it gives
        // -1.
        for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) {
            total += n;
            benchmark::DoNotOptimize(buffer.data());
        }
        close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * fixture.historyBytes);
}
BENCHMARK(BM_PlainSequentialRead)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::string home = (std::filesystem::temp_directory_path() / "zabo-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer;
    // home then holds the real folder name.
    if (!mkdtemp(home.data())) {
        return 2;
    }
    // Set before ZPreferences is made, and over any existing value, so that settings looked up
    // through this variable land in the temporary folder.
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);

    HistoryFixture& fixture = Fixture();
    fixture.settingsHome = home;
    // The order matters: Locale takes the preferences, HistoryIO takes both, and BuildHistoryFile
    // looks up its path through the preferences.
    fixture.prefs = std::make_unique<ZPreferences>();
    fixture.locale = std::make_unique<Locale>(fixture.prefs.get());
    fixture.io = new HistoryIO(fixture.prefs.get(), fixture.locale.get());
    BuildHistoryFile(fixture);
    printf("corpus: %zu messages, %lld bytes; history file: %lld records, %lld bytes\n",
           Corpus().size(), static_cast<long long>(CorpusBytes()),
           static_cast<long long>(fixture.historyRecords),
           static_cast<long long>(fixture.historyBytes));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Taken down in reverse order of creation, because the history object was given pointers to
    // the locale and the preferences.
    fixture.io->Lock();
    fixture.io->Quit();
    fixture.locale.reset();
    fixture.prefs.reset();
    std::error_code ignored;
    // The overload with an error code doesn't throw on a failed removal, so leftovers don't change
    // the exit status.
    std::filesystem::remove_all(home, ignored);
    return 0;
}
