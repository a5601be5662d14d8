#include "BarberPole.h"

#include <Locker.h>
#include <Window.h>

#include <cstring>

namespace {

// Diagonal stripes four pixels wide: each row is the one above rotated left by a bit.
constexpr pattern kStartPattern = {{0x0F, 0x1E, 0x3C, 0x78, 0xF0, 0xE1, 0xC3, 0x87}};
constexpr bigtime_t kFrameTime = 25000;
constexpr bigtime_t kLockWait = 100000;
const rgb_color kStripeHigh = {0, 0, 160, 255};
const rgb_color kStripeLow = {255, 255, 255, 255};

} // namespace

// What the spinning thread and the view share. Every field is read and written
// only under the interface lock (every window's lock), so the thread sees
// `stopped` set before the view can go away.
struct BarberPole::Stripes {
    pattern rows = kStartPattern;
    bool climbing = true;
    bool stopped = false;
    BarberPole* view = nullptr;

    void Advance() {
        uint8 first = rows.data[0];
        uint8 last = rows.data[7];
        if (climbing) {
            std::memmove(rows.data, rows.data + 1, 7);
            rows.data[7] = first;
        } else {
            std::memmove(rows.data + 1, rows.data, 7);
            rows.data[0] = last;
        }
    }
};

BarberPole::BarberPole(BRect frame, const char* name, uint32 resizingMode, uint32 flags,
                       int32 direction_)
    : BView(frame, name, resizingMode, flags | B_WILL_DRAW), direction(direction_),
      fStripes(std::make_shared<Stripes>()) {
    fStripes->climbing = direction == 0;
    fStripes->view = this;
    fHandOver = new std::shared_ptr<Stripes>(fStripes);
    spinner =
        spawn_thread(&BarberPole::Spin, name ? name : "barber_pole", B_DISPLAY_PRIORITY, fHandOver);
    if (spinner < 0) {
        delete fHandOver;
        fHandOver = nullptr;
    }
}

BarberPole::~BarberPole() {
    // A pole dropped while it spins would leave its thread drawing a freed view.
    if (spinner >= 0) {
        Stop();
    }
}

void BarberPole::Start() {
    if (spinner < 0 || running) {
        return;
    }
    resume_thread(spinner);
    resumed = true;
    running = true;
}

void BarberPole::Stop() {
    {
        BLocker& lock = zplatform::InterfaceLock();
        lock.Lock();
        fStripes->stopped = true;
        fStripes->view = nullptr;
        lock.Unlock();
    }
    if (spinner >= 0) {
        kill_thread(spinner);
        if (!resumed) {
            // A thread ended before it ran never frees what it was handed.
            delete fHandOver;
        }
        fHandOver = nullptr;
    }
    spinner = -1;
    running = false;
}

pattern BarberPole::CurrentPattern() const {
    return fStripes->rows;
}

void BarberPole::Draw(BRect) {
    SetHighColor(kStripeHigh);
    SetLowColor(kStripeLow);
    FillRect(Bounds(), fStripes->rows);
}

int32 BarberPole::Spin(void* data) {
    std::shared_ptr<Stripes> stripes = *static_cast<std::shared_ptr<Stripes>*>(data);
    delete static_cast<std::shared_ptr<Stripes>*>(data);
    BLocker& lock = zplatform::InterfaceLock();
    for (;;) {
        if (lock.LockWithTimeout(kLockWait) == B_OK) {
            bool stopped = stripes->stopped;
            if (!stopped) {
                stripes->Advance();
                stripes->view->Invalidate();
            }
            lock.Unlock();
            if (stopped) {
                return 0;
            }
        }
        snooze(kFrameTime);
    }
}
