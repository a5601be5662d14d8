// The built program as a process of its own: ended by a termination signal,
// as a desktop logout ends it, it signs off, saves and exits with status 0;
// on a read-only settings folder it signs on with the saved settings.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Prefs.h"
#include "TestServer.h"

namespace {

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

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
    for (int i = 0; i < seconds * 100; i++) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A desktop logout sends SIGTERM: the program signed on to the server signs
// off, keeps its contacts, saves the frame of the chat window that is open,
// and ends with status 0.
TEST(TerminationTest, SigtermSignsOffSavesAndExitsWithZero) {
    constexpr uint32 kUser = 330001;
    constexpr uint32 kStranger = 330077;
    icqtest::TestServer server;
    icqtest::Account account;
    account.uin = kUser;
    account.password = "pw";
    server.AddAccount(account);
    ASSERT_TRUE(server.Start(0));

    std::string folder;
    {
        ZPreferences prefs;
        prefs.WriteString("icq_host", "127.0.0.1", true);
        prefs.WriteInt32("icq_port", server.Port(), true);
        prefs.WriteInt32("lastlogin", static_cast<int32>(kUser), true);
        prefs.LoadUserFile(kUser);
        prefs.WriteBool("savepassword", true, false);
        prefs.WriteString("password", "pw", false);
        prefs.WriteBool("autologin", true, false);
        prefs.WriteBool("gm_ps", false, false);
        folder = prefs.SettingDir().Path();
    }
    const std::string contacts = "O330002\tAnna\nO330003\tBert\n";
    { std::ofstream(folder + "/user-" + std::to_string(kUser)) << contacts; }

    const pid_t program = fork();
    if (program == 0) {
        dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
        execl(ZABO_PROGRAM, ZABO_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(program, 0);
    // Signed on by itself after the login window's countdown.
    ASSERT_TRUE(WaitFor([&] { return server.IsOnline(kUser); }, 30));
    // A message from a stranger opens a chat window (it is stored first).
    ASSERT_TRUE(server.SendMessageAs(kStranger, kUser, "hello"));
    const std::string history =
        folder + "/history-" + std::to_string(kUser) + "/" + std::to_string(kStranger);
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(history); }, 15));

    kill(program, SIGTERM);
    EXPECT_EQ(WaitForExit(program, 30), 0);
    EXPECT_FALSE(server.IsOnline(kUser));
    EXPECT_EQ(ReadFile(folder + "/user-" + std::to_string(kUser)), contacts);
    const std::string positions = ReadFile(folder + "/windowpos-" + std::to_string(kUser));
    EXPECT_EQ(positions.rfind(std::to_string(kStranger) + "\t", 0), 0u) << positions;
    server.Stop();
}

// Saved settings for a user who signs on by itself to the test server.
std::string PrepareAutoLogin(uint32 user, uint16 port) {
    ZPreferences prefs;
    prefs.WriteString("icq_host", "127.0.0.1", true);
    prefs.WriteInt32("icq_port", port, true);
    prefs.WriteInt32("lastlogin", static_cast<int32>(user), true);
    prefs.LoadUserFile(user);
    prefs.WriteBool("savepassword", true, false);
    prefs.WriteString("password", "pw", false);
    prefs.WriteBool("autologin", true, false);
    prefs.WriteBool("gm_ps", false, false);
    return prefs.SettingDir().Path();
}

// Makes `folder` read-only for this process alone: a read-only bind mount in
// a private mount namespace, which root cannot write through either.
bool MakeReadOnly(const std::string& folder) {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// Every file of a read-only settings folder is read: the last user, the saved
// password and auto-login sign on as usual; the user is told once that
// changes will not be saved, and nothing in the folder changes.
TEST(ReadOnlyFolderTest, SignsOnWithTheSavedSettingsAndSaysChangesCannotBeSaved) {
    constexpr uint32 kUser = 330101;
    icqtest::TestServer server;
    icqtest::Account account;
    account.uin = kUser;
    account.password = "pw";
    server.AddAccount(account);
    ASSERT_TRUE(server.Start(0));
    const std::string folder = PrepareAutoLogin(kUser, server.Port());
    const std::string contacts = "O330102\tAnna\n";
    { std::ofstream(folder + "/user-" + std::to_string(kUser)) << contacts; }

    int errors[2];
    ASSERT_EQ(pipe(errors), 0);
    const pid_t program = fork();
    if (program == 0) {
        if (!MakeReadOnly(folder)) {
            _exit(77);
        }
        dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        close(errors[0]);
        execl(ZABO_PROGRAM, ZABO_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(errors[1]);
    ASSERT_GT(program, 0);
    int status = 0;
    bool ended = false;
    WaitFor(
        [&] {
            ended = ended || waitpid(program, &status, WNOHANG) == program;
            return ended || server.IsOnline(kUser);
        },
        30);
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        close(errors[0]);
        GTEST_SKIP() << "no private mount namespace here";
    }
    if (!server.IsOnline(kUser)) {
        kill(program, SIGKILL);
        close(errors[0]);
        FAIL() << "did not sign on from the read-only folder";
    }
    kill(program, SIGTERM);
    EXPECT_EQ(WaitForExit(program, 30), 0);
    std::string told;
    char buffer[4096];
    for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;) {
        told.append(buffer, size_t(got));
    }
    close(errors[0]);
    const std::string notice = "The settings folder can only be read";
    EXPECT_NE(told.find(notice), std::string::npos) << told;
    EXPECT_NE(told.find(folder, told.find(notice)), std::string::npos) << told;
    EXPECT_EQ(told.find(notice), told.rfind(notice)) << "told more than once: " << told;
    EXPECT_EQ(ReadFile(folder + "/user-" + std::to_string(kUser)), contacts);
    server.Stop();
}

} // namespace
