/*
 * Starts applications as child processes and inside the test itself, and checks launching,
 * delivery by signature and quitting. The single-launch tests run a helper through Child and
 * follow it by the lines it prints, so a ReadLine is both a check and the point where test and
 * helper fall into step. The in-process tests construct a BApplication on the test's own thread.
 * They share the global be_app, so one application object must be gone before the next test makes
 * its own.
 */
#include <Application.h>
#include <Messenger.h>
#include <OS.h>
#include <PlatformHooks.h>

#include "MessagePrivate.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <climits>
#include <string>
#include <thread>

extern char** environ;

namespace {

// A child process with its standard output on a pipe.
class Child {
public:
    // The strings are taken by value because posix_spawn wants mutable char pointers, which must
    // stay valid until it returns. The first one must be a path, as PATH is not searched.
    explicit Child(std::vector<std::string> args) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&fPid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its write end, or read would never report end of file after the
        // child exits and ReadLine would sit out its 10 s.
        close(fds[1]);
        fOut = fds[0];
    }
    ~Child() {
        if (fPid > 0) {
            kill(fPid, SIGKILL);
            Wait();
        }
        close(fOut);
    }

    // The next line of output, or "" at the end or after 10 s.
    std::string ReadLine() {
        for (;;) {
            // Buffered text goes first, since one read can bring several lines: after
            // "first\nready\n" one call returns "first" and the next returns "ready" without
            // touching the pipe.
            size_t newline = fBuffer.find('\n');
            if (newline != std::string::npos) {
                std::string line = fBuffer.substr(0, newline);
                fBuffer.erase(0, newline + 1);
                return line;
            }
            pollfd watch{fOut, POLLIN, 0};
            if (poll(&watch, 1, 10000) <= 0) {
                return "";
            }
            char chunk[256];
            ssize_t got = read(fOut, chunk, sizeof chunk);
            if (got <= 0) {
                return "";
            }
            fBuffer.append(chunk, static_cast<size_t>(got));
        }
    }

