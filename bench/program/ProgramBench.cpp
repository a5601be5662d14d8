// Sign-on and idle memory of the whole program with 1,000 and 10,000 contacts.
//
// The program runs as its own process with a settings folder of its own, the
// bench user ready to sign on by itself, and every contact online on the test
// server (run here). Sign-on time is taken from the program's trace lines:
// from its sign-on command until the row of the last contact reported online
// is placed. The comparison is this executable started as a minimal Qt
// program: one window with a 1,000-row list.
#include <Prefs.h>

#include "TestServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint32 kBenchUser = 400000;
constexpr int kContactCount = 1000;
constexpr int kLargeContactCount = 10000;
constexpr int kIdleSeconds = 3;
constexpr int kMeasuredIdleSeconds = 60;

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

// The comparison for start-up: a window with the controls of the login
// window (a picture, a user menu, a password field, two boxes, three
// buttons); prints its resident memory once the window is shown.
int RunMinimalLoginWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QPixmap banner(190, 66);
    banner.fill(Qt::white);
    auto* picture = new QLabel();
    picture->setPixmap(banner);
    layout->addWidget(picture);
    auto* users = new QComboBox();
    users->addItem("100001");
    layout->addWidget(users);
    auto* password = new QLineEdit();
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(password);
    layout->addWidget(new QCheckBox("Save Password"));
    layout->addWidget(new QCheckBox("Auto-Login"));
    for (const char* label : {"Login", "Setup", "New"}) {
        layout->addWidget(new QPushButton(label));
    }
    window.show();
    QTimer::singleShot(0, [] {
        std::printf("shown %ld\n", ResidentKilobytes(getpid()));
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
void WriteSettings(uint16_t port, int contacts) {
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
    std::ofstream file(std::string(prefs.SettingDir().Path()) + "/user-" +
                           std::to_string(kBenchUser),
                       std::ios::trunc);
    for (int i = 1; i <= contacts; i++) {
        file << 'O' << (kBenchUser + i) << '\t' << "Contact " << i << '\n';
    }
}

// Reads the program's trace lines as they come: the sign-on command, every
// contact reported with a status other than offline (7), and the placing of
// rows in the list, which may come after the reports.
struct TraceReader {
    explicit TraceReader(int contacts) : contacts(contacts) {}

    const int contacts;
    std::mutex mutex;
    std::chrono::steady_clock::time_point loginAt;
    std::chrono::steady_clock::time_point placedAt;
    std::set<uint32> online;
    std::atomic<bool> loginSeen{false};
    std::atomic<bool> allOnline{false};
    std::atomic<bool> allPlaced{false};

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
                allOnline = static_cast<int>(online.size()) == contacts;
            }
            // The contact list lays out its rows once the reports queued before are handled.
            if (allOnline && !allPlaced && std::strstr(line, "BListView::FollowUp")) {
                std::lock_guard<std::mutex> guard(mutex);
                placedAt = now;
                allPlaced = true;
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
        execl(ZABO_PROGRAM, ZABO_PROGRAM, "--trace", static_cast<char*>(nullptr));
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

// Start-up: from fork until the given line, with the resident memory then.
struct StartResult {
    double programMs = -1;
    long programKb = -1;
    double minimalMs = -1;
    long minimalKb = -1;
};

// Runs `argv` with its output on a pipe until a line starts with `marker`;
// the milliseconds since the fork, and the process's memory at that moment
// (or the number the line itself gives after the marker).
double TimeUntilLine(std::vector<const char*> argv, const char* marker, long* kilobytes) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    argv.push_back(nullptr);
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execv(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    close(fds[1]);
    FILE* in = fdopen(fds[0], "r");
    double ms = -1;
    char line[4096];
    while (std::fgets(line, sizeof line, in)) {
        if (std::strncmp(line, marker, std::strlen(marker)) == 0) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           started)
                     .count();
            long given = std::strtol(line + std::strlen(marker), nullptr, 10);
            *kilobytes = given > 0 ? given : ResidentKilobytes(pid);
            break;
        }
    }
    kill(pid, SIGTERM);
    std::fclose(in);
    waitpid(pid, nullptr, 0);
    return ms;
}

StartResult MedianStart(const char* self) {
    std::vector<std::pair<double, long>> program;
    std::vector<std::pair<double, long>> minimal;
    for (int i = 0; i < 5; i++) {
        char folder[] = "/tmp/zabo-start-XXXXXX";
        if (!mkdtemp(folder)) {
            break;
        }
        const std::string home = folder;
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", MakeFolder(home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", MakeFolder(home + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", MakeFolder(home + "/runtime").c_str(), 1);
        long kb = -1;
        double ms = TimeUntilLine({ZABO_PROGRAM, "--trace"}, "BWindow::Show Login", &kb);
        program.emplace_back(ms, kb);
        ms = TimeUntilLine({self, "--minimal-login"}, "shown ", &kb);
        minimal.emplace_back(ms, kb);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    std::sort(program.begin(), program.end());
    std::sort(minimal.begin(), minimal.end());
    StartResult result;
    if (!program.empty()) {
        result.programMs = program[program.size() / 2].first;
        result.programKb = program[program.size() / 2].second;
        result.minimalMs = minimal[minimal.size() / 2].first;
        result.minimalKb = minimal[minimal.size() / 2].second;
    }
    return result;
}

// CPU ticks and context switches (wake-ups) of every thread of a process.
struct ProcessCounters {
    long ticks = 0;
    long switches = 0;
};

ProcessCounters ReadCounters(pid_t pid) {
    ProcessCounters counters;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long utime = 0;
        long stime = 0;
        for (int i = 1; i <= 13 && fields >> field; i++) {
            if (i == 12) {
                utime = std::strtol(field.c_str(), nullptr, 10);
            } else if (i == 13) {
                stime = std::strtol(field.c_str(), nullptr, 10);
            }
        }
        counters.ticks += utime + stime;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.find("ctxt_switches:") != std::string::npos) {
                counters.switches += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
            }
        }
    }
    return counters;
}

