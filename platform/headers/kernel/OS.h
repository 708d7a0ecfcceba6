#pragma once

#include <SupportDefs.h>

typedef int32 thread_id;
typedef status_t (*thread_func)(void* data);

enum {
	B_LOW_PRIORITY = 5,
	B_NORMAL_PRIORITY = 10,
	B_DISPLAY_PRIORITY = 15,
	B_URGENT_DISPLAY_PRIORITY = 20,
	B_REAL_TIME_PRIORITY = 120,
};

const int32 B_OS_NAME_LENGTH = 32;
const bigtime_t B_INFINITE_TIMEOUT = INT64_MAX;

enum : uint32 {
	B_RELATIVE_TIMEOUT = 0x8,
};

// Threads are made suspended; resume_thread starts them.
thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data);
status_t resume_thread(thread_id thread);
// Blocks until the thread has ended and gives its exit value; returns at once for one that has ended.
status_t wait_for_thread(thread_id thread, status_t* exitValue);
// The same with a time limit: B_TIMED_OUT when the thread is still running after timeout
// microseconds (with B_RELATIVE_TIMEOUT in flags; without it the wait is unlimited).
status_t wait_for_thread_etc(thread_id thread, uint32 flags, bigtime_t timeout, status_t* exitValue);
// The calling thread's id when name is NULL, else the id of a live thread of that name, or B_NAME_NOT_FOUND.
thread_id find_thread(const char* name);
status_t rename_thread(thread_id thread, const char* name);
void exit_thread(status_t status);

status_t snooze(bigtime_t microseconds);
bigtime_t system_time(); // microseconds since an arbitrary start, monotonic
