/*
 * A recursive lock made of a mutex, a condition variable and an owner with a count. The mutex is
 * held just for the bookkeeping; between calls the ownership lives in fOwned, fOwner and fCount.
 */
#include <Locker.h>

#include <chrono>

BLocker::BLocker() = default;

BLocker::BLocker(const char*) {}

BLocker::~BLocker() = default;

bool BLocker::Lock()
{
	std::unique_lock guard(fMutex);
	pthread_t self = pthread_self();
	if (fOwned && pthread_equal(fOwner, self)) {
		fCount++;
		return true;
	}
	// Waiting releases fMutex, without which the owner could not get into Unlock.
	fFree.wait(guard, [this] { return !fOwned; });
	fOwned = true;
	fOwner = self;
	fCount = 1;
	return true;
}

status_t BLocker::LockWithTimeout(bigtime_t timeout)
{
	std::unique_lock guard(fMutex);
	pthread_t self = pthread_self();
	if (fOwned && pthread_equal(fOwner, self)) {
		fCount++;
		return B_OK;
	}
	if (!fFree.wait_for(guard, std::chrono::microseconds(timeout), [this] { return !fOwned; }))
		return B_TIMED_OUT;
	fOwned = true;
	fOwner = self;
	fCount = 1;
	return B_OK;
}

void BLocker::Unlock()
{
	std::lock_guard guard(fMutex);
	// A call from a thread that does not hold the lock changes nothing.
	if (!fOwned || !pthread_equal(fOwner, pthread_self()))
		return;
	if (--fCount == 0) {
		fOwned = false;
		fFree.notify_one();
	}
}

bool BLocker::IsLocked() const
{
	std::lock_guard guard(fMutex);
	return fOwned && pthread_equal(fOwner, pthread_self());
}

int32 BLocker::CountLocks() const
{
	std::lock_guard guard(fMutex);
	// The count of whichever thread holds the lock, not necessarily the caller's.
	return fCount;
}

pthread_t BLocker::LockingThread() const
{
	std::lock_guard guard(fMutex);
	return fOwned ? fOwner : pthread_t{};
}