struct SignOnResult {
    bool signedOn = false;
    double signOnMs = -1;
    long residentKb = -1;
    size_t reportedOnline = 0;
    double idleCpuPercent = -1;
    double wakeupsPerSecond = -1;
};

// Signs the program on with `contacts` contacts, every one online, in a
// settings folder of its own; then lets it idle and reads its memory.
SignOnResult SignOnWith(int contacts, int idleSeconds) {
    SignOnResult result;
    char folder[] = "/tmp/zabo-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return result;
    }
    const std::string home = folder;
    // Settings, saved password and history stay in the bench's own folder.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", MakeFolder(home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", MakeFolder(home + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", MakeFolder(home + "/runtime").c_str(), 1);

    icqtest::TestServer server;
    server.SetBuddyLimit(static_cast<size_t>(contacts));
    icqtest::Account user;
    user.uin = kBenchUser;
    user.password = "bench";
    user.nick = "Bench";
    server.AddAccount(user);
    for (int i = 1; i <= contacts; i++) {
        icqtest::Bot bot;
        bot.uin = kBenchUser + static_cast<uint32>(i);
        bot.status = icqtest::status::kOnline;
        server.AddBot(bot);
    }
    if (!server.Start(0)) {
        std::fprintf(stderr, "bench_program: the test server did not start\n");
        return result;
    }
    WriteSettings(server.Port(), contacts);

    int traceFd = -1;
    const pid_t program = StartProgram(&traceFd);
    if (program < 0) {
        std::perror("fork");
        return result;
    }
    TraceReader trace(contacts);
    std::thread reader([&trace, traceFd] {
        FILE* in = fdopen(traceFd, "r");
        trace.Read(in);
        std::fclose(in);
    });

    // The login window counts down three seconds before it signs on.
    result.signedOn = WaitFor(trace.loginSeen, 20) && WaitFor(trace.allPlaced, 60);
    {
        std::lock_guard<std::mutex> guard(trace.mutex);
        if (result.signedOn) {
            result.signOnMs =
                std::chrono::duration<double, std::milli>(trace.placedAt - trace.loginAt).count();
        }
        result.reportedOnline = trace.online.size();
    }
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    result.residentKb = ResidentKilobytes(program);
    if (idleSeconds > 0) {
        const ProcessCounters before = ReadCounters(program);
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const ProcessCounters after = ReadCounters(program);
        const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
        result.idleCpuPercent =
            100.0 * static_cast<double>(after.ticks - before.ticks) / ticksPerSecond / idleSeconds;
        result.wakeupsPerSecond =
            static_cast<double>(after.switches - before.switches) / idleSeconds;
    }

    kill(program, SIGTERM);
    waitpid(program, nullptr, 0);
    reader.join();
    server.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}

