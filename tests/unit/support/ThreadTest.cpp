/*
 * Exercises the kernel-style thread calls: spawning, resuming, waiting, killing, renaming and
 * looking up by name, plus the clock. Two small thread functions serve the tests, one that returns
 * a value at once and one that sleeps until killed. Threads are handed pointers to locals of the
 * test, so a test waits for its thread before those locals go away.
 */
#include <OS.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The returned number becomes the thread's exit value, which wait_for_thread delivers.
int32 ReturnData(void* data) {
    return *static_cast<int32*>(data);
}

// Raises the flag before its endless loop so that a test can tell it is running. It has no way to
// stop by itself; a kill must end it.
int32 SleepForever(void* data) {
    static_cast<std::atomic<bool>*>(data)->store(true);
    for (;;) {
        snooze(1000);
    }
    return 0;
}

TEST(Threads, SpawnStartsSuspendedAndWaitGivesTheExitValue) {
    int32 value = 77;
    thread_id thread = spawn_thread(ReturnData, "countdown_thread", B_LOW_PRIORITY, &value);
    ASSERT_GT(thread, 0);
    thread_info info;
    ASSERT_EQ(get_thread_info(thread, &info), B_OK);
    EXPECT_EQ(info.state, B_THREAD_SUSPENDED);
    EXPECT_EQ(info.priority, B_LOW_PRIORITY);
    EXPECT_STREQ(info.name, "countdown_thread");
    EXPECT_EQ(find_thread("countdown_thread"), thread);

    ASSERT_EQ(resume_thread(thread), B_OK);
    // A thread can be resumed once. The same status is expected whether it is still running or has
    // already finished.
    EXPECT_EQ(resume_thread(thread), B_BAD_THREAD_STATE);
    status_t exitValue = 0;
    ASSERT_EQ(wait_for_thread(thread, &exitValue), B_OK);
    EXPECT_EQ(exitValue, 77);
    // A finished thread can still be waited for.
    EXPECT_EQ(wait_for_thread(thread, &exitValue), B_OK);
}

TEST(Threads, WaitingForASuspendedThreadStartsIt) {
    int32 value = 5;
    thread_id thread = spawn_thread(ReturnData, "suspended", B_NORMAL_PRIORITY, &value);
    status_t exitValue = 0;
    // No resume_thread comes first: waiting itself releases the suspended thread, otherwise this
    // call would block for good.
    EXPECT_EQ(wait_for_thread(thread, &exitValue), B_OK);
    EXPECT_EQ(exitValue, 5);
}

TEST(Threads, KillEndsASleepingThread) {
    std::atomic<bool> started{false};
    thread_id thread = spawn_thread(SleepForever, "barber pole", B_DISPLAY_PRIORITY, &started);
    ASSERT_EQ(resume_thread(thread), B_OK);
    // Without this loop the kill could land before the thread had run at all, which is the
    // separate case further down.
    while (!started) {
        snooze(100);
    }
    EXPECT_EQ(kill_thread(thread), B_OK);
    status_t exitValue = B_OK;
    EXPECT_EQ(wait_for_thread(thread, &exitValue), B_OK);
    EXPECT_EQ(find_thread("barber pole"), B_NAME_NOT_FOUND);
    // Once killed and waited for, the id is no longer valid and the name is free.
    EXPECT_EQ(kill_thread(thread), B_BAD_THREAD_ID);

    // Killing a thread that never ran: it never will.
    std::atomic<bool> neverStarted{false};
    thread_id idle = spawn_thread(SleepForever, "idle", B_NORMAL_PRIORITY, &neverStarted);
    EXPECT_EQ(kill_thread(idle), B_OK);
    // Here the wait must not start the thread, unlike a wait for one that is merely suspended.
    EXPECT_EQ(wait_for_thread(idle, &exitValue), B_OK);
    EXPECT_FALSE(neverStarted);
}

TEST(Threads, BadIdsAndRenaming) {
    status_t exitValue = 0;
    EXPECT_EQ(wait_for_thread(999999, &exitValue), B_BAD_THREAD_ID);
    EXPECT_EQ(resume_thread(-1), B_BAD_THREAD_ID);
    EXPECT_EQ(spawn_thread(nullptr, "x", 10, nullptr), B_BAD_VALUE);
    int32 value = 0;
    thread_id thread = spawn_thread(ReturnData, "old name", B_NORMAL_PRIORITY, &value);
    EXPECT_EQ(rename_thread(thread, "new name"), B_OK);
    EXPECT_EQ(find_thread("new name"), thread);
    // Also lets the suspended thread run to its end while value still exists.
    wait_for_thread(thread, &exitValue);
    // Every thread has an id, also one not started here.
    EXPECT_GT(find_thread(nullptr), 0);
    EXPECT_EQ(find_thread(nullptr), find_thread(nullptr));
}

TEST(Threads, TimeMovesForward) {
    bigtime_t before = system_time();
    snooze(2000);
    // Both values are in microseconds. Just the lower bound is checked, because a sleep may last
    // longer than asked.
    EXPECT_GE(system_time() - before, 2000);
}

} // namespace
