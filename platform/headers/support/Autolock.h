/*
 * Holds a BLocker for the length of a scope, unlocking at the end only if Lock() succeeded; the
 * locker must outlive it.
 */
#pragma once

#include <Locker.h>

class BAutolock {
public:
	explicit BAutolock(BLocker* locker) : fLocker(locker), fLocked(locker->Lock()) {}
	explicit BAutolock(BLocker& locker) : BAutolock(&locker) {}
	~BAutolock() { if (fLocked) fLocker->Unlock(); }
	bool IsLocked() const { return fLocked; }

	BAutolock(const BAutolock&) = delete;
	BAutolock& operator=(const BAutolock&) = delete;

private:
	BLocker* fLocker;
	bool fLocked;
};
