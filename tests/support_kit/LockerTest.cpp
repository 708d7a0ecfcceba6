/*
 * Checks that a BLocker nests for its holder and opens to other threads only after as many Unlock
 * calls as Lock calls.
 */
#include <Locker.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(Locker, HolderMayLockAgain)
{
	BLocker lock;
	ASSERT_TRUE(lock.Lock());
	ASSERT_TRUE(lock.Lock());
	EXPECT_EQ(lock.CountLocks(), 2);
	EXPECT_TRUE(lock.IsLocked());
	lock.Unlock();
	EXPECT_TRUE(lock.IsLocked());
	lock.Unlock();
	EXPECT_FALSE(lock.IsLocked());
}

TEST(Locker, ExcludesOtherThreadsUntilFullyReleased)
{
	BLocker lock;
	lock.Lock();
	lock.Lock();
	std::atomic<bool> got{false};
	std::thread other([&] { lock.Lock(); got = true; lock.Unlock(); });
	// The timed attempt needs a thread of its own, because the holder would simply nest one level
	// deeper.
	std::thread([&] { EXPECT_EQ(lock.LockWithTimeout(20000), B_TIMED_OUT); }).join();
	lock.Unlock();
	EXPECT_FALSE(got.load());
	lock.Unlock();
	other.join();
	EXPECT_TRUE(got.load());
}
