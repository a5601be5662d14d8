#pragma once
// Kernel-style threads and time. A thread_id is a small positive integer of our
// own, mapped to a POSIX thread. Threads start suspended (spawn_thread) and run
// after resume_thread, as on BeOS. Priorities are accepted and recorded only.
//
// kill_thread ends a thread at its next snooze() (at once when it sleeps there
// or was never resumed): a thread is only ended where it sleeps, by unwinding
// its stack, never inside a lock it could not release.

#include "SupportDefs.h"

typedef int32 (*thread_func)(void* data);

enum {
    B_LOW_PRIORITY = 5,
    B_NORMAL_PRIORITY = 10,
    B_DISPLAY_PRIORITY = 15,
    B_URGENT_DISPLAY_PRIORITY = 20,
    B_REAL_TIME_DISPLAY_PRIORITY = 100,
    B_URGENT_PRIORITY = 110,
    B_REAL_TIME_PRIORITY = 120,
};

enum { B_OS_NAME_LENGTH = 32 };

typedef enum {
    B_THREAD_RUNNING = 1,
    B_THREAD_READY,
    B_THREAD_RECEIVING,
    B_THREAD_ASLEEP,
    B_THREAD_SUSPENDED,
    B_THREAD_WAITING,
} thread_state;

struct thread_info {
    thread_id thread;
    team_id team;
    char name[B_OS_NAME_LENGTH];
    thread_state state;
    int32 priority;
};

thread_id spawn_thread(thread_func function, const char* name, int32 priority, void* data);
status_t resume_thread(thread_id thread);
status_t wait_for_thread(thread_id thread, status_t* exitValue);
status_t kill_thread(thread_id thread);
status_t rename_thread(thread_id thread, const char* newName);
status_t set_thread_priority(thread_id thread, int32 newPriority);
status_t get_thread_info(thread_id thread, thread_info* info);
void exit_thread(status_t status);

// With a null name: the calling thread (every thread gets an id on first
// use, including threads not started by spawn_thread). With a name: the first
// living spawned thread of that name, or B_NAME_NOT_FOUND.
thread_id find_thread(const char* name);

// Microseconds on a monotonic clock.
bigtime_t system_time();
// Sleeps; a killed thread ends here.
status_t snooze(bigtime_t microseconds);
status_t snooze_until(bigtime_t time, int timeBase = 0);

team_id current_team();
