/*
 * Implements Be-style threads on detached POSIX threads, with one process-wide table as the shared
 * state. spawn_thread only files a record; resume_thread starts the POSIX thread in Trampoline,
 * which runs the function and, on the way out, has FinishGuard store the exit value and wake the
 * callers of wait_for_thread. A thread is ended early by a C++ exception, thrown by exit_thread or
 * by snooze once kill_thread has set a flag. The table's mutex guards the map, the finished queue
 * and the records' run state, and both condition variables wait on it.
 */
#include "OS.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

enum class RunState { Suspended, Running, Finished };

// Held through shared_ptr, so a record dropped from the table stays valid for a waiter that still
// has it. Touch state, exitValue and killRequested only under the table mutex.
struct ThreadRecord {
    thread_id id = 0;
    thread_func function = nullptr;
    void* data = nullptr;
    std::string name;
    int32 priority = B_NORMAL_PRIORITY;
    RunState state = RunState::Suspended;
    status_t exitValue = B_OK;
    pthread_t handle{};
    bool killRequested = false;
    std::condition_variable finished;
    std::condition_variable wake; // ends a snooze early when killed
};

using RecordPtr = std::shared_ptr<ThreadRecord>;

// Longer sleeps are cut to this (about 30 years), which keeps clocks from overflowing.
constexpr bigtime_t kLongestSleep = 1000000000000000LL;

// Finished threads stay known for wait_for_thread; only this many are kept.
constexpr size_t kFinishedKept = 1024;

struct ThreadTable {
    std::mutex mutex;
    std::map<thread_id, RecordPtr> records;
    std::deque<thread_id> finishedOrder;
    // Starts at 1 because a tCurrentId of 0 means that the thread has no id yet.
    std::atomic<thread_id> nextId{1};
};

ThreadTable& Table() {
    static ThreadTable* table = new ThreadTable; // outlives static destructors
    return *table;
}

thread_local thread_id tCurrentId = 0;
thread_local ThreadRecord* tCurrentRecord = nullptr; // null for threads not spawned here

// Call with the table mutex held. When the 1025th thread finishes, the oldest id is erased, and
// wait_for_thread then answers B_BAD_THREAD_ID for it.
void ForgetOldFinished(ThreadTable& table) {
    while (table.finishedOrder.size() > kFinishedKept) {
        table.records.erase(table.finishedOrder.front());
        table.finishedOrder.pop_front();
    }
}

void MarkFinished(const RecordPtr& record, status_t value) {
    ThreadTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    // The first result stands: a second call neither changes the exit value nor queues the id
    // twice.
    if (record->state == RunState::Finished) {
        return;
    }
    record->state = RunState::Finished;
    record->exitValue = value;
    table.finishedOrder.push_back(record->id);
    ForgetOldFinished(table);
    record->finished.notify_all();
}

// Marks the record finished however the thread ends (return, exit_thread or
// kill_thread, which unwinds from snooze through this guard).
struct FinishGuard {
    RecordPtr record;
    // Stays in place when the thread unwinds without a return value or an ExitThread.
    status_t value = B_INTERRUPTED;
    ~FinishGuard() { MarkFinished(record, value); }
};

// Thread code cannot name this type, so a catch (...) there must rethrow it for the thread to end.
struct ExitThread {
    status_t value;
};

void* Trampoline(void* arg) {
    // Takes over the heap copy made by resume_thread and frees it on the way out.
    std::unique_ptr<RecordPtr> holder(static_cast<RecordPtr*>(arg));
    FinishGuard guard{*holder};
    tCurrentId = guard.record->id;
    tCurrentRecord = guard.record.get();
    // Linux limits a thread name to 15 characters plus the terminator.
    pthread_setname_np(pthread_self(), guard.record->name.substr(0, 15).c_str());
    try {
        guard.value = guard.record->function(guard.record->data);
    } catch (const ExitThread& exit) {
        guard.value = exit.value;
    }
    return nullptr;
}

// The lock is released on return, so callers take it again before they read the run state.
RecordPtr FindRecord(thread_id id) {
    ThreadTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto it = table.records.find(id);
    return it == table.records.end() ? nullptr : it->second;
}

} // namespace

thread_id spawn_thread(thread_func function, const char* name, int32 priority, void* data) {
    if (!function) {
        return B_BAD_VALUE;
    }
    auto record = std::make_shared<ThreadRecord>();
    ThreadTable& table = Table();
    record->id = table.nextId++;
    record->function = function;
    record->data = data;
    record->name = name ? std::string(name).substr(0, B_OS_NAME_LENGTH - 1) : "unnamed thread";
    record->priority = priority;
    std::lock_guard<std::mutex> guard(table.mutex);
    table.records[record->id] = record;
    return record->id;
}

status_t resume_thread(thread_id thread) {
    ThreadTable& table = Table();
    // Held until the state is Running: a very short thread blocks in MarkFinished until then, so
    // its Finished cannot be overwritten by Running.
    std::unique_lock<std::mutex> lock(table.mutex);
    auto it = table.records.find(thread);
    if (it == table.records.end()) {
        return B_BAD_THREAD_ID;
    }
    RecordPtr record = it->second;
    if (record->state != RunState::Suspended) {
        return B_BAD_THREAD_STATE;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* arg = new RecordPtr(record);
    int error = pthread_create(&record->handle, &attributes, Trampoline, arg);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        // Trampoline never ran, so the copy still belongs to this call.
        delete arg;
        // An error that errno_to_status knows only as B_ERROR becomes B_NO_MEMORY; EAGAIN, for
        // one, keeps its own B_WOULD_BLOCK.
        return errno_to_status(error) == B_ERROR ? B_NO_MEMORY : errno_to_status(error);
    }
    record->state = RunState::Running;
    return B_OK;
}

