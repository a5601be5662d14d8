// Sign-on with 1,000 and with 10,000 contacts, every one online, until the
// last contact's row is placed under "Online".
//
// Each size runs in a child process of its own (one application object a
// process), with the whole program built in: application, manager, contact
// list window and session, signed on to the test server run in the same
// process. Time runs from the sign-on command to the moment the contact list
// shows every contact under "Online", seen from the interface thread.
#include "Zabo-ICQ.h"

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
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint32 kBenchUser = 500000;
constexpr int kRuns = 3;

void WriteContacts(int contacts) {
    ZPreferences prefs;
    std::ofstream file(std::string(prefs.SettingDir().Path()) + "/user-" +
                           std::to_string(kBenchUser),
                       std::ios::trunc);
    for (int i = 1; i <= contacts; i++) {
        file << 'O' << (kBenchUser + i) << '\t' << "Contact " << i << '\n';
    }
}

// The whole program in this process; prints the milliseconds of the sign-on
// (or -1) and of loading the contact list.
int MeasureOnce(int contacts) {
    icqtest::TestServer server;
    server.SetBuddyLimit(static_cast<size_t>(contacts));
    icqtest::Account user;
    user.uin = kBenchUser;
    user.password = "bench";
    server.AddAccount(user);
    for (int i = 1; i <= contacts; i++) {
        icqtest::Bot bot;
        bot.uin = kBenchUser + static_cast<uint32>(i);
        bot.status = icqtest::status::kOnline;
        server.AddBot(bot);
    }
    if (!server.Start(0)) {
        return 1;
    }
    WriteContacts(contacts);
    auto* application = new ZApplication();
    ZManager* manager = application->manager;
    double elapsedMs = -1;
    double loadMs = -1;
    QElapsedTimer clock;
    QTimer poll;
    QTimer::singleShot(0, [&] {
        manager->windowManager->CloseSignOnWindow(true);
        QElapsedTimer loading;
        loading.start();
        manager->protocolManager->SetProgramUser(kBenchUser);
        loadMs = static_cast<double>(loading.nsecsElapsed()) / 1e6;
        clock.start();
        BMessage login(ICQ_LOGIN);
        login.AddInt32("UIN", static_cast<int32>(kBenchUser));
        login.AddString("PASSWORD", "bench");
        login.AddInt32("STATUS", 0);
        login.AddString("HOST", "127.0.0.1");
        login.AddInt32("PORT", server.Port());
        manager->icq->PostMessage(&login);
        poll.start(1);
    });
    QObject::connect(&poll, &QTimer::timeout, [&] {
        PeopleList* people = manager->people;
        BWindow* window = manager->windowManager->BuddyListView()->Window();
        auto* list = dynamic_cast<BOutlineListView*>(window->FindView("online_list"));
        const int online = list ? list->CountItemsUnder(people->OnlineGroup(), true) : 0;
        if (online == contacts) {
            elapsedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            poll.stop();
            window->PostMessage(B_QUIT_REQUESTED);
        } else if (clock.elapsed() > 60000) {
            poll.stop();
            window->PostMessage(B_QUIT_REQUESTED);
        }
    });
    application->Run();
    delete application;
    server.Stop();
    std::printf("%.1f %.1f\n", elapsedMs, loadMs);
    return elapsedMs > 0 ? 0 : 1;
}

std::string MakeFolder(const std::string& path) {
    mkdir(path.c_str(), 0700);
    return path;
}

struct Run {
    double signOnMs = -1;
    double loadMs = -1;
};

// One run in a fresh child process with settings folders of its own.
Run RunChild(const char* self, int contacts) {
    char folder[] = "/tmp/zabo-signon-XXXXXX";
    if (!mkdtemp(folder)) {
        return Run();
    }
    const std::string home = folder;
    const std::string command = "env -u DBUS_SESSION_BUS_ADDRESS HOME=" + home +
                                " XDG_CONFIG_HOME=" + MakeFolder(home + "/config") +
                                " XDG_DATA_HOME=" + MakeFolder(home + "/data") +
                                " XDG_RUNTIME_DIR=" + MakeFolder(home + "/runtime") + " " + self +
                                " --contacts " + std::to_string(contacts) + " 2>/dev/null";
    Run run;
    if (FILE* in = popen(command.c_str(), "r")) {
        if (std::fscanf(in, "%lf %lf", &run.signOnMs, &run.loadMs) != 2) {
            run = Run();
        }
        pclose(in);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return run;
}

// The run of median sign-on time.
Run Median(int contacts, const char* self) {
    std::vector<Run> runs;
    for (int i = 0; i < kRuns; i++) {
        runs.push_back(RunChild(self, contacts));
    }
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.signOnMs < b.signOnMs; });
    return runs[runs.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 3 && std::strcmp(argv[1], "--contacts") == 0) {
        return MeasureOnce(std::atoi(argv[2]));
    }
    const Run smallRun = Median(1000, argv[0]);
    const Run largeRun = Median(10000, argv[0]);
    const double small = smallRun.signOnMs;
    const double large = largeRun.signOnMs;
    std::printf("%-58s %9.1f ms\n", "loading a list of 1,000 contacts", smallRun.loadMs);
    std::printf("%-58s %9.1f ms\n", "loading a list of 10,000 contacts", largeRun.loadMs);
    std::printf("%-58s %9.1f ms\n", "sign-on until 1,000 rows are placed (median of 3)", small);
    std::printf("%-58s %9.1f ms\n", "sign-on until 10,000 rows are placed (median of 3)", large);
    if (small > 0 && large > 0) {
        std::printf("%-58s %12.1f\n", "10,000 against 1,000 (target: at most 12x)", large / small);
    }
    std::printf("target: 10,000 in under 150 ms\n");
    return small > 0 && large > 0 ? 0 : 1;
}
