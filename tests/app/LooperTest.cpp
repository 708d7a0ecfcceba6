/*
 * Exercises loopers, their handlers, messengers and message runners from the outside, with real
 * threads. A looper deletes itself when it quits, so the test loopers write what they see into a
 * Record on the test's stack, and the tests wait on that Record instead of the looper. Most tests
 * make a looper, Run it, post to it, wait for a message count, and end it with Lock and Quit. Quit
 * from another thread returns once the looper is destroyed, which is what lets the Record go out
 * of scope afterwards.
 */
#include <AppDefs.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What a looper saw, kept apart from the looper so that it can be read after the looper is gone.
struct Record {
	// Guards the messages and the flags below while the looper's thread may still write them.
	std::mutex mutex;
	std::condition_variable changed;
	std::vector<BMessage> messages;
	bool loopEnded = false;
	bool deleted = false;
	bool lockedWhileHandling = true;
	bool lockerWasLooperThread = true;

	// Polls too, since some conditions change without a notification.
	template <typename Pred> bool WaitFor(Pred pred)
	{
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		std::unique_lock guard(mutex);
		// The condition is evaluated with the mutex held, so it may read messages directly but
		// must not call Count, which would lock the same non-recursive mutex again.
		while (!pred()) {
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			changed.wait_for(guard, std::chrono::milliseconds(5));
		}
		return true;
	}
	size_t Count()
	{
		std::lock_guard guard(mutex);
		return messages.size();
	}
};

// Reports into a Record that it does not own and that must outlive it, because even the destructor
// writes there.
class TestLooper : public BLooper {
public:
	explicit TestLooper(Record* record, const char* name = "test looper")
		: BLooper(name), fRecord(record) {}
	~TestLooper() override
	{
		std::lock_guard guard(fRecord->mutex);
		fRecord->deleted = true;
		fRecord->changed.notify_all();
	}

	void MessageReceived(BMessage* message) override
	{
		// Taken at the start, before Quit can change anything about the looper. All three parts
		// must hold: locked, by the calling thread, and that thread being the looper's own.
		bool locked = IsLocked() && LockingThread() == find_thread(NULL) && Thread() == find_thread(NULL);
		bool thenQuit = false;
		if (message->what == 'hold') {
			// The message carries addresses of atomics on the test's stack. The handler reports
			// through one and spins on the other, keeping the looper locked until the test sets
			// release.
			std::atomic<bool>* inside;
			std::atomic<bool>* release;
			message->FindPointer("inside", (void**)&inside);
			message->FindPointer("release", (void**)&release);
			*inside = true;
			while (!*release)
				snooze(1000);
		}
		// FindBool serves as a test for presence: B_OK means the field exists, whatever its value.
		// Quit on the looper's own thread returns, so the message is still recorded below.
		if (message->what == 'quit' || message->FindBool("then_quit", &thenQuit) == B_OK)
			Quit();
		std::lock_guard guard(fRecord->mutex);
		fRecord->lockedWhileHandling = fRecord->lockedWhileHandling && locked;
		fRecord->messages.push_back(*message);
		fRecord->changed.notify_all();
	}

	bool QuitRequested() override
	{
		bool agree = fAgree;
		// Puts the quit question into the same list as ordinary messages, so a test can check
		// where it fell among them.
		BMessage asked('askd');
		std::lock_guard guard(fRecord->mutex);
		fRecord->messages.push_back(asked);
		fRecord->changed.notify_all();
		return agree;
	}

	void LoopEnded() override
	{
		std::lock_guard guard(fRecord->mutex);
		fRecord->loopEnded = true;
	}

	// A plain bool, so tests set it before Run or while they hold the looper's lock.
	bool fAgree = true;

private:
	Record* fRecord;
};

// Counts in an atomic owned by the test, which stays readable after the handler is deleted.
class CountingHandler : public BHandler {
public:
	explicit CountingHandler(std::atomic<int>* count) : BHandler("counter"), fCount(count) {}
	void MessageReceived(BMessage*) override { (*fCount)++; }

private:
	std::atomic<int>* fCount;
};

} // namespace

TEST(Looper, HandlesMessagesInOrderOnItsThread)
{
	Record record;
	TestLooper* looper = new TestLooper(&record);
	EXPECT_TRUE(looper->IsLocked()); // a new looper is locked by its maker until Run
	thread_id thread = looper->Run();
	ASSERT_GT(thread, 0);
	EXPECT_FALSE(looper->IsLocked());
	EXPECT_EQ(BLooper::LooperForThread(thread), looper);
	for (int32 i = 0; i < 500; i++) {
		BMessage message('numb');
		message.AddInt32("i", i);
		ASSERT_EQ(looper->PostMessage(&message), B_OK);
		message.ReplaceInt32("i", -1); // the looper has its own copy
	}
	ASSERT_TRUE(record.WaitFor([&] { return record.messages.size() == 500; }));
	for (int32 i = 0; i < 500; i++) {
		int32 value = -2;
		record.messages[(size_t)i].FindInt32("i", &value);
		EXPECT_EQ(value, i);
	}
	EXPECT_TRUE(record.lockedWhileHandling);
	looper->Lock();
	looper->Quit();
	// Can be checked without waiting, since Quit on a foreign thread returns after the destructor
	// has run.
	EXPECT_TRUE(record.deleted);
	EXPECT_EQ(BLooper::LooperForThread(thread), nullptr);
}

