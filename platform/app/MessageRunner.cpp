/*
 * Keeps a table of timed message schedules and one detached thread that sends whatever falls due.
 * A runner holds just a token into that table: construction adds a schedule, the setters and
 * GetInfo look it up again, and destruction removes it. One mutex guards the table; the thread
 * collects due messages under it and releases it before sending, so a slow delivery does not block
 * other callers. A schedule leaves the table when its count is used up, its runner is destroyed or
 * its target is found gone.
 */
#include "MessageRunner.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Message.h"
#include "OS.h"

namespace {

struct Schedule {
    BMessenger target;
    BMessenger replyTo;
    BMessage message;
    bigtime_t interval = 0;
    int32 count = -1; // remaining; negative: unlimited
    // Absolute due time on the system_time() clock, in microseconds.
    bigtime_t next = 0;
};

class Scheduler {
public:
    static Scheduler& Instance() {
        // Never deleted, so the detached thread cannot meet a destroyed mutex or map while the
        // process exits.
        static Scheduler* scheduler = new Scheduler; // its thread runs to the end of the process
        return *scheduler;
    }

    // Tokens count up from 1, so a runner can take a token above 0 as proof that its schedule was
    // added.
    int32 Add(Schedule schedule) {
        std::lock_guard<std::mutex> guard(fMutex);
        StartThread();
        int32 token = fNextToken++;
        schedule.next = system_time() + schedule.interval;
        fSchedules[token] = std::move(schedule);
        // The thread may be asleep with an empty table or until a later due time, and must work
        // out its wait again.
        fChanged.notify_one();
        return token;
    }

    // An unknown token is ignored, so a runner may outlive its schedule. The thread needs no
    // wake-up: at worst it wakes at the old time, finds nothing due and waits again. A message
    // that TakeDue has already collected can still go out after this returns.
    void Remove(int32 token) {
        std::lock_guard<std::mutex> guard(fMutex);
        fSchedules.erase(token);
    }

    // A null pointer leaves that setting as it is. A schedule that has ended is no longer in the
    // table and gives B_BAD_VALUE.
    status_t Update(int32 token, const bigtime_t* interval, const int32* count) {
        std::lock_guard<std::mutex> guard(fMutex);
        auto it = fSchedules.find(token);
        if (it == fSchedules.end()) {
            return B_BAD_VALUE;
        }
        if (interval) {
            // The new interval counts from now: set to 500 at time 1200, the next message is due
            // at 1700, whatever was planned before.
            it->second.interval = *interval;
            it->second.next = system_time() + *interval;
        }
        if (count) {
            it->second.count = *count;
        }
        fChanged.notify_one();
        return B_OK;
    }

    status_t Info(int32 token, bigtime_t* interval, int32* count) {
        std::lock_guard<std::mutex> guard(fMutex);
        auto it = fSchedules.find(token);
        if (it == fSchedules.end()) {
            return B_BAD_VALUE;
        }
        if (interval) {
            *interval = it->second.interval;
        }
        if (count) {
            *count = it->second.count;
        }
        return B_OK;
    }

private:
    struct Due {
        int32 token;
        BMessenger target;
        BMessenger replyTo;
        BMessage message;
    };

    void StartThread() {
        if (!fStarted) {
            fStarted = true;
            std::thread([this] { Run(); }).detach();
        }
    }

    void Run() {
        std::unique_lock<std::mutex> lock(fMutex);
        for (;;) {
            std::vector<Due> due = TakeDue();
            if (!due.empty()) {
                // Send may call Remove, which takes the same mutex. Changes made while it is
                // released can go unnoticed by the condition variable, so the loop looks at the
                // table again before it waits.
                lock.unlock();
                Send(due);
                lock.lock();
                continue;
            }
            if (fSchedules.empty()) {
                fChanged.wait(lock);
            } else {
                bigtime_t wait = EarliestNext() - system_time();
                fChanged.wait_for(lock, std::chrono::microseconds(wait > 0 ? wait : 0));
            }
        }
    }

    bigtime_t EarliestNext() const {
        bigtime_t earliest = INT64_MAX;
        for (const auto& [token, schedule] : fSchedules) {
            earliest = std::min(earliest, schedule.next);
        }
        return earliest;
    }

