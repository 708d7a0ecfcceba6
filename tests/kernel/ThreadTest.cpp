/*
 * Checks the kernel kit's thread calls: spawning, resuming, waiting, naming and looking up. A
 * thread made by spawn_thread stands still until resume_thread or wait_for_thread starts it, and
 * its function's return value goes to those who wait. Small functions at the top serve as thread
 * bodies and get their input through the void* argument. Where that points at a local of the test,
 * the test waits for the thread before it returns.
 */
#include <OS.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Shared by all runs of count_and_return, so a test that checks the count sets it to 0 first.
std::atomic<int> sRuns{0};

status_t count_and_return(void* data)
{
	sRuns++;
	// The number travels in the pointer itself; going through intptr_t avoids narrowing a 64-bit
	// pointer directly.
	return (status_t)(intptr_t)data;
}

status_t return_own_id(void*)
{
	return find_thread(NULL);
}

status_t exit_early(void*)
{
	exit_thread(77);
	return 1; // not reached
}

// Keeps a thread alive until the test sets the flag, looking once a millisecond.
status_t wait_for_flag(void* data)
{
	auto* flag = static_cast<std::atomic<bool>*>(data);
	while (!flag->load())
		snooze(1000);
	return B_OK;
}

} // namespace

TEST(Thread, StartsSuspendedAndGivesItsExitValue)
{
	sRuns = 0;
	thread_id thread = spawn_thread(count_and_return, "worker", B_NORMAL_PRIORITY, (void*)42);
	ASSERT_GT(thread, 0);
	// Gives a thread that wrongly started by itself 20 ms to show up in the count.
	snooze(20000);
	EXPECT_EQ(sRuns.load(), 0);
	ASSERT_EQ(resume_thread(thread), B_OK);
	status_t value = 0;
	ASSERT_EQ(wait_for_thread(thread, &value), B_OK);
	EXPECT_EQ(value, 42);
	EXPECT_EQ(sRuns.load(), 1);
}

TEST(Thread, WaitingForAnEndedThreadReturnsAtOnce)
{
	thread_id thread = spawn_thread(count_and_return, "ended", B_NORMAL_PRIORITY, (void*)7);
	resume_thread(thread);
	status_t value = 0;
	ASSERT_EQ(wait_for_thread(thread, &value), B_OK);
	bigtime_t start = system_time();
	// Cleared so that the second wait has to deliver the 7 again rather than leave the old one.
	value = 0;
	EXPECT_EQ(wait_for_thread(thread, &value), B_OK);
	EXPECT_EQ(value, 7);
	// The limit is one second in microseconds, generous enough for a busy machine.
	EXPECT_LT(system_time() - start, 1000000);
	EXPECT_EQ(resume_thread(thread), B_BAD_THREAD_ID);
}

TEST(Thread, WaitingStartsASuspendedThread)
{
	thread_id thread = spawn_thread(count_and_return, "never resumed", B_NORMAL_PRIORITY, (void*)5);
	status_t value = 0;
	// No resume_thread comes before this: the wait itself must start the thread, or it would block
	// for good.
	ASSERT_EQ(wait_for_thread(thread, &value), B_OK);
	EXPECT_EQ(value, 5);
}

TEST(Thread, ExitThreadEndsWithItsValue)
{
	thread_id thread = spawn_thread(exit_early, "exits", B_NORMAL_PRIORITY, NULL);
	resume_thread(thread);
	status_t value = 0;
	ASSERT_EQ(wait_for_thread(thread, &value), B_OK);
	EXPECT_EQ(value, 77);
}

TEST(Thread, UnknownIdsAreRefused)
{
	status_t value;
	EXPECT_EQ(wait_for_thread(-1, &value), B_BAD_THREAD_ID);
	EXPECT_EQ(wait_for_thread(0, &value), B_BAD_THREAD_ID);
	// An id far above those handed out so far stands for a thread that doesn't exist.
	EXPECT_EQ(wait_for_thread(1 << 30, &value), B_BAD_THREAD_ID);
	EXPECT_EQ(resume_thread(1 << 30), B_BAD_THREAD_ID);
	EXPECT_EQ(rename_thread(1 << 30, "x"), B_BAD_THREAD_ID);
	EXPECT_EQ(spawn_thread(NULL, "no function", B_NORMAL_PRIORITY, NULL), B_BAD_VALUE);
}

