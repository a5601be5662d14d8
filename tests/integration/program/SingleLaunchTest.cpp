// The built program started twice with the same user: the second start hands
// over to the running one and ends without building services of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts the program, tracing, with its standard output on a pipe.
pid_t StartProgram(FILE** output) {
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
    *output = fdopen(fds[0], "r");
    return pid;
}

// Reads the output until `line` starts a line; false at its end.
bool WaitForLine(FILE* output, const char* line) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, output)) {
        if (std::strncmp(buffer, line, std::strlen(line)) == 0) {
            return true;
        }
    }
    return false;
}

// The exit status within `seconds`, or -1 while it still runs.
int WaitForExit(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 100; i++) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

TEST(SingleLaunchTest, ASecondStartHandsOverToTheRunningProgram) {
    FILE* first = nullptr;
    const pid_t running = StartProgram(&first);
    ASSERT_GT(running, 0);
    // The contact model's trace line: the manager of the first start exists.
    ASSERT_TRUE(WaitForLine(first, "PeopleList::PeopleList"));

    FILE* second = nullptr;
    const pid_t again = StartProgram(&second);
    ASSERT_GT(again, 0);
    const int status = WaitForExit(again, 15);
    EXPECT_EQ(status, 0);
    // It ended before building a manager.
    EXPECT_FALSE(WaitForLine(second, "PeopleList::PeopleList"));
    std::fclose(second);

    EXPECT_EQ(WaitForExit(running, 0), -1); // the first one runs on
    kill(running, SIGTERM);
    WaitForExit(running, 15);
    std::fclose(first);
}

} // namespace
