#pragma once

#include <Locker.h>
#include <Messenger.h>
#include <OS.h>

#include <atomic>
#include <mutex>

class BLooper;

// Shared by a looper and every messenger to it; outlives the looper. It holds the looper's
// lock, so that a thread waiting for the lock of a looper that is deleted meanwhile wakes up
// safely and finds it gone.
struct BMessenger::Token {
	std::mutex mutex;          // guards looper
	BLooper* looper = nullptr; // NULL once the looper is gone
	BLocker lock;
	std::atomic<thread_id> lockingThread{-1};

	bool Alive()
	{
		std::lock_guard guard(mutex);
		return looper != nullptr;
	}

	// Takes the lock; false (and not locked) when the looper has gone.
	bool Lock(bigtime_t timeout, status_t* status)
	{
		// Waits beyond about eleven days count as waiting for ever.
		bool forever = timeout < 0 || timeout > (bigtime_t)1000000000000LL;
		status_t result = forever ? (lock.Lock() ? B_OK : B_ERROR) : lock.LockWithTimeout(timeout);
		if (result != B_OK) {
			if (status != NULL)
				*status = result;
			return false;
		}
		if (!Alive()) {
			lock.Unlock();
			if (status != NULL)
				*status = B_BAD_PORT_ID;
			return false;
		}
		if (lock.CountLocks() == 1)
			lockingThread = find_thread(NULL);
		if (status != NULL)
			*status = B_OK;
		return true;
	}

	void Unlock()
	{
		if (!lock.IsLocked())
			return;
		if (lock.CountLocks() == 1)
			lockingThread = -1;
		lock.Unlock();
	}

	// Gives up every level of the lock that the calling thread holds; returns how many.
	int32 UnlockAll()
	{
		int32 count = 0;
		while (lock.IsLocked()) {
			Unlock();
			count++;
		}
		return count;
	}
};
