// 1,000 results of one search arriving at the search results window (as the
// contact list forwards them: one message a result, then the end of the
// search) until the last row is laid out and the window has drawn it, beside
// filling a plain Qt table with the same rows in the same run.
// Target: under 200 ms, and under twice plain Qt.
// Run: bench_directory (QT_QPA_PLATFORM=offscreen works).

#include <Message.h>
#include <Window.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "Globals.h"
#include "ResultsWindow.h"

namespace {

// Both benchmarks use this count, and LastRowShown() waits for exactly this many rows, so the
// number of posted results and this constant have to stay equal.
constexpr int kResults = 1000;
using Clock = std::chrono::steady_clock;

// Handles the events that are pending now and returns without waiting for new ones, so callers
// that need a certain state call it in a loop.
void Pump() {
    QCoreApplication::processEvents();
}

// Builds row i for both benchmarks, so the cost of making the message is in both timings. UIN and
// nickname are unique, last names repeat after 97 rows (i = 97 gives "Last0" again), and REQACK is
// true for i = 0, 3, 6 and so on.
BMessage Result(int i) {
    BMessage result(SEARCH_RESULT);
    result.AddInt32("UIN", 1000000 + i);
    result.AddString("NICKNAME", ("nick" + std::to_string(i)).c_str());
    result.AddString("FIRSTNAME", "First");
    result.AddString("LASTNAME", ("Last" + std::to_string(i % 97)).c_str());
    result.AddString("EMAIL", ("user" + std::to_string(i) + "@example.org").c_str());
    result.AddBool("REQACK", i % 3 == 0);
    return result;
}

// Polled between event loop passes. It answers true once the search has ended and the list holds
// exactly kResults rows, and in that same call it selects and scrolls to the last row, so the
// caller's next Pump() can paint it. A failed lock counts as not done yet.
bool LastRowShown(SearchResultsWindow* window) {
    if (!window->Lock()) {
        return false;
    }
    ResultsListView* list = window->Results()->List();
    const bool done = !window->Status()->IsSearching() && list->CountItems() == kResults;
    if (done) {
        list->Select(kResults - 1, false);
        list->ScrollToSelection();
    }
    window->Unlock();
    return done;
}

// The window is created, shown and pumped before the clock starts, so only the arrival, layout and
// drawing of the rows are timed.
void BM_ResultsWindow(benchmark::State& state) {
    for (auto _ : state) {
        auto* window = new SearchResultsWindow(BRect(100, 100, 520, 330), nullptr);
        window->Show();
        Pump();
        const auto start = Clock::now();
        BMessage open(SEARCH_OPEN_RESULTS);
        window->PostMessage(&open);
        for (int i = 0; i < kResults; ++i) {
            BMessage result = Result(i);
            window->PostMessage(&result);
        }
        BMessage done(SEARCH_DONE);
        done.AddBool("MORE", false);
        window->PostMessage(&done);
        while (!LastRowShown(window)) {
            Pump();
        }
        Pump(); // the window paints the scrolled rows
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Quit() is called with the lock held and ends the window, so no Unlock() follows it.
        if (window->Lock()) {
            window->Quit();
        }
        // Handles what closing the window left in the queue, outside the timed part, so that it
        // does not fall into the next iteration.
        Pump();
    }
    state.SetItemsProcessed(state.iterations() * kResults);
}

// The yardstick: the same messages are unpacked straight into table items, with no window messages
// in between.
void BM_PlainQtTable(benchmark::State& state) {
    for (auto _ : state) {
        QTableWidget table(0, 6);
        table.resize(420, 200);
        table.show();
        Pump();
        const auto start = Clock::now();
        for (int i = 0; i < kResults; ++i) {
            BMessage result = Result(i);
            const int row = table.rowCount();
            table.insertRow(row);
            // Indexed by column number. Slot 0 stays null because the UIN column is filled from a
            // number and the loop below starts at 1. The pointers are used only while result is
            // alive, and fromUtf8() copies the text.
            const char* texts[] = {nullptr, result.GetString("NICKNAME", ""),
                                   result.GetString("FIRSTNAME", ""),
                                   result.GetString("LASTNAME", ""), result.GetString("EMAIL", "")};
            table.setItem(row, 0, new QTableWidgetItem(QString::number(result.GetInt32("UIN", 0))));
            for (int column = 1; column < 5; ++column) {
                table.setItem(row, column, new QTableWidgetItem(QString::fromUtf8(texts[column])));
            }
            table.setItem(row, 5,
                          new QTableWidgetItem(result.GetBool("REQACK", false) ? "Yes" : "No"));
        }
        // Matches the select and scroll in LastRowShown(), so both sides end by drawing their last
        // row.
        table.selectRow(kResults - 1);
        table.scrollToBottom();
        Pump();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kResults);
}

// With manual time only the value given to SetIterationTime() counts, which keeps window setup and
// teardown out of the result.
BENCHMARK(BM_ResultsWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PlainQtTable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a platform the caller has already set. This has to come before the
    // application object is made, because Qt picks its platform then.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    zplatform::EnsureGuiApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Ends the process without running static destructors or exit handlers.
    std::_Exit(0);
}
