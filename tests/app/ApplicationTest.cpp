/*
 * Drives a real BApplication through start, quit requests and teardown, with plain loopers
 * registered in place of windows. The main thread builds the application and its windows and then
 * blocks in Run, so whatever must happen meanwhile comes from a helper thread that is joined
 * before the results are read. Window destructors report through a shared counter, which lets a
 * test see what is gone without touching deleted objects.
 */
#include <AppDefs.h>
#include <Application.h>
#include <Message.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class TestApp : public BApplication {
public:
	TestApp() : BApplication("application/x-vnd.tessolt-app-test") {}

	void ReadyToRun() override { readyToRun = true; }
	bool QuitRequested() override
	{
		asked++;
		return BApplication::QuitRequested();
	}

	// The cast only gives AddWindow a pointer to identify the window by. The object is no BWindow,
	// so the looper is passed beside it as what it really is.
	void Register(BLooper* window) { AddWindow(reinterpret_cast<BWindow*>(window), window); }
	void Unregister(BLooper* window) { RemoveWindow(reinterpret_cast<BWindow*>(window)); }

	std::atomic<bool> readyToRun{false};
	std::atomic<int> asked{0};
};

// Stands for a window: a looper that registers with the application and answers quit requests.
class FakeWindow : public BLooper {
public:
	FakeWindow(TestApp* app, bool agree) : BLooper("fake window"), fApp(app), agree(agree)
	{
		app->Register(this);
	}
	~FakeWindow() override
	{
		snooze(30000); // a slow teardown, which Run must wait for
		fApp->Unregister(this);
		(*gone)++;
	}

	bool QuitRequested() override
	{
		asked++;
		// Compares with the window's own thread, so a quit question put by the window's loop
		// itself would leave this false.
		askedOnAppThread = find_thread(NULL) != Thread();
		return agree;
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'hold') {
			// Quit comes before holding is set. On the window's own thread it returns, and the
			// object lives on until this handler ends, so a test that sees holding knows the
			// window is already quitting but still registered.
			Quit();
			holding = true;
			while (!release)
				snooze(1000);
		}
	}

	// Destructors write through this pointer, so a test must aim it at its own counter before any
	// window can die.
	static std::atomic<int>* gone;
	std::atomic<int> asked{0};
	std::atomic<bool> askedOnAppThread{false};
	std::atomic<bool> holding{false};
	std::atomic<bool> release{false};

private:
	TestApp* fApp;

public:
	bool agree;
};

std::atomic<int>* FakeWindow::gone = nullptr;

bool wait_until(const std::function<bool()>& condition)
{
	// 5000 rounds of 2 ms give a condition about ten seconds before the wait fails.
	for (int i = 0; i < 5000; i++) {
		if (condition())
			return true;
		snooze(2000);
	}
	return false;
}

} // namespace

TEST(Application, RunReturnsOnQuitRequested)
{
	TestApp* app = new TestApp;
	EXPECT_EQ(app->InitCheck(), B_OK);
	EXPECT_EQ(be_app, app);
	EXPECT_TRUE(be_app_messenger.IsValid());
	EXPECT_STREQ(app->Signature(), "application/x-vnd.tessolt-app-test");
	std::thread poster([] {
		snooze(20000);
		be_app->PostMessage(B_QUIT_REQUESTED);
	});
	thread_id self = find_thread(NULL);
	EXPECT_EQ(app->Run(), self);
	poster.join();
	EXPECT_TRUE(app->readyToRun);
	EXPECT_EQ(app->asked.load(), 1);
	delete app;
	EXPECT_EQ(be_app, nullptr);
	EXPECT_FALSE(be_app_messenger.IsValid());
}

TEST(Application, BadSignatureFailsInitCheck)
{
	// No slash, nothing after the slash, a blank, and no string at all. The cast gives NULL the
	// type of the other list elements.
	for (const char* signature : {"x-vnd.no-supertype", "application/", "application/with blank", (const char*)NULL}) {
		status_t error = B_OK;
		BApplication* app = new BApplication(signature, &error);
		EXPECT_EQ(error, B_BAD_VALUE) << (signature ? signature : "NULL");
		EXPECT_EQ(app->InitCheck(), B_BAD_VALUE);
		delete app;
	}
}

TEST(Application, QuitAsksEveryWindowInTurnAndWaitsForTheirThreads)
{
	std::atomic<int> gone{0};
	FakeWindow::gone = &gone;
	TestApp* app = new TestApp;
	FakeWindow* first = new FakeWindow(app, true);
	FakeWindow* second = new FakeWindow(app, false);
	first->Run();
	second->Run();
	EXPECT_EQ(app->CountWindows(), 2);
	EXPECT_EQ(app->WindowAt(0), reinterpret_cast<BWindow*>(first));
	EXPECT_EQ(app->WindowAt(2), nullptr);

	std::thread driver([&] {
		be_app_messenger.SendMessage(B_QUIT_REQUESTED);
		// The first window agrees and closes; the second refuses, so the application runs on.
		wait_until([&] { return second->asked.load() == 1; });
		EXPECT_TRUE(second->askedOnAppThread);
		snooze(10000);
		EXPECT_EQ(gone.load(), 1);
		EXPECT_EQ(app->CountWindows(), 1);
		second->Lock();
		// A plain bool that the quit question reads on another thread, hence the window's lock
		// around the change.
		second->agree = true;
		second->Unlock();
		be_app_messenger.SendMessage(B_QUIT_REQUESTED);
	});
	app->Run();
	driver.join();
	// Both windows are gone, their slow destructors included, by the time Run returns.
	EXPECT_EQ(gone.load(), 2);
	EXPECT_EQ(app->CountWindows(), 0);
	EXPECT_EQ(app->asked.load(), 2);
	delete app;
}

TEST(Application, WindowsThatAreGoneOrQuittingAreSkipped)
{
	std::atomic<int> gone{0};
	FakeWindow::gone = &gone;
	TestApp* app = new TestApp;
	FakeWindow* closed = new FakeWindow(app, true);
	FakeWindow* quitting = new FakeWindow(app, true);
	FakeWindow* open = new FakeWindow(app, true);
	closed->Run();
	quitting->Run();
	open->Run();
	closed->Lock();
	closed->Quit();
	// Quit from another thread returns after the destructor has finished, slow teardown included,
	// so the count needs no wait.
	EXPECT_EQ(gone.load(), 1);

	BMessenger(quitting).SendMessage('hold');
	ASSERT_TRUE(wait_until([&] { return quitting->holding.load(); }));
	std::thread driver([&] {
		be_app_messenger.SendMessage(B_QUIT_REQUESTED);
		snooze(20000);
		quitting->release = true;
	});
	app->Run();
	driver.join();
	EXPECT_EQ(gone.load(), 3);
	delete app;
}

TEST(Application, QuitWithoutAskingClosesTheWindowsToo)
{
	std::atomic<int> gone{0};
	FakeWindow::gone = &gone;
	TestApp* app = new TestApp;
	FakeWindow* refuses = new FakeWindow(app, false);
	// Has no thread that could end it, yet must be counted in gone as well.
	FakeWindow* hidden = new FakeWindow(app, false); // never runs
	refuses->Run();
	std::thread driver([&] {
		be_app->Lock();
		be_app->Quit();
		be_app->Unlock();
	});
	app->Run();
	driver.join();
	EXPECT_EQ(gone.load(), 2);
	EXPECT_EQ(app->asked.load(), 0);
	(void)hidden;
	delete app;
}
