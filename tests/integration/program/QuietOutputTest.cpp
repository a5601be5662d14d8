// The program as a desktop starts it: signed on to the loopback server and
// receiving messages, it writes nothing on standard output unless the trace
// is asked for, and the trace never shows a message's text.
#include "TestEnvironment.h"
#include "TestServer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kDemoUser = 100001;
constexpr uint32_t kAlice = 100003;

// Polls `done` every 20 ms and tests it before the clock, so a condition that already holds
// succeeds at once. The deadline is only looked at between calls.
bool WaitFor(const std::function<bool()>& done, int seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A file that can't be opened reads as an empty string, so callers can poll a path before the
// program has created it.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The hex form a packet dump would give the text ("71 75 ...").
std::string HexOf(const std::string& text) {
    std::string hex;
    // Two hex digits, the space and the terminating null fill the four bytes exactly.
    char byte[4];
    for (unsigned char c : text) {
        std::snprintf(byte, sizeof byte, "%02X ", c);
        hex += byte;
    }
    // Drops the trailing space: "Hi" becomes "48 69". For empty text the size minus one wraps to
    // the largest value, and substr then returns the empty string.
    return hex.substr(0, hex.size() - 1);
}

class QuietOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.LoadAccounts(ZABO_SOURCE_DIR "/tools/icq-testserver/demo-accounts.txt"));
        // Must come before the setup command below, which passes on the port read from the running
        // server.
        ASSERT_TRUE(server.Start(0));
        home = zabo::test::MakeTempDir("desktop-home");
        for (const char* folder : {"config", "data", "runtime"}) {
            fs::create_directories(home / folder);
        }
        // The XDG base directory rules require the runtime folder to be accessible to its owner
        // alone.
        fs::permissions(home / "runtime", fs::perms::owner_all);
        const std::string setup = Environment() + " " + ZABO_DEMO_SETUP + " --autologin --quiet " +
                                  std::to_string(server.Port()) + " " + ZABO_SOURCE_DIR +
                                  "/tools/demo-setup/demo-contacts.txt";
        ASSERT_EQ(std::system(setup.c_str()), 0);
    }

    void TearDown() override {
        Stop();
        server.Stop();
    }

    std::string Environment() const {
        return "env HOME=" + home.string() + " XDG_CONFIG_HOME=" + (home / "config").string() +
               " XDG_DATA_HOME=" + (home / "data").string() +
               " XDG_RUNTIME_DIR=" + (home / "runtime").string() + " QT_QPA_PLATFORM=offscreen";
    }

    // Starts the program with its standard output in `output`.
    void Start(const char* option, const fs::path& output) {
        program = fork();
        if (program == 0) {
            // With `exec` the shell, and then `env`, are replaced by the program, so the forked
            // pid is the program's own and the signal in Stop() reaches it directly.
            const std::string command = "exec " + Environment() + " " + ZABO_PROGRAM + " " +
                                        option + " > " + output.string() + " 2>/dev/null";
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl fails; it ends the child without running the exit handlers and
            // buffers copied from the test process.
            _exit(127);
        }
    }

    // Waits for the process to end, so its output file is complete when a test reads it. Resetting
    // `program` makes the second call from TearDown() do nothing.
    void Stop() {
        if (program > 0) {
            kill(program, SIGTERM);
            waitpid(program, nullptr, 0);
            program = -1;
        }
    }

    // Signs on by itself, then receives `texts` from Alice; each is in the history.
    void SignOnAndReceive(const std::vector<std::string>& texts) {
        ASSERT_TRUE(WaitFor([&] { return server.IsOnline(kDemoUser); }));
        const fs::path history = home / "config/Zabo-ICQ" /
                                 ("history-" + std::to_string(kDemoUser)) / std::to_string(kAlice);
        for (const std::string& text : texts) {
            ASSERT_TRUE(server.SendMessageAs(kAlice, kDemoUser, text));
            // Seeing the text in the history proves the program handled the message, so a silent
            // output can't come from a message that never arrived.
            ASSERT_TRUE(WaitFor([&] { return ReadFile(history).find(text) != std::string::npos; }))
                << text;
        }
    }

    icqtest::TestServer server;
    fs::path home;
    pid_t program = -1;
};

TEST_F(QuietOutputTest, NothingOnStandardOutputWithoutTheTrace) {
    const fs::path output = home / "stdout.log";
    Start("", output);
    SignOnAndReceive({"Quiet one", "Quiet two"});
    Stop();
    EXPECT_EQ(ReadFile(output), "");
}

TEST_F(QuietOutputTest, TheTraceNeverShowsAMessageText) {
    const fs::path output = home / "trace.log";
    const std::string text = "Whispered words of wisdom";
    Start("--trace", output);
    SignOnAndReceive({text});
    Stop();
    const std::string trace = ReadFile(output);
    // Guards the two checks below, which would also pass on an empty trace.
    EXPECT_NE(trace.find("Packet: received channel 2"), std::string::npos) << "the trace was on";
    EXPECT_EQ(trace.find("Whispered"), std::string::npos);
    EXPECT_EQ(trace.find(HexOf("Whisper")), std::string::npos);
}

} // namespace
