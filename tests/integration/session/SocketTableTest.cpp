// The socket table and its threads, driven through the socket callback with
// real descriptors that never become ready, so the library is never entered.
#include "ReportCollector.h"

#include <Debug.h>
#include <Messenger.h>

#include "Globals.h"
#include "protoICQ.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

class SocketTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        icq = new protoICQ(nullptr);
        icq->SetTarget(target.collector);
        // The session runs as while signing on; the library opens nothing.
        icq->SetRunning(true);
        ASSERT_TRUE(Barrier());
        previousFlag = _setDebugFlag(true);
        testing::internal::CaptureStdout();
    }

    void TearDown() override {
        if (icq) {
            icq->Lock();
            icq->Quit();
        }
        _setDebugFlag(previousFlag);
        close(pair[0]);
        close(pair[1]);
    }

    bool Barrier() {
        BMessage probe('prob');
        BMessage reply;
        return BMessenger(icq).SendMessage(&probe, &reply, 10000000, 10000000) == B_OK;
    }

    // The library's socket signal, raised as the library does: under clientLock.
    void Add(int fd, int mode) {
        ICQ2000::AddSocketHandleEvent event(fd, mode);
        icq->LockClient();
        icq->CBSocket(&event);
        icq->UnlockClient();
    }
    void Remove(int fd) {
        ICQ2000::RemoveSocketHandleEvent event(fd);
        icq->LockClient();
        icq->CBSocket(&event);
        icq->UnlockClient();
    }

    // Signs off (joining every socket thread) and gives the trace so far.
    std::string SignOffAndTrace() {
        icq->PostMessage(ICQ_LOGOUT);
        const bool handled = Barrier();
        const int left = WaitForThreadCount("icq_main", 0);
        std::string trace = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(handled);
        EXPECT_EQ(left, 0);
        return trace;
    }

    static int Occurrences(const std::string& text, const std::string& part) {
        int count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            count++;
        }
        return count;
    }

    std::string Started(int fd) { return "Thread running for fd " + std::to_string(fd) + "\n"; }

    ReportTarget target;
    protoICQ* icq = nullptr;
    int pair[2] = {-1, -1};
    bool previousFlag = false;
};

TEST_F(SocketTableTest, AddingAWatchedSocketAgainOnlyAddsModeBits) {
    Add(pair[0], ICQ2000::SocketEvent::READ);
    Add(pair[0], ICQ2000::SocketEvent::EXCEPTION);
    Add(pair[0], ICQ2000::SocketEvent::READ | ICQ2000::SocketEvent::EXCEPTION);
    const int watching = WaitForThreadCount("icq_main", 1);
    const std::string trace = SignOffAndTrace();
    EXPECT_EQ(watching, 1);
    EXPECT_EQ(Occurrences(trace, Started(pair[0])), 1);
    EXPECT_EQ(Occurrences(trace, "Adding socket " + std::to_string(pair[0]) + "\n"), 3);
}

TEST_F(SocketTableTest, RemovingEndsTheThreadAndUnknownDescriptorsAreIgnored) {
    Add(pair[0], ICQ2000::SocketEvent::READ);
    Remove(pair[1]); // never watched
    Remove(12345);
    Remove(pair[0]);
    Remove(pair[0]); // already gone
    // The thread waits without limit while not connected; the removal wakes it.
    const int watching = WaitForThreadCount("icq_main", 0);
    const std::string trace = SignOffAndTrace();
    EXPECT_EQ(watching, 0);
    EXPECT_EQ(Occurrences(trace, "Removed socket "), 1);
    EXPECT_EQ(Occurrences(trace, "Thread returned. fd: " + std::to_string(pair[0])), 1);
}

TEST_F(SocketTableTest, RemovedAndAddedAtOnceGetsANewThread) {
    Add(pair[0], ICQ2000::SocketEvent::READ);
    Remove(pair[0]);
    Add(pair[0], ICQ2000::SocketEvent::READ);
    Add(pair[1], ICQ2000::SocketEvent::READ);
    // The old thread ends on its own; the new ones keep watching.
    const int watching = WaitForThreadCount("icq_main", 2);
    const std::string trace = SignOffAndTrace();
    EXPECT_EQ(watching, 2);
    EXPECT_EQ(Occurrences(trace, Started(pair[0])), 2);
    EXPECT_EQ(Occurrences(trace, Started(pair[1])), 1);
    EXPECT_EQ(Occurrences(trace, "Thread returned. fd: "), 3);
}

TEST_F(SocketTableTest, QuittingJoinsThreadsOfRemovedSockets) {
    for (int round = 0; round < 20; round++) {
        Add(pair[0], ICQ2000::SocketEvent::READ);
        Remove(pair[0]);
    }
    Add(pair[0], ICQ2000::SocketEvent::READ);
    // Quit straight away: the threads of the removed sockets may still be on
    // their way out, and must be gone before the looper is.
    icq->Lock();
    icq->Quit();
    icq = nullptr;
    // Every thread has said goodbye by the time Quit returns.
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Occurrences(trace, "Thread returned. fd: "), 21);
    EXPECT_EQ(WaitForThreadCount("icq_main", 0), 0);
}

} // namespace