void PrintSignOn(const char* label, const SignOnResult& result, int contacts) {
    if (result.signedOn) {
        std::printf("%-56s %9.0f ms\n", label, result.signOnMs);
    } else {
        std::printf("%-56s %12s (%zu of %d reported online)\n", label, "did not end",
                    result.reportedOnline, contacts);
    }
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc > 1 && std::strcmp(argv[1], "--minimal") == 0) {
        return RunMinimalProgram(argc, argv);
    }
    if (argc > 1 && std::strcmp(argv[1], "--minimal-login") == 0) {
        return RunMinimalLoginWindow(argc, argv);
    }
    const StartResult start = MedianStart(argv[0]);
    const SignOnResult small = SignOnWith(kContactCount, kMeasuredIdleSeconds);
    const SignOnResult large = SignOnWith(kLargeContactCount, 0);
    const long minimalKb = MinimalProgramKilobytes(argv[0]);

    std::printf("%-56s %9.1f ms %9.1f ms\n", "start until the login window is shown (median of 5)",
                start.programMs, start.minimalMs);
    std::printf("%-56s %9ld KB %9ld KB\n", "resident memory then", start.programKb,
                start.minimalKb);
    if (start.minimalMs > 0 && start.minimalKb > 0) {
        std::printf("%-56s %9.2f %12.2f\n", "against the minimal window (target 1.2x each)",
                    start.programMs / start.minimalMs,
                    static_cast<double>(start.programKb) / static_cast<double>(start.minimalKb));
    }
    std::printf("%-56s %9.3f %%\n", "CPU at idle, signed on, 60 s (target under 0.1%)",
                small.idleCpuPercent);
    std::printf("%-56s %9.2f /s\n", "wake-ups at idle (context switches of every thread)",
                small.wakeupsPerSecond);

    PrintSignOn("sign-on until the last of 1,000 rows is placed", small, kContactCount);
    PrintSignOn("sign-on until the last of 10,000 rows is placed", large, kLargeContactCount);
    if (small.signedOn && large.signedOn) {
        std::printf("%-56s %12.1f\n", "10,000 against 1,000 (target: at most 12x)",
                    large.signOnMs / small.signOnMs);
    }
    std::printf("%-56s %9ld KB\n", "resident memory at idle, 1,000 contacts", small.residentKb);
    std::printf("%-56s %9ld KB\n", "resident memory at idle, 10,000 contacts", large.residentKb);
    std::printf("%-56s %9ld KB\n", "minimal Qt program, a window with 1,000 rows", minimalKb);
    if (small.residentKb > 0 && large.residentKb > 0) {
        std::printf("%-56s %9.2f KB\n", "memory per contact (target: at most 1.5 KB)",
                    static_cast<double>(large.residentKb - small.residentKb) /
                        (kLargeContactCount - kContactCount));
    }
    if (minimalKb > 0 && small.residentKb > 0) {
        std::printf("%-56s %12.2f\n", "idle memory, 1,000 contacts, against minimal (target 1.2x)",
                    static_cast<double>(small.residentKb) / static_cast<double>(minimalKb));
    }
    std::printf("target: 10,000 contacts signed on in under 150 ms\n");
    return small.signedOn && large.signedOn ? 0 : 1;
}
