#include "TestHome.h"

#include <OS.h>
#include <KitExtensions.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

// Holders that come and go while others wait never hold the lock at once, though each one
// removes the lock file as it lets go, and none is left behind.
TEST(PathLock, StaysExclusiveWhileItsFileComesAndGoes)
{
	TestHome home;
	const std::string path = home / "temp/zipmail_42.zip";
	std::atomic<int> holders{0};
	std::atomic<int> most{0};
	std::atomic<int> taken{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 6; t++) {
		threads.emplace_back([&] {
			for (int i = 0; i < 150; i++) {
				PathLock lock(path.c_str());
				if (lock.Lock(10000000) != B_OK)
					continue;
				taken++;
				int now = ++holders;
				most = std::max(most.load(), now);
				if (i % 3 == 0)
					snooze(100);
				holders--;
				// Every other time the lock goes with its object rather than by Unlock.
				if (i % 2 == 0)
					lock.Unlock();
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(taken, 6 * 150);
	EXPECT_EQ(most, 1);
	EXPECT_TRUE(std::filesystem::is_empty(home / ".cache/tessolt"));

	// One that gave up waiting leaves the holder's file to the holder.
	PathLock first(path.c_str());
	ASSERT_EQ(first.Lock(0), B_OK);
	PathLock second(path.c_str());
	EXPECT_EQ(second.Lock(0), B_BUSY);
	first.Unlock();
	EXPECT_EQ(second.Lock(0), B_OK);
	second.Unlock();
	EXPECT_TRUE(std::filesystem::is_empty(home / ".cache/tessolt"));
}
