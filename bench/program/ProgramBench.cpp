// Sign-on and idle memory of the whole program with a 1,000-contact list.
//
// The program runs as its own process with a settings folder of its own, the
// bench user ready to sign on by itself, and every contact online on the test
// server (run here). Sign-on time is taken from the program's trace lines:
// from its sign-on command to the status report of the last contact. The
// comparison is this executable started as a minimal Qt program: one window
// with a 1,000-row list.
#include <Prefs.h>

#include "TestServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint32 kBenchUser = 400000;
constexpr int kContactCount = 1000;
constexpr int kIdleSeconds = 3;

long ResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// The comparison program: one window with a 1,000-row list, idle for a while.
int RunMinimalProgram(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* list = new QListWidget();
    for (int i = 0; i < kContactCount; i++) {
        list->addItem(QString("Contact %1").arg(i + 1));
    }
    layout->addWidget(list);
    window.resize(158, 280);
    window.show();
    QTimer::singleShot(kIdleSeconds * 1000, [] {
        std::printf("%ld\n", ResidentKilobytes(getpid()));
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return app.exec();
}

std::string MakeFolder(const std::string& path) {
    mkdir(path.c_str(), 0700);
    return path;
}

// The bench user's settings: server, saved password, sign-on by itself, no
// sounds, and the contacts as the body of the user's file.
void WriteSettings(uint16_t port) {
    ZPreferences prefs;
    prefs.WriteString("icq_host", "127.0.0.1", true);
    prefs.WriteInt32("icq_port", port, true);
    prefs.WriteInt32("lastlogin", static_cast<int32>(kBenchUser), true);
    prefs.LoadUserFile(kBenchUser);
    prefs.WriteBool("savepassword", true, false);
    prefs.WriteString("password", "bench", false);
    prefs.WriteBool("autologin", true, false);
    prefs.WriteBool("gm_ps", false, false);
    prefs.WriteBool("gm_di", false, false);
    std::ofstream contacts(std::string(prefs.SettingDir().Path()) + "/user-" +
                               std::to_string(kBenchUser),
                           std::ios::trunc);
    for (int i = 1; i <= kContactCount; i++) {
        contacts << 'O' << (kBenchUser + i) << '\t' << "Contact " << i << '\n';
    }
}

// Reads the program's trace lines as they come: the sign-on command, and
// every contact reported with a status other than offline (7).
struct TraceReader {
    std::mutex mutex;
    std::chrono::steady_clock::time_point loginAt;
    std::chrono::steady_clock::time_point lastOnlineAt;
    std::set<uint32> online;
    std::atomic<bool> loginSeen{false};
    std::atomic<bool> allOnline{false};

    void Read(FILE* in) {
        char line[4096];
        while (std::fgets(line, sizeof line, in)) {
            const auto now = std::chrono::steady_clock::now();
            unsigned uin = 0;
            unsigned status = 0;
            if (std::strstr(line, "ICQ::LOGIN") && !loginSeen) {
                std::lock_guard<std::mutex> guard(mutex);
                loginAt = now;
                loginSeen = true;
                continue;
            }
            // Other threads' traces may stand on the same line.
            const char* report = std::strstr(line, "list::user(");
            if (report &&
                std::sscanf(report, "list::user( %u ) is logged in. status: %u", &uin, &status) ==
                    2 &&
                status != 7) {
                std::lock_guard<std::mutex> guard(mutex);
                online.insert(uin);
                if (static_cast<int>(online.size()) == kContactCount && !allOnline) {
                    lastOnlineAt = now;
                    allOnline = true;
                }
            }
        }
    }
};

pid_t StartProgram(int* outFd) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(ZABO_PROGRAM, ZABO_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    *outFd = fds[0];
    return pid;
}

long MinimalProgramKilobytes(const char* self) {
    const std::string command = std::string(self) + " --minimal";
    FILE* in = popen(command.c_str(), "r");
    if (!in) {
        return -1;
    }
    long kilobytes = -1;
    if (std::fscanf(in, "%ld", &kilobytes) != 1) {
        kilobytes = -1;
    }
    pclose(in);
    return kilobytes;
}

bool WaitFor(const std::atomic<bool>& flag, int seconds) {
    for (int i = 0; i < seconds * 100 && !flag; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return flag;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc > 1 && std::strcmp(argv[1], "--minimal") == 0) {
        return RunMinimalProgram(argc, argv);
    }

    char folder[] = "/tmp/zabo-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string home = folder;
    // Settings, saved password and history stay in the bench's own folder.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", MakeFolder(home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", MakeFolder(home + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", MakeFolder(home + "/runtime").c_str(), 1);

    icqtest::TestServer server;
    icqtest::Account user;
    user.uin = kBenchUser;
    user.password = "bench";
    user.nick = "Bench";
    server.AddAccount(user);
    for (int i = 1; i <= kContactCount; i++) {
        icqtest::Bot bot;
        bot.uin = kBenchUser + static_cast<uint32>(i);
        bot.status = icqtest::status::kOnline;
        server.AddBot(bot);
    }
    if (!server.Start(0)) {
        std::fprintf(stderr, "bench_program: the test server did not start\n");
        return 1;
    }
    WriteSettings(server.Port());

    int traceFd = -1;
    const pid_t program = StartProgram(&traceFd);
    if (program < 0) {
        std::perror("fork");
        return 1;
    }
    TraceReader trace;
    std::thread reader([&trace, traceFd] {
        FILE* in = fdopen(traceFd, "r");
        trace.Read(in);
        std::fclose(in);
    });

    // The login window counts down three seconds before it signs on.
    const bool signedOn = WaitFor(trace.loginSeen, 20) && WaitFor(trace.allOnline, 60);
    double signOnMs = -1;
    if (signedOn) {
        std::lock_guard<std::mutex> guard(trace.mutex);
        signOnMs =
            std::chrono::duration<double, std::milli>(trace.lastOnlineAt - trace.loginAt).count();
    }
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const long programKb = ResidentKilobytes(program);

    kill(program, SIGTERM);
    waitpid(program, nullptr, 0);
    reader.join();
    server.Stop();
    const long minimalKb = MinimalProgramKilobytes(argv[0]);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);

    std::printf("%-52s %12s %12s\n", "", "Zabo-ICQ", "minimal Qt");
    if (signedOn) {
        std::printf("%-52s %9.0f ms %12s\n", "sign-on until the last of 1,000 rows is online",
                    signOnMs, "-");
    } else {
        std::printf("%-52s %12s %12s\n", "sign-on until the last of 1,000 rows is online",
                    "did not end", "-");
        std::lock_guard<std::mutex> guard(trace.mutex);
        std::printf("(sign-on command seen: %s; contacts reported online: %zu)\n",
                    trace.loginSeen ? "yes" : "no", trace.online.size());
        for (int i = 1; i <= kContactCount; i++) {
            if (!trace.online.count(kBenchUser + static_cast<uint32>(i))) {
                std::printf("(not reported online: %u)\n", kBenchUser + static_cast<uint32>(i));
            }
        }
    }
    std::printf("%-52s %9ld KB %9ld KB\n", "resident memory at idle, 1,000 contacts", programKb,
                minimalKb);
    if (minimalKb > 0 && programKb > 0) {
        std::printf("%-52s %12.2f\n", "memory ratio (target: within 2x)",
                    static_cast<double>(programKb) / static_cast<double>(minimalKb));
    }
    std::printf("targets: sign-on under 2,000 ms; memory within 2x of the minimal program\n");
    return signedOn ? 0 : 1;
}
