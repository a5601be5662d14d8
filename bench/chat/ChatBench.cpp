// Chat window timings with the real services and the loopback server:
//  * BM_OpenWithReplay: a chat window opens for a contact with 10,000
//    messages of this run in memory, until the replay is shown (target < 1 s);
//  * BM_IncomingMessage: the other client sends one message, until its
//    statement is in the view; the counter "library_us" is the library's own
//    round trip (until the report reaches the contact list) measured in the
//    same iterations, "window_us" what the window adds (target < 20 ms).

// The session header first: libsigc++ clashes with macros of the Qt headers.
#include "protoICQ.h"

#include "ChatTestSupport.h"

#include <Window.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "ChatWindow.h"
#include "FancyView.h"
#include "Globals.h"
#include "History.h"
#include "WindowManager.h"
#include "ZManager.h"

using namespace chat_test;
using Clock = std::chrono::steady_clock;

namespace {

const int kReplayMessages = getenv("ZABO_BENCH_REPLAY") ? atoi(getenv("ZABO_BENCH_REPLAY")) : 10000;

// Settings and history go to a fresh folder, never the user's own.
void UseTemporaryHome() {
    char folder[] = "/tmp/zabo-bench-chat-XXXXXX";
    if (!mkdtemp(folder)) {
        std::abort();
    }
    const std::string home = folder;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

struct Setup {
    Setup() {
        zplatform::EnsureGuiApplication();
        for (auto [uin, password, nick] :
             {std::tuple{kAlice, kAlicePassword, "Alice"}, std::tuple{kBob, kBobPassword, "Bob"}}) {
            icqtest::Account account;
            account.uin = uin;
            account.password = password;
            account.nick = nick;
            server.AddAccount(account);
        }
        server.Start(0);
        user = new UserSide(server.Port());
        user->SignOn();
        other = new OtherClient(server.Port(), kBob, kBobPassword);
        other->reports->WaitFor(ICQ_LOGGED_IN);
    }
    icqtest::TestServer server;
    UserSide* user = nullptr;
    OtherClient* other = nullptr;
};

Setup& World() {
    static Setup* setup = new Setup;
    return *setup;
}

void CloseChat(UserSide* user, uint32 uin) {
    if (ChatWindow* window = user->FindChat(uin)) {
        window->PostMessage(CHAT_CLOSE);
        PumpUntil([&] { return user->FindChat(uin) == nullptr; });
    }
}

void BM_OpenWithReplay(benchmark::State& state) {
    Setup& world = World();
    UserSide* user = world.user;
    user->manager->history->Clear(kBob, kAlice);
    for (int i = 0; i < kReplayMessages; ++i) {
        BMessage record(i % 2 ? ICQ_MESSAGE : CHAT_MESSAGE_SENT);
        const std::string text = "message " + std::to_string(i) +
                                 (i % 10 == 0 ? " with <b>bold</b> and "
                                                "<a href=\"http://example.org/\">a link</a>"
                                              : " of plain text");
        record.AddString("TEXT", text.c_str());
        record.AddInt32("uin", static_cast<int32>(kBob));
        record.AddInt32("own_uin", static_cast<int32>(kAlice));
        record.AddInt64("time", static_cast<int64>(std::time(nullptr)));
        user->manager->history->Add(&record);
    }
    for (auto _ : state) {
        CloseChat(user, kBob);
        const auto start = Clock::now();
        ChatWindow* window = user->OpenChat(kBob, "Bob");
        PumpUntil([&] { return window->ReplayDone(); }, std::chrono::seconds(60));
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        benchmark::DoNotOptimize(window->ConversationView()->TextLength());
    }
    CloseChat(user, kBob);
    user->manager->history->Clear(kBob, kAlice);
}
BENCHMARK(BM_OpenWithReplay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IncomingMessage(benchmark::State& state) {
    Setup& world = World();
    UserSide* user = world.user;
    ChatWindow* window = user->OpenChat(kBob, "Bob");
    PumpUntil([&] { return window->ReplayDone(); });
    double library = 0;
    double total = 0;
    // Numbered across repetitions: the replay of a reopened window holds
    // the texts of earlier ones.
    static int n = 0;
    for (auto _ : state) {
        const std::string text = "ping " + std::to_string(n++);
        const int32 reportsBefore = user->hub->Count(ICQ_MESSAGE);
        const auto start = Clock::now();
        world.other->SendText(kAlice, text);
        Clock::time_point reported{};
        PumpUntil([&] {
            if (reported == Clock::time_point{} && user->hub->Count(ICQ_MESSAGE) > reportsBefore) {
                reported = Clock::now();
            }
            return ViewText(window).rfind(text) != std::string::npos;
        });
        const auto shown = Clock::now();
        if (reported == Clock::time_point{}) {
            reported = shown;
        }
        library += std::chrono::duration<double, std::micro>(reported - start).count();
        total += std::chrono::duration<double, std::micro>(shown - start).count();
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
    }
    state.counters["library_us"] = library / state.iterations();
    state.counters["window_us"] = (total - library) / state.iterations();
    CloseChat(user, kBob);
}
BENCHMARK(BM_IncomingMessage)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

int main(int argc, char** argv) {
    UseTemporaryHome();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The services and the server go with the process.
    std::_Exit(0);
}
