/*
 * Builds a recursive lock from a mutex and a condition variable. The mutex guards the owner, the
 * count and the number of waiters; it is held only while these are looked at or changed, not for
 * as long as a caller owns the lock. An owner of -1 means free.
 */
#include "Locker.h"

#include <chrono>

#include "OS.h"

BLocker::BLocker() : BLocker("some BLocker", true) {}
BLocker::BLocker(const char* name) : BLocker(name, true) {}
BLocker::BLocker(bool benaphoreStyle) : BLocker("some BLocker", benaphoreStyle) {}
BLocker::BLocker(const char* name, bool) : fName(name ? name : "some BLocker") {}
BLocker::~BLocker() = default;

bool BLocker::Lock() {
    return LockWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}

status_t BLocker::LockWithTimeout(bigtime_t timeout) {
    thread_id self = find_thread(nullptr);
    std::unique_lock<std::mutex> lock(fMutex);
    // Comes before any look at the time-out, so the holder can nest even with a time-out of 0.
    if (fOwner == self) {
        ++fCount;
        return B_OK;
    }
    auto isFree = [this] { return fOwner == -1; };
    if (!isFree()) {
        if (timeout <= 0) {
            return timeout == 0 ? B_WOULD_BLOCK : B_TIMED_OUT;
        }
        ++fWaiting;
        // A year or more is a wait without end (and cannot overflow the clock).
        if (timeout >= 365LL * 24 * 3600 * 1000000) {
            fReleased.wait(lock, isFree);
        } else if (!fReleased.wait_for(lock, std::chrono::microseconds(timeout), isFree)) {
            // The wait returns with the mutex held again, so fWaiting can be changed here.
            --fWaiting;
            return B_TIMED_OUT;
        }
        --fWaiting;
    }
    fOwner = self;
    fCount = 1;
    return B_OK;
}

void BLocker::Unlock() {
    std::lock_guard<std::mutex> guard(fMutex);
    // An unlock by a thread that does not hold the lock is ignored rather than
    // allowed to free somebody else's lock.
    if (fOwner != find_thread(nullptr) || fCount == 0) {
        return;
    }
    if (--fCount == 0) {
        fOwner = -1;
        // One wake-up is enough, since only one thread can take the lock next.
        fReleased.notify_one();
    }
}

bool BLocker::IsLocked() const {
    std::lock_guard<std::mutex> guard(fMutex);
    return fOwner == find_thread(nullptr);
}

thread_id BLocker::LockingThread() const {
    std::lock_guard<std::mutex> guard(fMutex);
    return fOwner;
}

int32 BLocker::CountLocks() const {
    std::lock_guard<std::mutex> guard(fMutex);
    return fCount;
}

int32 BLocker::CountLockRequests() const {
    std::lock_guard<std::mutex> guard(fMutex);
    // A holder that locked twice with three threads waiting gives 2 + 3 = 5.
    return fCount + fWaiting;
}