TEST(Thread, IdsArePositiveAndNeverReused)
{
	std::vector<thread_id> ids;
	for (int i = 0; i < 20; i++) {
		thread_id thread = spawn_thread(count_and_return, "short", B_NORMAL_PRIORITY, NULL);
		ASSERT_GT(thread, 0);
		resume_thread(thread);
		wait_for_thread(thread, NULL);
		// Each thread has ended before the next is made, so an id given out twice would break the
		// rising order.
		if (!ids.empty()) {
			EXPECT_GT(thread, ids.back());
		}
		ids.push_back(thread);
	}
}

TEST(Thread, FindThreadGivesTheCallersId)
{
	thread_id mainId = find_thread(NULL);
	EXPECT_GT(mainId, 0);
	EXPECT_EQ(find_thread(NULL), mainId);

	thread_id thread = spawn_thread(return_own_id, "self", B_NORMAL_PRIORITY, NULL);
	resume_thread(thread);
	status_t seen = 0;
	wait_for_thread(thread, &seen);
	// Thread ids and exit values are both 32-bit integers, so the id fits into the exit value.
	EXPECT_EQ(seen, thread);

	// A thread not made by spawn_thread gets an id of its own, and can be waited for.
	thread_id foreignId = -1;
	std::thread foreign([&] { foreignId = find_thread(NULL); });
	// The thread has ended by the time it is waited for below, and its value reads as B_OK.
	foreign.join();
	EXPECT_GT(foreignId, 0);
	EXPECT_NE(foreignId, mainId);
	status_t value = -1;
	EXPECT_EQ(wait_for_thread(foreignId, &value), B_OK);
	EXPECT_EQ(value, B_OK);
}

TEST(Thread, FindThreadByName)
{
	std::atomic<bool> release{false};
	thread_id thread = spawn_thread(wait_for_flag, "find me by name", B_NORMAL_PRIORITY, &release);
	resume_thread(thread);
	EXPECT_EQ(find_thread("find me by name"), thread);
	ASSERT_EQ(rename_thread(thread, "renamed one"), B_OK);
	EXPECT_EQ(find_thread("renamed one"), thread);
	// Renaming replaces the name, so the old one must no longer find the thread.
	EXPECT_EQ(find_thread("find me by name"), B_NAME_NOT_FOUND);
	release = true;
	// The thread reads release from this stack frame, so it has to end before the test returns.
	wait_for_thread(thread, NULL);
	EXPECT_EQ(find_thread("renamed one"), B_NAME_NOT_FOUND);
}

TEST(Thread, ManyWaitersAllGetTheValue)
{
	std::atomic<bool> release{false};
	thread_id thread = spawn_thread(wait_for_flag, "waited on", B_NORMAL_PRIORITY, &release);
	resume_thread(thread);
	std::vector<std::thread> waiters;
	std::atomic<int> done{0};
	for (int i = 0; i < 8; i++) {
		waiters.emplace_back([&] {
			status_t value = -1;
			if (wait_for_thread(thread, &value) == B_OK && value == B_OK)
				done++;
		});
	}
	// Lets the waiters block first; none may return while the flag is unset.
	snooze(10000);
	EXPECT_EQ(done.load(), 0);
	release = true;
	for (auto& waiter : waiters)
		waiter.join();
	// A waiter counts when both the call and the value are B_OK, so one end must serve all eight.
	EXPECT_EQ(done.load(), 8);
}

TEST(Thread, SnoozeAndSystemTime)
{
	bigtime_t start = system_time();
	EXPECT_EQ(snooze(15000), B_OK);
	bigtime_t elapsed = system_time() - start;
	EXPECT_GE(elapsed, 15000);
	EXPECT_EQ(snooze(0), B_OK);
	EXPECT_GE(system_time(), start + elapsed);
}
