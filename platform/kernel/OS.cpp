/*
 * Gives threads ids, names and exit values on top of pthreads. spawn_thread only files a record in
 * the registry; resume_thread, or the first wait, makes the detached pthread, which runs
 * thread_entry. When the thread ends, mark_ended stores its exit value and wakes the waiters. The
 * registry's mutex guards the map and the changing fields of its records, while tCurrent and
 * tForeign tell a thread which record is its own.
 */
#include <OS.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>

namespace {

enum class ThreadState { Suspended, Running, Ended };

struct ThreadRecord {
	thread_id id = 0;
	std::string name;
	int32 priority = B_NORMAL_PRIORITY;
	thread_func func = nullptr;
	void* data = nullptr;
	ThreadState state = ThreadState::Suspended;
	status_t exitValue = B_OK;
};

// Every thread that has an id, ended ones included, so that waiting on an ended thread
// still gives its exit value. Ids are never reused.
struct Registry {
	std::mutex mutex;
	std::condition_variable ended;
	std::map<thread_id, std::shared_ptr<ThreadRecord>> threads;
	thread_id nextId = 1;
};

Registry& registry()
{
	// Never destroyed: threads may still end while the process runs its exit handlers.
	static Registry* sRegistry = new Registry;
	return *sRegistry;
}

std::string clip_name(const char* name)
{
	std::string result = name != NULL ? name : "";
	// The length includes the closing NUL, so a name of 40 bytes is cut to 31.
	if (result.size() >= (size_t)B_OS_NAME_LENGTH)
		result.resize(B_OS_NAME_LENGTH - 1);
	return result;
}

void mark_ended(const std::shared_ptr<ThreadRecord>& record, status_t exitValue)
{
	Registry& reg = registry();
	std::lock_guard guard(reg.mutex);
	// The first end wins: after exit_thread has marked a foreign thread, ForeignThread's
	// destructor comes here again with B_OK, which must not replace the status.
	if (record->state == ThreadState::Ended)
		return;
	record->state = ThreadState::Ended;
	record->exitValue = exitValue;
	record->func = nullptr;
	record->data = nullptr;
	reg.ended.notify_all();
}

// A thread that was not made by spawn_thread (the main thread, a std::thread) gets an id the
// first time it asks; this marks it ended when the thread goes.
struct ForeignThread {
	std::shared_ptr<ThreadRecord> record;
	~ForeignThread()
	{
		if (record)
			mark_ended(record, B_OK);
	}
};

thread_local std::shared_ptr<ThreadRecord> tCurrent;
thread_local ForeignThread tForeign;
thread_local status_t tExitValue = B_OK;

// Runs when the thread's function returns and when exit_thread unwinds the thread's stack.
struct EndGuard {
	std::shared_ptr<ThreadRecord> record;
	~EndGuard() { mark_ended(record, tExitValue); }
};

void* thread_entry(void* arg)
{
	// arg is a heap copy that start_locked made for this thread, which takes it over and frees it.
	std::shared_ptr<ThreadRecord> record(*static_cast<std::shared_ptr<ThreadRecord>*>(arg));
	delete static_cast<std::shared_ptr<ThreadRecord>*>(arg);
	tCurrent = record;
	thread_func func;
	void* data;
	{
		std::lock_guard guard(registry().mutex);
		func = record->func;
		data = record->data;
		// Linux thread names hold 15 bytes and a NUL; a longer one would be refused whole.
		std::string shortName = record->name.substr(0, 15);
		pthread_setname_np(pthread_self(), shortName.c_str());
	}
	// Stands before the call so that it covers both ways out. It goes before the thread_local
	// objects do, so a waiter may continue while those are still being destroyed.
	EndGuard guard{record};
	tExitValue = func(data);
	return nullptr;
}

std::shared_ptr<ThreadRecord> find_record(thread_id id)
{
	// The caller must hold the registry's mutex.
	Registry& reg = registry();
	auto it = reg.threads.find(id);
	return it == reg.threads.end() ? nullptr : it->second;
}

status_t start_locked(const std::shared_ptr<ThreadRecord>& record)
{
	// The caller holds the registry's mutex, so the new thread cannot read its record before this
	// function is done. It is detached because nobody joins it. When no pthread can be made, the
	// record goes back to Suspended and can be started again.
	record->state = ThreadState::Running;
	pthread_attr_t attr;
	pthread_attr_init(&attr);
	pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
	auto* arg = new std::shared_ptr<ThreadRecord>(record);
	pthread_t handle;
	int error = pthread_create(&handle, &attr, thread_entry, arg);
	pthread_attr_destroy(&attr);
	if (error != 0) {
		delete arg;
		record->state = ThreadState::Suspended;
		return b_from_errno(error);
	}
	return B_OK;
}

} // namespace

thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data)
{
	if (func == nullptr)
		return B_BAD_VALUE;
	auto record = std::make_shared<ThreadRecord>();
	record->name = clip_name(name != NULL ? name : "user thread");
	record->priority = priority;
	record->func = func;
	record->data = data;
	Registry& reg = registry();
	std::lock_guard guard(reg.mutex);
	record->id = reg.nextId++;
	reg.threads[record->id] = record;
	return record->id;
}

status_t resume_thread(thread_id thread)
{
	Registry& reg = registry();
	std::lock_guard guard(reg.mutex);
	auto record = find_record(thread);
	if (!record || record->state == ThreadState::Ended)
		return B_BAD_THREAD_ID;
	if (record->state == ThreadState::Running)
		return B_BAD_VALUE;
	return start_locked(record);
}

status_t wait_for_thread(thread_id thread, status_t* exitValue)
{
	return wait_for_thread_etc(thread, 0, B_INFINITE_TIMEOUT, exitValue);
}

status_t wait_for_thread_etc(thread_id thread, uint32 flags, bigtime_t timeout, status_t* exitValue)
{
	Registry& reg = registry();
	std::unique_lock guard(reg.mutex);
	auto record = find_record(thread);
	if (!record)
		return B_BAD_THREAD_ID;
	// Waiting for oneself would never end.
	if (record == tCurrent)
		return B_BAD_THREAD_ID;
	// A thread that has not been started yet is started by waiting for it.
	if (record->state == ThreadState::Suspended) {
		status_t status = start_locked(record);
		if (status != B_OK)
			return status;
	}
	auto ended = [&] { return record->state == ThreadState::Ended; };
	// A negative timeout counts as 0, which only checks the state. B_INFINITE_TIMEOUT takes the
	// other branch, since adding INT64_MAX microseconds to the clock would overflow.
	if ((flags & B_RELATIVE_TIMEOUT) != 0 && timeout != B_INFINITE_TIMEOUT) {
		if (!reg.ended.wait_for(guard, std::chrono::microseconds(std::max<bigtime_t>(timeout, 0)), ended))
			return B_TIMED_OUT;
	} else {
		reg.ended.wait(guard, ended);
	}
	if (exitValue != NULL)
		*exitValue = record->exitValue;
	return B_OK;
}

thread_id find_thread(const char* name)
{
	if (name == NULL) {
		// Threads that thread_entry set up already have tCurrent. For the others tForeign is
		// filled as well, so that the record ends with the thread and exit_thread can tell the two
		// kinds apart.
		if (!tCurrent) {
			auto record = std::make_shared<ThreadRecord>();
			char buffer[16] = {};
			if (pthread_getname_np(pthread_self(), buffer, sizeof(buffer)) == 0)
				record->name = buffer;
			record->state = ThreadState::Running;
			Registry& reg = registry();
			std::lock_guard guard(reg.mutex);
			record->id = reg.nextId++;
			reg.threads[record->id] = record;
			tCurrent = record;
			tForeign.record = record;
		}
		return tCurrent->id;
	}
	Registry& reg = registry();
	std::lock_guard guard(reg.mutex);
	// The map is in ascending order of id, so the oldest thread wins when several share a name.
	// Suspended ones count too.
	for (const auto& [id, record] : reg.threads) {
		if (record->state != ThreadState::Ended && record->name == name)
			return id;
	}
	return B_NAME_NOT_FOUND;
}

status_t rename_thread(thread_id thread, const char* name)
{
	if (name == NULL)
		return B_BAD_VALUE;
	Registry& reg = registry();
	std::lock_guard guard(reg.mutex);
	auto record = find_record(thread);
	if (!record || record->state == ThreadState::Ended)
		return B_BAD_THREAD_ID;
	record->name = clip_name(name);
	return B_OK;
}

void exit_thread(status_t status)
{
	if (!tForeign.record) {
		// A thread of spawn_thread: unwinding its stack runs its EndGuard.
		tExitValue = status;
		pthread_exit(nullptr);
	}
	mark_ended(tForeign.record, status);
	pthread_exit(nullptr);
}

status_t snooze(bigtime_t microseconds)
{
	if (microseconds <= 0)
		return B_OK;
	struct timespec left;
	left.tv_sec = microseconds / 1000000;
	left.tv_nsec = (microseconds % 1000000) * 1000;
	// nanosleep puts the remaining time back into left, so a sleep interrupted by a signal handler
	// goes on for just the rest.
	while (nanosleep(&left, &left) != 0) {
		if (errno != EINTR)
			return b_from_errno(errno);
	}
	return B_OK;
}

bigtime_t system_time()
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	// 12 s and 345678999 ns give 12345678.
	return (bigtime_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}
