#include <Looper.h>
#include <Message.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class CountingLooper : public BLooper {
public:
	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'tick')
			handled++;
		else
			BLooper::MessageReceived(message);
	}

	std::atomic<int> handled = 0;
};

// A thread that holds the lock and sees an empty queue knows that nothing is waiting to be
// handled: a message the looper's thread is about to take still counts.
TEST(LooperQueue, AMessageCountsUntilItsHandlingStarts)
{
	CountingLooper* looper = new CountingLooper;
	looper->Run();
	for (int round = 0; round < 20; round++) {
		ASSERT_TRUE(looper->Lock());
		ASSERT_EQ(looper->PostMessage('tick'), B_OK);
		// Long enough for the looper's thread to wake and wait for the lock.
		auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
		while (std::chrono::steady_clock::now() < until) {
			ASSERT_EQ(looper->CountQueuedMessages(), 1) << "round " << round;
			std::this_thread::yield();
		}
		EXPECT_EQ(looper->handled.load(), round);
		looper->Unlock();
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (looper->handled.load() == round && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		ASSERT_EQ(looper->handled.load(), round + 1);
	}
	ASSERT_TRUE(looper->Lock());
	looper->Quit();
}

} // namespace