status_t wait_for_thread(thread_id thread, status_t* exitValue) {
    RecordPtr record = FindRecord(thread);
    if (!record) {
        return B_BAD_THREAD_ID;
    }
    // A thread waiting for its own end would never wake.
    if (thread == find_thread(nullptr)) {
        return B_BAD_THREAD_ID;
    }
    // Be starts a suspended thread that is waited for.
    resume_thread(thread);
    std::unique_lock<std::mutex> lock(Table().mutex);
    // Passes at once if the thread has already finished. The value stays in the record, so several
    // waiters can each read it.
    record->finished.wait(lock, [&] { return record->state == RunState::Finished; });
    if (exitValue) {
        *exitValue = record->exitValue;
    }
    return B_OK;
}

status_t kill_thread(thread_id thread) {
    ThreadTable& table = Table();
    std::unique_lock<std::mutex> lock(table.mutex);
    auto it = table.records.find(thread);
    if (it == table.records.end() || it->second->state == RunState::Finished) {
        return B_BAD_THREAD_ID;
    }
    RecordPtr record = it->second;
    if (record->state == RunState::Suspended) {
        // MarkFinished locks the same mutex, which is not recursive.
        lock.unlock();
        MarkFinished(record, B_INTERRUPTED);
        return B_OK;
    }
    // Only a request: the call returns before the thread has ended, so follow it with
    // wait_for_thread when the end matters.
    record->killRequested = true;
    record->wake.notify_all();
    return B_OK;
}

status_t rename_thread(thread_id thread, const char* newName) {
    if (!newName) {
        return B_BAD_VALUE;
    }
    ThreadTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto it = table.records.find(thread);
    if (it == table.records.end()) {
        return B_BAD_THREAD_ID;
    }
    it->second->name = std::string(newName).substr(0, B_OS_NAME_LENGTH - 1);
    // While the state is Running the thread cannot get past MarkFinished, which needs this mutex,
    // so the handle of the detached thread is still valid.
    if (it->second->state == RunState::Running) {
        pthread_setname_np(it->second->handle, it->second->name.substr(0, 15).c_str());
    }
    return B_OK;
}

status_t set_thread_priority(thread_id thread, int32 newPriority) {
    ThreadTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto it = table.records.find(thread);
    if (it == table.records.end()) {
        return B_BAD_THREAD_ID;
    }
    int32 old = it->second->priority;
    it->second->priority = newPriority;
    // Success returns the previous priority, not B_OK: changing a thread from 10 to 15 gives 10.
    return old;
}

status_t get_thread_info(thread_id thread, thread_info* info) {
    if (!info) {
        return B_BAD_VALUE;
    }
    RecordPtr record = FindRecord(thread);
    if (!record) {
        return B_BAD_THREAD_ID;
    }
    std::lock_guard<std::mutex> guard(Table().mutex);
    if (record->state == RunState::Finished) {
        return B_BAD_THREAD_ID;
    }
    info->thread = record->id;
    info->team = current_team();
    std::strncpy(info->name, record->name.c_str(), B_OS_NAME_LENGTH - 1);
    info->name[B_OS_NAME_LENGTH - 1] = '\0';
    info->state = record->state == RunState::Suspended ? B_THREAD_SUSPENDED : B_THREAD_RUNNING;
    info->priority = record->priority;
    return B_OK;
}

void exit_thread(status_t status) {
    throw ExitThread{status};
}

thread_id find_thread(const char* name) {
    ThreadTable& table = Table();
    if (!name) {
        // Takes no lock, so this path may be used while the table mutex is held. Spawned threads
        // already got their id in Trampoline.
        if (tCurrentId == 0) {
            tCurrentId = table.nextId++;
        }
        return tCurrentId;
    }
    std::lock_guard<std::mutex> guard(table.mutex);
    // The map is ordered by id, so the lowest id wins when names repeat.
    for (const auto& [id, record] : table.records) {
        if (record->state != RunState::Finished && record->name == name) {
            return id;
        }
    }
    return B_NAME_NOT_FOUND;
}

bigtime_t system_time() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

status_t snooze(bigtime_t microseconds) {
    microseconds = std::max<bigtime_t>(microseconds, 0);
    ThreadRecord* record = tCurrentRecord;
    if (!record) {
        // A thread without a record cannot be killed, so a plain sleep will do.
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
        return B_OK;
    }
    std::unique_lock<std::mutex> lock(Table().mutex);
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::microseconds(std::min<bigtime_t>(microseconds, kLongestSleep));
    // The wait releases the table mutex while asleep. The flag is tested before sleeping, so an
    // earlier kill request takes effect here even for snooze(0).
    record->wake.wait_until(lock, deadline, [record] { return record->killRequested; });
    if (record->killRequested) {
        lock.unlock();
        throw ExitThread{B_INTERRUPTED};
    }
    return B_OK;
}

status_t snooze_until(bigtime_t time, int /*timeBase*/) {
    // A time already past gives a negative span, which snooze treats as 0.
    return snooze(time - system_time());
}

team_id current_team() {
    return static_cast<team_id>(getpid());
}