TEST(Looper, PostsFromManyThreadsKeepEachSendersOrder)
{
	Record record;
	TestLooper* looper = new TestLooper(&record);
	looper->Run();
	BMessenger messenger(looper);
	const int kThreads = 8, kEach = 200;
	std::vector<std::thread> senders;
	for (int t = 0; t < kThreads; t++) {
		senders.emplace_back([&, t] {
			for (int i = 0; i < kEach; i++) {
				BMessage message('from');
				message.AddInt32("sender", t);
				message.AddInt32("i", i);
				// Even senders post to the looper and odd ones go through the shared messenger, so
				// the order is checked for both ways in, mixed in one queue.
				if (t % 2 == 0)
					looper->PostMessage(&message);
				else
					messenger.SendMessage(&message);
			}
		});
	}
	for (auto& sender : senders)
		sender.join();
	ASSERT_TRUE(record.WaitFor([&] { return record.messages.size() == kThreads * kEach; }));
	// Holds the number expected next from each sender. Messages of different senders may
	// interleave freely, but those of sender 3 must still read 0, 1, 2 and so on up to 199.
	std::vector<int> next(kThreads, 0);
	for (const BMessage& message : record.messages) {
		int32 sender, i;
		message.FindInt32("sender", &sender);
		message.FindInt32("i", &i);
		EXPECT_EQ(i, next[(size_t)sender]++);
	}
	looper->Lock();
	looper->Quit();
}

TEST(Looper, ItsThreadHoldsTheLockWhileHandling)
{
	Record record;
	TestLooper* looper = new TestLooper(&record);
	looper->Run();
	std::atomic<bool> inside{false}, release{false};
	BMessage hold('hold');
	hold.AddPointer("inside", &inside);
	hold.AddPointer("release", &release);
	looper->PostMessage(&hold);
	ASSERT_TRUE(record.WaitFor([&] { return inside.load(); }));
	EXPECT_EQ(looper->LockingThread(), looper->Thread());
	// The handler is spinning with the lock held, so 20 ms pass without a chance to get it.
	EXPECT_EQ(looper->LockWithTimeout(20000), B_TIMED_OUT);
	release = true;
	// Succeeds only after the handler has returned, so exactly one message is recorded by then.
	ASSERT_TRUE(looper->Lock());
	EXPECT_EQ(looper->LockingThread(), find_thread(NULL));
	EXPECT_EQ(record.Count(), 1u);
	looper->Quit();
	EXPECT_TRUE(record.deleted);
}

TEST(Looper, LockIsRecursiveAndExcludesTheLooper)
{
	Record record;
	TestLooper* looper = new TestLooper(&record);
	looper->Run();
	ASSERT_TRUE(looper->Lock());
	ASSERT_TRUE(looper->Lock());
	looper->PostMessage('wait');
	looper->Unlock();
	// Gives the looper 20 ms in which it would handle the message if one Unlock had been enough to
	// free a lock taken twice.
	snooze(20000);
	EXPECT_EQ(record.Count(), 0u); // still held once
	looper->Unlock();
	ASSERT_TRUE(record.WaitFor([&] { return record.messages.size() == 1; }));
	// The message is recorded inside the handler, while the looper still holds its lock. A second
	// wait is therefore needed until no thread holds it, shown as -1.
	EXPECT_TRUE(record.WaitFor([&] { return looper->LockingThread() == -1; }));
	looper->Lock();
	looper->Quit();
}

TEST(Looper, QuitFromAnotherThreadWaitsForTheEnd)
{
	Record record;
	TestLooper* looper = new TestLooper(&record);
	thread_id thread = looper->Run();
	BMessenger messenger(looper);
	ASSERT_TRUE(messenger.IsValid());
	ASSERT_TRUE(looper->Lock());
	ASSERT_TRUE(looper->Lock()); // every level is given up
	looper->PostMessage('drop'); // still queued: dropped with the looper
	looper->Quit();
	EXPECT_TRUE(record.loopEnded);
	EXPECT_TRUE(record.deleted);
	EXPECT_EQ(record.Count(), 0u);
	status_t value = -1;
	EXPECT_EQ(wait_for_thread(thread, &value), B_OK);
	EXPECT_FALSE(messenger.IsValid());
}

