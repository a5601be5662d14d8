// History window timings on a 50 MB history file of one conversation:
//  * BM_PlainRead: reading the file into memory with read(), the yardstick;
//  * BM_OpenHistory: a history window opens on it; "first_show_ms" is the
//    time until its newest records are in the view (target < 0.3 s),
//    "loaded_ms" until every record is decoded and searchable (target < 5 s),
//    "longest_busy_ms" the longest the GUI thread was away from its event
//    loop meanwhile (target < 50 ms), "plain_read_ms" a plain read of the
//    same file just before, and "rss_mb" what the process grew by;
//  * BM_Search: one search over the whole loaded history, until its hits
//    are counted and the current one is shown (target < 0.5 s), with
//    "plain_read_ms" again beside it.
// Size: ZABO_BENCH_HISTORY_MB (default 50).

#include <TextControl.h>
#include <Window.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "HistoryIO.h"
#include "HistoryWindow.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "ZManager.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32 kMe = 510001;
constexpr uint32 kBob = 510002;
const long kMegabytes =
    getenv("ZABO_BENCH_HISTORY_MB") ? atol(getenv("ZABO_BENCH_HISTORY_MB")) : 50;

std::string home;

void UseTemporaryHome() {
    char folder[] = "/tmp/zabo-bench-history-XXXXXX";
    if (!mkdtemp(folder)) {
        std::abort();
    }
    home = folder;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

std::string HistoryPath() {
    return home + "/.config/Zabo-ICQ/history-" + std::to_string(kMe) + "/" + std::to_string(kBob);
}

// Years of a conversation: both directions, some markup and links, now and
// then a URL, 110 bytes a record on average.
void WriteHistory() {
    std::filesystem::create_directories(std::filesystem::path(HistoryPath()).parent_path());
    std::ofstream file(HistoryPath(), std::ios::binary);
    const long target = kMegabytes * 1024 * 1024;
    long written = 0;
    int32 time = 1100000000;
    for (int i = 0; written < target; ++i, time += 97) {
        chatEntry entry;
        entry.time = time;
        entry.kind = i % 50 == 0 ? 2 + (i / 50) % 2 : i % 2;
        entry.text =
            ("message number " + std::to_string(i) +
             (i % 10 == 0 ? " with <b>bold</b> words and a <a href=\"http://example.org/\">link</a>"
                          : " of a long and perfectly ordinary conversation"))
                .c_str();
        if (entry.kind >= 2) {
            entry.url = ("http://example.org/page/" + std::to_string(i)).c_str();
        }
        const std::string record = HistoryIO::EncodeRecord(entry);
        file.write(record.data(), static_cast<std::streamsize>(record.size()));
        written += static_cast<long>(record.size());
    }
}

double PlainReadMs() {
    const auto start = Clock::now();
    const int fd = open(HistoryPath().c_str(), O_RDONLY);
    std::vector<char> buffer(1 << 20);
    std::string all;
    for (ssize_t got; (got = read(fd, buffer.data(), buffer.size())) > 0;) {
        all.append(buffer.data(), static_cast<size_t>(got));
    }
    close(fd);
    benchmark::DoNotOptimize(all.data());
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// Runs the event loop until done() holds; the longest gap between two ticks
// of a zero-interval timer is the longest the GUI thread was busy elsewhere.
double PumpUntil(const std::function<bool()>& done, double* longestBusyMs = nullptr) {
    QElapsedTimer since;
    since.start();
    double longest = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, static_cast<double>(since.nsecsElapsed()) / 1e6);
        since.restart();
    });
    ticker.start();
    const auto start = Clock::now();
    while (!done() && Clock::now() - start < std::chrono::seconds(120)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (longestBusyMs) {
        *longestBusyMs = longest;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct World {
    World() {
        zplatform::EnsureGuiApplication();
        manager = new ZManager;
        manager->ownUin = kMe;
        manager->prefs->LoadUserFile(kMe);
        manager->protocolManager->SetNick("Alice");
        manager->people->AddPerson(kBob, "Bob", ICQStatus(7), 14, false, false, true);
        WriteHistory();
    }
    ZManager* manager;
};

World& TheWorld() {
    static World* world = new World;
    return *world;
}

HistoryWindow* OpenWindow(double* firstShowMs, double* loadedMs, double* busyMs) {
    World& world = TheWorld();
    const auto start = Clock::now();
    auto* window = new HistoryWindow(kBob, kMe, world.manager, 14);
    double longestBefore = 0;
    PumpUntil([&] { return window->LastShown() > 0; }, &longestBefore);
    *firstShowMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    double longestAfter = 0;
    PumpUntil([&] { return window->IsLoaded(); }, &longestAfter);
    *loadedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    *busyMs = std::max(longestBefore, longestAfter);
    return window;
}

void CloseWindow(HistoryWindow* window) {
    window->Lock();
    window->Quit();
    PumpUntil([] { return true; });
}

void BM_PlainRead(benchmark::State& state) {
    TheWorld();
    for (auto _ : state) {
        state.SetIterationTime(PlainReadMs() / 1000.0);
    }
    state.counters["file_mb"] =
        static_cast<double>(std::filesystem::file_size(HistoryPath())) / 1048576.0;
}
BENCHMARK(BM_PlainRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenHistory(benchmark::State& state) {
    TheWorld();
    double first = 0;
    double loaded = 0;
    double busy = 0;
    double plain = 0;
    double grown = 0;
    for (auto _ : state) {
        plain += PlainReadMs();
        const double before = ResidentMb();
        double f = 0;
        double l = 0;
        double b = 0;
        HistoryWindow* window = OpenWindow(&f, &l, &b);
        grown = std::max(grown, ResidentMb() - before);
        first += f;
        loaded += l;
        busy = std::max(busy, b);
        state.SetIterationTime(l / 1000.0);
        benchmark::DoNotOptimize(window->CountRecords());
        state.counters["records"] = window->CountRecords();
        CloseWindow(window);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first_show_ms"] = first / n;
    state.counters["loaded_ms"] = loaded / n;
    state.counters["longest_busy_ms"] = busy;
    state.counters["plain_read_ms"] = plain / n;
    state.counters["rss_mb"] = grown;
}
BENCHMARK(BM_OpenHistory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Search(benchmark::State& state) {
    double f = 0;
    double l = 0;
    double b = 0;
    HistoryWindow* window = OpenWindow(&f, &l, &b);
    double plain = 0;
    double busy = 0;
    int n = 0;
    for (auto _ : state) {
        plain += PlainReadMs();
        // A word in every tenth record, and one that is in none.
        const char* query = n++ % 2 ? "BOLD words" : "no such words";
        const auto start = Clock::now();
        window->Lock();
        window->SearchField()->SetText(query);
        window->PostMessage('hWse');
        window->Unlock();
        double longest = 0;
        PumpUntil([&] { return window->Query() == query && window->SearchDone(); }, &longest);
        busy = std::max(busy, longest);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["hits"] = std::max<double>(state.counters["hits"], window->CountHits());
    }
    state.counters["plain_read_ms"] = plain / static_cast<double>(state.iterations());
    state.counters["longest_busy_ms"] = busy;
    CloseWindow(window);
}
BENCHMARK(BM_Search)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

int main(int argc, char** argv) {
    UseTemporaryHome();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    std::_Exit(0);
}
