/*
 * Checks mutual exclusion with BLocker, and BAutolock as a scoped holder of either a locker or a
 * looper. Real threads compete for one lock to show that waiting, timeouts and ownership depend on
 * the calling thread. The looper test also follows that object from Run to Quit.
 */
#include <Autolock.h>
#include <Locker.h>
#include <Looper.h>
#include <OS.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(BLocker, RecursiveForTheHolderAndCountsItsLocks) {
    BLocker lock("prefs_locker");
    EXPECT_STREQ(lock.Name(), "prefs_locker");
    EXPECT_FALSE(lock.IsLocked());
    // With no holder the thread id reads -1.
    EXPECT_EQ(lock.LockingThread(), -1);
    ASSERT_TRUE(lock.Lock());
    ASSERT_TRUE(lock.Lock());
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_EQ(lock.CountLocks(), 2);
    EXPECT_EQ(lock.LockingThread(), find_thread(nullptr));
    // Two Lock calls need two Unlock calls; the first merely lowers the count from 2 to 1.
    lock.Unlock();
    EXPECT_TRUE(lock.IsLocked());
    lock.Unlock();
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_EQ(lock.CountLocks(), 0);
}

TEST(BLocker, OtherThreadsWaitOrTimeOut) {
    BLocker lock("people_lock");
    lock.Lock();
    status_t timedOut = B_OK, zeroWait = B_OK;
    bool seenLocked = true;
    std::thread([&] {
        // Timeouts are in microseconds, so this waits 10 ms. A zero timeout never waits and
        // reports a different status.
        timedOut = lock.LockWithTimeout(10000);
        zeroWait = lock.LockWithTimeout(0);
        seenLocked = lock.IsLocked(); // held, but not by this thread
        lock.Unlock();                // not the holder: ignored
    }).join();
    EXPECT_EQ(timedOut, B_TIMED_OUT);
    EXPECT_EQ(zeroWait, B_WOULD_BLOCK);
    EXPECT_FALSE(seenLocked);
    // Still 1, so the other thread's Unlock released nothing.
    EXPECT_EQ(lock.CountLocks(), 1);

    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        lock.Lock();
        acquired = true;
        lock.Unlock();
    });
    // Gives the waiter time to block in Lock before the flag is read.
    snooze(10000);
    EXPECT_FALSE(acquired);
    lock.Unlock();
    waiter.join();
    EXPECT_TRUE(acquired);
}

TEST(BAutolock, HoldsForTheScope) {
    BLocker lock;
    {
        BAutolock hold(lock);
        EXPECT_TRUE(hold.IsLocked());
        EXPECT_TRUE(lock.IsLocked());
    }
    EXPECT_FALSE(lock.IsLocked());
}

TEST(BAutolock, HoldsALooperForTheScope) {
    BLooper* looper = new BLooper("autolocked");
    looper->Run();
    {
        BAutolock hold(looper);
        EXPECT_TRUE(hold.IsLocked());
        EXPECT_TRUE(looper->IsLocked());
    }
    EXPECT_FALSE(looper->IsLocked());
    looper->Lock();
    // Quit must be called with the looper locked and deletes it, so no unlock or delete follows.
    looper->Quit();
}

} // namespace
