// The server goes away and comes back: time from its return on the same port
// until the contact list shows every one of 1,000 contacts online again.
//
// Each run is a child process with the program's services, its contact list
// window and session built in, and the test server in the same process. The program signs on with
// 1,000 contacts online; the server stops, and once the list shows them all offline and a reconnect
// waits, it starts again on the same port. The figure reported "after the wait" leaves out what was
// left of the reconnect's backoff at the server's return.
// The session header first: libsigc++ clashes with macros of the Qt headers.
#include "protoICQ.h"

#include <InterfacePrivate.h>
#include <OS.h>
#include <Window.h>

#include "Globals.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "TestServer.h"
#include "WindowManager.h"
#include "ZManager.h"
#include "protoICQ.h"

#include <OutlineListView.h>

// Qt after the protocol library: its "signals" keyword would clash with sigc++.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32 kBenchUser = 510000;
constexpr int kContacts = 1000;
constexpr int kRuns = 3;

void WriteContacts() {
    ZPreferences prefs;
    std::ofstream file(std::string(prefs.SettingDir().Path()) + "/user-" +
                           std::to_string(kBenchUser),
                       std::ios::trunc);
    for (int i = 1; i <= kContacts; i++) {
        file << 'O' << (kBenchUser + i) << '\t' << "Contact " << i << '\n';
    }
}

// Prints the milliseconds from the server's return until every row is
// online again, and the part of them the backoff still had to wait.
int MeasureOnce() {
    icqtest::TestServer server;
    server.SetBuddyLimit(kContacts);
    icqtest::Account user;
    user.uin = kBenchUser;
    user.password = "bench";
    server.AddAccount(user);
    for (int i = 1; i <= kContacts; i++) {
        icqtest::Bot bot;
        bot.uin = kBenchUser + static_cast<uint32>(i);
        bot.status = icqtest::status::kOnline;
        server.AddBot(bot);
    }
    if (!server.Start(0)) {
        return 1;
    }
    const uint16_t port = server.Port();
    zplatform::EnsureGuiApplication();
    WriteContacts();
    auto* manager = new ZManager();
    manager->prefs->WriteBool("reconnect", true, true);
    manager->windowManager->OpenBuddyList(nullptr);
    BWindow* window = manager->windowManager->BuddyListView()->Window();
    manager->windowManager->CloseSignOnWindow(true);
    manager->protocolManager->SetProgramUser(kBenchUser);

    auto online = [&] {
        auto* list = dynamic_cast<BOutlineListView*>(window->FindView("online_list"));
        return list ? list->CountItemsUnder(manager->people->OnlineGroup(), true) : 0;
    };
    QElapsedTimer patience;
    patience.start();
    auto runUntil = [&](const std::function<bool()>& done) {
        while (!done()) {
            if (patience.elapsed() > 120000) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        return true;
    };

    BMessage login(ICQ_LOGIN);
    login.AddInt32("UIN", static_cast<int32>(kBenchUser));
    login.AddString("PASSWORD", "bench");
    login.AddInt32("STATUS", 0);
    login.AddString("HOST", "127.0.0.1");
    login.AddInt32("PORT", port);
    manager->icq->PostMessage(&login);

    double totalMs = -1;
    double waitMs = -1;
    if (runUntil([&] { return online() == kContacts; })) {
        server.Stop();
        if (runUntil([&] { return online() == 0 && manager->icq->ReconnectDue() != 0; }) &&
            server.Start(port)) {
            QElapsedTimer clock;
            clock.start();
            const bigtime_t left = manager->icq->ReconnectDue() - system_time();
            waitMs = std::max<double>(0, static_cast<double>(left) / 1000.0);
            if (runUntil([&] { return online() == kContacts; })) {
                totalMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            }
        }
    }
    if (window->Lock()) {
        window->Quit(); // the contact list view owns the manager
    }
    for (int i = 0; i < 20; i++) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    server.Stop();
    std::printf("%.1f %.1f\n", totalMs, waitMs);
    return totalMs > 0 ? 0 : 1;
}

std::string MakeFolder(const std::string& path) {
    mkdir(path.c_str(), 0700);
    return path;
}

struct Run {
    double totalMs = -1;
    double waitMs = -1;
    double AfterWait() const { return totalMs - waitMs; }
};

Run RunChild(const char* self) {
    char folder[] = "/tmp/zabo-reconnect-XXXXXX";
    if (!mkdtemp(folder)) {
        return Run();
    }
    const std::string home = folder;
    const std::string command = "env -u DBUS_SESSION_BUS_ADDRESS HOME=" + home +
                                " XDG_CONFIG_HOME=" + MakeFolder(home + "/config") +
                                " XDG_DATA_HOME=" + MakeFolder(home + "/data") +
                                " XDG_RUNTIME_DIR=" + MakeFolder(home + "/runtime") + " " + self +
                                " --once 2>/dev/null";
    Run run;
    if (FILE* in = popen(command.c_str(), "r")) {
        if (std::fscanf(in, "%lf %lf", &run.totalMs, &run.waitMs) != 2) {
            run = Run();
        }
        pclose(in);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 2 && std::strcmp(argv[1], "--once") == 0) {
        return MeasureOnce();
    }
    std::vector<Run> runs;
    for (int i = 0; i < kRuns; i++) {
        runs.push_back(RunChild(argv[0]));
    }
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.AfterWait() < b.AfterWait(); });
    const Run median = runs[runs.size() / 2];
    std::printf("%-62s %9.1f ms\n", "server's return until 1,000 rows online (median of 3)",
                median.totalMs);
    std::printf("%-62s %9.1f ms\n", "  of which the backoff's wait", median.waitMs);
    std::printf("%-62s %9.1f ms\n", "  after the wait", median.AfterWait());
    std::printf("target: under 2000 ms after the wait\n");
    return median.totalMs > 0 ? 0 : 1;
}