TEST(Looper, QuitRequestedDecidesAndQuitOnItsOwnThreadEndsIt)
{
	Record record;
	TestLooper* looper = new TestLooper(&record);
	looper->fAgree = false;
	thread_id thread = looper->Run();
	BMessenger messenger(looper);
	messenger.SendMessage(B_QUIT_REQUESTED);
	messenger.SendMessage('aftr');
	// The two entries are the refused quit question and 'aftr', which shows that the loop went on
	// after the refusal.
	ASSERT_TRUE(record.WaitFor([&] { return record.messages.size() == 2; }));
	EXPECT_EQ(record.messages[0].what, (uint32)'askd');
	EXPECT_TRUE(messenger.IsValid());

	// LockTarget locks the looper itself, so the Unlock on the looper below is its counterpart.
	ASSERT_EQ(messenger.LockTarget(), B_OK);
	looper->fAgree = true;
	looper->Unlock();
	messenger.SendMessage(B_QUIT_REQUESTED);
	ASSERT_EQ(wait_for_thread(thread, NULL), B_OK);
	EXPECT_TRUE(record.loopEnded);
	EXPECT_TRUE(record.deleted);
	// 'askd', 'aftr' and the second 'askd'. The quit requests themselves do not arrive in
	// MessageReceived.
	EXPECT_EQ(record.Count(), 3u);
}

TEST(Looper, MessengerToAGoneLooperFails)
{
	Record record;
	TestLooper* looper = new TestLooper(&record);
	thread_id thread = looper->Run();
	BMessenger messenger(looper);
	BMessenger copy = messenger;
	EXPECT_TRUE(copy == messenger);

	// A thread waiting for the lock while the looper quits wakes up to find it gone.
	std::atomic<bool> inside{false}, release{false};
	BMessage hold('hold');
	hold.AddPointer("inside", &inside);
	hold.AddPointer("release", &release);
	// Quitting in the same message keeps the lock from the waiter until the looper is gone.
	hold.AddBool("then_quit", true);
	messenger.SendMessage(&hold);
	ASSERT_TRUE(record.WaitFor([&] { return inside.load(); }));
	// Starts as B_OK so that the error found at the end can only come from LockTarget.
	std::atomic<status_t> waited{B_OK};
	std::thread waiter([&] { waited = copy.LockTarget(); });
	// Time for the waiter to block on the lock before the handler is released.
	snooze(10000);
	release = true;
	waiter.join();
	wait_for_thread(thread, NULL);
	EXPECT_EQ(waited.load(), B_BAD_PORT_ID);
	EXPECT_TRUE(record.deleted);

	EXPECT_EQ(messenger.SendMessage('late'), B_BAD_PORT_ID);
	BMessage message('late');
	EXPECT_EQ(messenger.SendMessage(&message), B_BAD_PORT_ID);
	EXPECT_EQ(messenger.LockTarget(), B_BAD_PORT_ID);
	EXPECT_FALSE(messenger.IsValid());
	EXPECT_EQ(messenger.Target(NULL), nullptr);
	EXPECT_EQ(BMessenger().SendMessage('none'), B_BAD_PORT_ID);
	EXPECT_FALSE(BMessenger().IsValid());
}

TEST(Looper, HandlersAndPreferredHandler)
{
	Record record;
	TestLooper* looper = new TestLooper(&record);
	std::atomic<int> handled{0}, preferredHandled{0}, strangerHandled{0};
	CountingHandler* handler = new CountingHandler(&handled);
	CountingHandler* preferred = new CountingHandler(&preferredHandled);
	CountingHandler stranger(&strangerHandled);
	looper->AddHandler(handler);
	looper->AddHandler(preferred);
	// The looper counts as a handler of its own, beside the two added.
	EXPECT_EQ(looper->CountHandlers(), 3);
	EXPECT_EQ(handler->Looper(), looper);
	EXPECT_EQ(handler->NextHandler(), looper);
	looper->Run();

	EXPECT_EQ(looper->PostMessage('hand', handler), B_OK);
	EXPECT_EQ(looper->PostMessage('xxxx', &stranger), B_MISMATCHED_VALUES);
	BMessenger toHandler(handler);
	EXPECT_EQ(toHandler.SendMessage('hand'), B_OK);
	looper->PostMessage('pref', NULL); // no preferred handler: the looper itself
	ASSERT_TRUE(record.WaitFor([&] { return record.messages.size() == 1; }));
	// The 'pref' message was queued after both 'hand' messages, so once it is recorded they have
	// been handled.
	EXPECT_EQ(handled.load(), 2);

	looper->Lock();
	looper->SetPreferredHandler(preferred);
	looper->Unlock();
	// A messenger with a looper but no handler aims at the preferred handler, just as posting with
	// NULL does.
	BMessenger toPreferred(NULL, looper);
	toPreferred.SendMessage('pref');
	looper->PostMessage('pref', NULL);
	// Goes to the looper, the only one here that writes to the record. Its arrival as entry 2
	// shows that both 'pref' messages before it are done.
	looper->PostMessage('last');
	ASSERT_TRUE(record.WaitFor([&] { return record.messages.size() == 2; }));
	EXPECT_EQ(preferredHandled.load(), 2);

	looper->Lock();
	EXPECT_TRUE(looper->RemoveHandler(handler));
	EXPECT_FALSE(looper->RemoveHandler(handler));
	EXPECT_EQ(handler->Looper(), nullptr);
	looper->Unlock();
	// The looper is still alive but the handler no longer belongs to it, hence a different error
	// from the one for a looper that is gone.
	EXPECT_EQ(toHandler.SendMessage('hand'), B_MISMATCHED_VALUES);
	delete handler;
	looper->Lock();
	looper->Quit();
	// Quitting detaches the handler without deleting it, so the test still owns it and frees it.
	EXPECT_EQ(preferred->Looper(), nullptr);
	delete preferred;
	EXPECT_EQ(strangerHandled.load(), 0);

	status_t result;
	BMessenger lonely(&stranger, NULL, &result);
	EXPECT_NE(result, B_OK);
}

