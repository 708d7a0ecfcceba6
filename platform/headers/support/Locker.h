#pragma once

#include <SupportDefs.h>

#include <condition_variable>
#include <mutex>
#include <pthread.h>

// A recursive lock: the thread that holds it may lock it again.
class BLocker {
public:
	BLocker();
	explicit BLocker(const char* name);
	~BLocker();

	bool Lock();
	// B_OK, or B_TIMED_OUT when the lock was not had within timeout microseconds.
	status_t LockWithTimeout(bigtime_t timeout);
	void Unlock();

	bool IsLocked() const; // held by the calling thread
	int32 CountLocks() const;
	pthread_t LockingThread() const;

private:
	mutable std::mutex fMutex;
	std::condition_variable fFree;
	pthread_t fOwner{};
	bool fOwned = false;
	int32 fCount = 0;
};
