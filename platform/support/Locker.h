#pragma once
// BLocker: a named recursive lock. The thread that holds it may take it again;
// it is free once every Lock has been matched by an Unlock.

#include <condition_variable>
#include <mutex>
#include <string>

#include "SupportDefs.h"

class BLocker {
public:
    BLocker();
    explicit BLocker(const char* name);
    BLocker(bool benaphoreStyle);
    BLocker(const char* name, bool benaphoreStyle);
    ~BLocker();

    BLocker(const BLocker&) = delete;
    BLocker& operator=(const BLocker&) = delete;

    status_t InitCheck() const { return B_OK; }

    bool Lock();
    // B_OK, B_TIMED_OUT (or B_WOULD_BLOCK for a zero time-out while held elsewhere).
    status_t LockWithTimeout(bigtime_t timeout);
    void Unlock();

    const char* Name() const { return fName.c_str(); }
    // True when the calling thread holds the lock.
    bool IsLocked() const;
    // The holder, or -1 when free.
    thread_id LockingThread() const;
    // How many times the holder has taken it.
    int32 CountLocks() const;
    // Holder's count plus the threads waiting for it.
    int32 CountLockRequests() const;

private:
    std::string fName;
    mutable std::mutex fMutex;
    std::condition_variable fReleased;
    thread_id fOwner = -1;
    int32 fCount = 0;
    int32 fWaiting = 0;
};