    // Collects the messages due now and advances their schedules.
    std::vector<Due> TakeDue() {
        std::vector<Due> due;
        bigtime_t now = system_time();
        for (auto it = fSchedules.begin(); it != fSchedules.end();) {
            Schedule& schedule = it->second;
            if (schedule.next > now) {
                ++it;
                continue;
            }
            // If due at 1000 with interval 100 and handled at 1003, the next time is 1100, so
            // small delays do not add up. Handled at 1350, it is 1351: one message follows at once
            // instead of three, and the rhythm goes on from there.
            due.push_back({it->first, schedule.target, schedule.replyTo, schedule.message});
            // A late timer does not send a burst to catch up.
            schedule.next = std::max(schedule.next + schedule.interval, now + 1);
            // A negative count is never decremented and so never ends. A count of 1 drops to 0
            // here, after its last message was collected.
            if (schedule.count > 0 && --schedule.count == 0) {
                it = fSchedules.erase(it);
            } else {
                ++it;
            }
        }
        return due;
    }

    void Send(std::vector<Due>& due) {
        for (Due& item : due) {
            // With a delivery time-out of 0 a busy remote target cannot hold up the other
            // schedules in poll. Errors other than the two below lose this one message but keep
            // the schedule.
            status_t status = item.target.SendMessage(&item.message, item.replyTo, 0);
            if (status == B_BAD_PORT_ID || status == B_BAD_HANDLER) {
                Remove(item.token); // the target has gone
            }
        }
    }

    std::mutex fMutex;
    std::condition_variable fChanged;
    std::map<int32, Schedule> fSchedules;
    int32 fNextToken = 1;
    bool fStarted = false;
};

} // namespace

BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval,
                               int32 count)
    : BMessageRunner(target, message, interval, count, BMessenger()) {}

BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval,
                               int32 count, BMessenger replyTo) {
    // The token stays -1 on this path, so the destructor has nothing to remove.
    if (!message || interval <= 0 || count == 0) {
        fInitStatus = B_BAD_VALUE;
        return;
    }
    Schedule schedule;
    schedule.target = target;
    schedule.replyTo = replyTo;
    schedule.message = *message;
    schedule.interval = interval;
    schedule.count = count < 0 ? -1 : count;
    fToken = Scheduler::Instance().Add(std::move(schedule));
    fInitStatus = B_OK;
}

BMessageRunner::~BMessageRunner() {
    if (fToken > 0) {
        Scheduler::Instance().Remove(fToken);
    }
}

status_t BMessageRunner::SetInterval(bigtime_t interval) {
    if (fInitStatus != B_OK || interval <= 0) {
        return B_BAD_VALUE;
    }
    return Scheduler::Instance().Update(fToken, &interval, nullptr);
}

status_t BMessageRunner::SetCount(int32 count) {
    if (fInitStatus != B_OK || count == 0) {
        return B_BAD_VALUE;
    }
    // Replaces what is left rather than adding to it: after 3 of 10 messages, SetCount(5) means 5
    // more.
    int32 remaining = count < 0 ? -1 : count;
    return Scheduler::Instance().Update(fToken, nullptr, &remaining);
}

status_t BMessageRunner::GetInfo(bigtime_t* interval, int32* count) const {
    if (fInitStatus != B_OK) {
        return fInitStatus;
    }
    return Scheduler::Instance().Info(fToken, interval, count);
}

status_t BMessageRunner::StartSending(BMessenger target, const BMessage* message,
                                      bigtime_t interval, int32 count) {
    return StartSending(target, message, interval, count, BMessenger());
}

status_t BMessageRunner::StartSending(BMessenger target, const BMessage* message,
                                      bigtime_t interval, int32 count, BMessenger replyTo) {
    if (count <= 0) {
        return B_BAD_VALUE; // would never end
    }
    if (!message || interval <= 0) {
        return B_BAD_VALUE;
    }
    Schedule schedule;
    schedule.target = target;
    schedule.replyTo = replyTo;
    schedule.message = *message;
    schedule.interval = interval;
    schedule.count = count;
    // The token is dropped, so the schedule can no longer be changed or cancelled by a caller; it
    // ends by its count or when its target goes.
    Scheduler::Instance().Add(std::move(schedule));
    return B_OK;
}
