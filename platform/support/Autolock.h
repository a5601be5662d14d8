#pragma once
// BAutolock: takes a BLocker (or a looper) for the life of a scope.

#include "Locker.h"

class BAutolock {
public:
    explicit BAutolock(BLocker* locker) : fLocker(locker), fLocked(locker && locker->Lock()) {}
    explicit BAutolock(BLocker& locker) : BAutolock(&locker) {}
    // Any object with Lock()/Unlock(), such as a BLooper or BWindow.
    template <typename Lockable>
    explicit BAutolock(Lockable* object)
        : fLocker(nullptr), fLocked(object && object->Lock()),
          fUnlock(fLocked ? &UnlockObject<Lockable> : nullptr), fObject(object) {}
    ~BAutolock() {
        if (!fLocked) {
            return;
        }
        if (fLocker) {
            fLocker->Unlock();
        } else if (fUnlock) {
            fUnlock(fObject);
        }
    }
    BAutolock(const BAutolock&) = delete;
    BAutolock& operator=(const BAutolock&) = delete;

    bool IsLocked() const { return fLocked; }

private:
    template <typename Lockable> static void UnlockObject(void* object) {
        static_cast<Lockable*>(object)->Unlock();
    }

    BLocker* fLocker;
    bool fLocked;
    void (*fUnlock)(void*) = nullptr;
    void* fObject = nullptr;
};
