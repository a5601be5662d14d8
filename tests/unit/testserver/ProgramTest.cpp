// The icq-testserver program as scripts/run starts it.
#include "RawClient.h"

#include <gtest/gtest.h>

#include <TestEnvironment.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace rawtest {
namespace {

// A running program with its standard output on a pipe.
class Program {
public:
    // The program path goes in front as argv[0]. The pointers in argv refer to the strings in
    // arguments_, which must therefore stay unchanged until the child has used them.
    explicit Program(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
        // Everything the child needs is prepared before the fork.
        arguments_.insert(arguments_.begin(), ICQ_TESTSERVER_PROGRAM);
        std::vector<char*> argv;
        for (std::string& argument : arguments_) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        int out[2];
        // On failure both members keep -1, and the destructor has nothing to kill or close.
        if (::pipe(out) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has closed its copy of the write end, so reading reports end of file once the
        // child has gone.
        output_ = out[0];
    }

    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) {
            ::close(output_);
        }
    }

    // The first line of standard output ("" when none comes within the guard time).
    std::string FirstLine() {
        std::string line;
        char c = 0;
        pollfd watch{output_, POLLIN, 0};
        // Reads single bytes to stop right after the line. The five seconds apply to each wait for
        // a byte, not to the whole line; on a timeout or end of file the part read so far is
        // returned.
        while (::poll(&watch, 1, 5000) > 0 && ::read(output_, &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        return line;
    }

    // Sends a signal (0 = none) and returns the exit status.
    int Finish(int signal) {
        if (signal) {
            ::kill(pid_, signal);
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // The process has been reaped and its ID may be reused, so the destructor must not signal
        // it.
        pid_ = -1;
        // Death by signal is reported the way shells do: SIGKILL gives 137. A program that
        // couldn't be started gives 127.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    std::vector<std::string> arguments_;
    pid_t pid_ = -1;
    int output_ = -1;
};

TEST(Program, PrintsItsPortServesTheDemoAccountsAndStopsOnSigterm) {
    // Port 0 lets the system pick a free port, so the real one has to be read from the first line.
    Program program({"--port", "0", "--accounts", DEMO_ACCOUNTS_FILE});
    const std::string line = program.FirstLine();
    const std::string prefix = "listening on 127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const int port = std::stoi(line.substr(prefix.size()));
    ASSERT_GT(port, 0);
    RawClient client;
    ASSERT_TRUE(client.Connect(static_cast<uint16_t>(port)));
    EXPECT_FALSE(Md5Login(client, 100001, "demo").error);
    // Needs an orderly exit; dying from the signal itself would give 143.
    EXPECT_EQ(program.Finish(SIGTERM), 0);
}

TEST(Program, RefusesBadArgumentsAndBadAccountFiles) {
    const std::string broken = zabo::test::MakeTempDir("program") + "/broken.txt";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the program reads it.
    std::ofstream(broken) << "account|not a number\n";
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    // Bad arguments end with status 2, such as a port above 65535, and an unreadable or malformed
    // account file with 1.
    const Case cases[] = {
        {{"--port", "70000"}, 2},
        {{"--port"}, 2},
        {{"--frobnicate"}, 2},
        {{"--port", "0", "--accounts", broken}, 1},
        {{"--port", "0", "--accounts", broken + ".missing"}, 1},
    };
    for (const Case& c : cases) {
        Program program(c.arguments);
        // No signal is sent, so the program has to end by itself.
        EXPECT_EQ(program.Finish(0), c.status) << c.arguments[0];
    }
}

} // namespace
} // namespace rawtest