    int Wait() {
        int status = -1;
        waitpid(fPid, &status, 0);
        // Marks the child as reaped, so the destructor does not kill a pid that the system may
        // have given to another process.
        fPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t fPid = -1;
    int fOut = -1;
    std::string fBuffer;
};

const char* kHelper = SINGLE_LAUNCH_HELPER;

TEST(SingleLaunch, SecondStartBringsTheFirstForwardAndExits) {
    const std::string signature = "application/x-vnd.Zabo-SingleLaunchTest";
    Child first({kHelper, signature});
    ASSERT_EQ(first.ReadLine(), "first");
    // The second copy may start only after this line, or the two could race for the signature.
    ASSERT_EQ(first.ReadLine(), "ready");

    Child second({kHelper, signature});
    EXPECT_EQ(second.ReadLine(), ""); // never got past its constructor
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(first.ReadLine(), "activated");

    Child reporting({kHelper, signature, "report"});
    EXPECT_EQ(reporting.ReadLine(), "already");
    EXPECT_EQ(reporting.Wait(), 0);
    EXPECT_EQ(first.ReadLine(), "activated");

    // Messages addressed to the signature reach the running application;
    // pointers from another process are not delivered.
    status_t status = B_ERROR;
    BMessenger messenger(signature.c_str(), -1, &status);
    ASSERT_EQ(status, B_OK);
    EXPECT_TRUE(messenger.IsValid());
    EXPECT_FALSE(messenger.IsTargetLocal());
    BMessage ping('ping');
    ping.AddString("TEXT", "hello");
    ping.AddPointer("window", &ping);
    EXPECT_EQ(messenger.SendMessage(&ping), B_OK);
    EXPECT_EQ(first.ReadLine(), "ping hello remote=1 pointer=0");
    BMessage reply;
    // Waiting for a reply from another process is refused. The message must not arrive either,
    // because the next line read from the first process has to be "done", not another ping.
    EXPECT_EQ(messenger.SendMessage(&ping, &reply, 100000, 100000), B_UNSUPPORTED);

    EXPECT_EQ(messenger.SendMessage('quit'), B_OK);
    EXPECT_EQ(first.ReadLine(), "done");
    EXPECT_EQ(first.Wait(), 0);
}

TEST(SingleLaunch, GarbageOnTheSocketIsDroppedAndServiceGoesOn) {
    const std::string signature = "application/x-vnd.Zabo-GarbageTest";
    Child app({kHelper, signature});
    ASSERT_EQ(app.ReadLine(), "first");
    ASSERT_EQ(app.ReadLine(), "ready");

    // Explicit lengths keep the NUL bytes. Read as little-endian, the first header says 16 and 16
    // bytes follow, so only the content is wrong; the last frame stops after two of four header
    // bytes.
    const std::string frames[] = {
        std::string("\x10\0\0\0", 4) + std::string(16, 'x'), // not a message
        std::string("\xff\xff\xff\xff", 4) + "oversized",    // absurd length
        std::string("\x03\0", 2),                            // torn header
    };
    for (const std::string& frame : frames) {
        // Each frame gets its own connection, so the next frame cannot complete the torn header.
        int fd = zplatform::ConnectLocalSocket(signature.c_str(), nullptr);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        close(fd);
    }
    BMessenger messenger(signature.c_str());
    BMessage ping('ping');
    ping.AddString("TEXT", "still-here");
    EXPECT_EQ(messenger.SendMessage(&ping), B_OK);
    EXPECT_EQ(app.ReadLine(), "ping still-here remote=1 pointer=0");
    messenger.SendMessage('quit');
    EXPECT_EQ(app.ReadLine(), "done");
    EXPECT_EQ(app.Wait(), 0);
}

// Records what its hooks saw for the test to read after Run. fSender must be joined before the
// object goes away, as destroying a joinable std::thread terminates the program.
class InProcessApp : public BApplication {
public:
    InProcessApp() : BApplication("application/x-vnd.Zabo-InProcessTest") {}
    void ReadyToRun() override {
        fReadyThread = find_thread(nullptr);
        // Another thread reaches the application by its signature.
        fSender = std::thread([] {
            // The lower-case spelling differs from the constructor's, so this also checks that
            // case is ignored.
            BMessenger messenger("application/x-vnd.zabo-inprocesstest");
            EXPECT_TRUE(messenger.IsTargetLocal());
            BMessage question('frth');
            BMessage reply;
            EXPECT_EQ(messenger.SendMessage(&question, &reply), B_OK);
            EXPECT_EQ(reply.what, static_cast<uint32>('answ'));
            // Sent only after the reply, so fHandlerThread is set before the loop can end.
            be_app_messenger.SendMessage(B_QUIT_REQUESTED);
        });
    }
    void MessageReceived(BMessage* message) override {
        if (message->what == 'frth') {
            fHandlerThread = find_thread(nullptr);
            EXPECT_TRUE(IsLocked());
            message->SendReply('answ');
            return;
        }
        BApplication::MessageReceived(message);
    }
    bool QuitRequested() override {
        fQuitAsked = true;
        return BApplication::QuitRequested();
    }
    thread_id fReadyThread = -1;
    thread_id fHandlerThread = -1;
    bool fQuitAsked = false;
    std::thread fSender;
};

TEST(Application, RunsItsLoopOnTheMainThreadUntilQuit) {
    static int factoryCalls = 0;
    // Must be set before InProcessApp is constructed, since the factory's one call is expected by
    // the time the constructor returns.
    zplatform::SetQtAppFactory([](int& argc, char** argv) -> QCoreApplication* {
        ++factoryCalls;
        return new QCoreApplication(argc, argv);
    });
    bool windowsAsked = false;
    // The hook refers to a local variable, which is why it is cleared at the end of the test.
    zplatform::SetQuitAllWindowsHook([&] {
        windowsAsked = true;
        return true;
    });
    {
        // The inner scope runs the destructor before the checks that be_app and be_app_messenger
        // are reset.
        InProcessApp app;
        ASSERT_EQ(app.InitCheck(), B_OK);
        EXPECT_EQ(be_app, &app);
        EXPECT_EQ(factoryCalls, 1);
        EXPECT_NE(QCoreApplication::instance(), nullptr);

        app_info info;
        ASSERT_EQ(app.GetAppInfo(&info), B_OK);
        EXPECT_STREQ(info.signature, "application/x-vnd.Zabo-InProcessTest");
        char path[PATH_MAX] = {};
        ASSERT_GT(readlink("/proc/self/exe", path, sizeof path - 1), 0);
        EXPECT_STREQ(info.ref.Path(), path);

        // A second application object in the same process is refused.
        status_t status = B_OK;
        BApplication second("application/x-vnd.Zabo-Other", &status);
        EXPECT_EQ(status, B_ALREADY_RUNNING);
        EXPECT_EQ(be_app, &app);

        thread_id mainThread = find_thread(nullptr);
        EXPECT_EQ(app.Run(), mainThread);
        app.fSender.join();
        EXPECT_EQ(app.fReadyThread, mainThread);
        EXPECT_EQ(app.fHandlerThread, mainThread);
        EXPECT_TRUE(app.fQuitAsked);
        EXPECT_TRUE(windowsAsked);
    }
    EXPECT_EQ(be_app, nullptr);
    EXPECT_FALSE(be_app_messenger.IsValid());
    zplatform::SetQuitAllWindowsHook(nullptr);
}

TEST(Application, RejectsABadSignature) {
    status_t status = B_OK;
    BApplication app("text/plain", &status);
    EXPECT_EQ(status, B_BAD_VALUE);
    EXPECT_EQ(be_app, nullptr);
}

} // namespace