TEST(Looper, CurrentMessageCanBeDetached)
{
	struct Detacher : BLooper {
		std::atomic<BMessage*> kept{nullptr};
		std::atomic<bool> sawCurrent{false};
		void MessageReceived(BMessage* message) override
		{
			sawCurrent = CurrentMessage() == message;
			// Detaching takes the message from the looper, which would otherwise dispose of it
			// after this handler. The test becomes the owner and frees it through kept.
			kept = DetachCurrentMessage();
		}
	};
	Detacher* looper = new Detacher;
	looper->Run();
	BMessage message('dtch');
	message.AddString("kept", "yes");
	looper->PostMessage(&message);
	for (int i = 0; i < 10000 && looper->kept == nullptr; i++)
		snooze(1000);
	ASSERT_NE(looper->kept.load(), nullptr);
	EXPECT_TRUE(looper->sawCurrent);
	std::unique_ptr<BMessage> kept(looper->kept.load());
	EXPECT_STREQ(kept->FindString("kept"), "yes");
	looper->Lock();
	looper->Quit();
}

TEST(Looper, QuitBeforeRunDeletesAtOnce)
{
	Record record;
	TestLooper* looper = new TestLooper(&record);
	BMessenger messenger(looper);
	// No Lock is needed first, as the maker of a looper holds its lock until Run. There is no
	// thread to wait for, and LoopEnded is not called.
	looper->Quit();
	EXPECT_TRUE(record.deleted);
	EXPECT_FALSE(record.loopEnded);
	EXPECT_FALSE(messenger.IsValid());
}

#include <MessageRunner.h>

namespace {

TEST(MessageRunner, SendsCountCopiesAndNoneOnceDeleted)
{
	Record record;
	TestLooper* looper = new TestLooper(&record);
	looper->Run();
	BMessage tick('tick');
	tick.AddInt32("n", 7);
	{
		// Three messages 2 ms apart. The block keeps the runner alive until they have arrived,
		// since its destructor stops the sending.
		BMessageRunner runner(BMessenger(looper), &tick, 2000, 3);
		EXPECT_EQ(runner.InitCheck(), B_OK);
		ASSERT_TRUE(record.WaitFor([&] { return record.messages.size() == 3; }));
	}
	int32 n = 0;
	record.messages[2].FindInt32("n", &n);
	EXPECT_EQ(n, 7);

	// Deleted before its time: nothing comes, even after the interval has passed.
	BMessage late('late');
	BMessageRunner* runner = new BMessageRunner(BMessenger(looper), &late, 200000, 1);
	// Deleted well before its 200 ms are over. The 300 ms pause that follows then covers the
	// moment at which the message would have come.
	delete runner;
	// A later message through the same queue shows everything before it has been handled.
	snooze(300000);
	looper->PostMessage('last');
	ASSERT_TRUE(record.WaitFor([&] { return record.messages.size() == 4; }));
	// Entries 0 to 2 are the ticks. A stray 'late' would have been queued ahead of 'last' and
	// would stand here instead.
	EXPECT_EQ(record.messages[3].what, (uint32)'last');

	// No message, no target, no interval.
	EXPECT_NE(BMessageRunner(BMessenger(looper), NULL, 1000, 1).InitCheck(), B_OK);
	EXPECT_NE(BMessageRunner(BMessenger(), &tick, 1000, 1).InitCheck(), B_OK);
	EXPECT_NE(BMessageRunner(BMessenger(looper), &tick, 0, 1).InitCheck(), B_OK);
	looper->Lock();
	looper->Quit();
}

} // namespace
