// Files dropped on the window while one of its alerts is up wait in the window's queue and join
// the list once the alert has gone, as every other drop does; clicks made meanwhile are dropped.

#include "FilelistItem.h"
#include "FilelistView.h"
#include "HeadlessTest.h"
#include "TestHome.h"
#include "WindowTestAccess.h"

#include <Alert.h>
#include <AppDefs.h>
#include <Entry.h>
#include <Message.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

bool Eventually(const std::function<bool()>& condition)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (!condition()) {
		if (std::chrono::steady_clock::now() >= deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return true;
}

} // namespace

TEST(WindowMessages, ADropDuringAnAlertJoinsTheListOnceItCloses)
{
	TestHome home;
	std::atomic<int32> alert{-1};
	BAlert::SetObserver([&](BAlert* shown) { alert = Display()->SurfaceId(shown->Surface()); });
	CTessoltWindow* window = new CTessoltWindow();
	int32 id = ShowAndWait(window);
	ASSERT_GE(id, 0);

	// Send with no address: an alert holds the window's thread.
	BMessenger(window).SendMessage(MSG_SEND);
	ASSERT_TRUE(Eventually([&] { return alert.load() >= 0; }));
	BMessage drop(B_SIMPLE_DATA);
	for (const char* name : {"a", "b"}) {
		entry_ref ref;
		ASSERT_EQ(get_ref_for_path(home.MakeFile(name).c_str(), &ref), B_OK);
		drop.AddRef("refs", &ref);
	}
	EXPECT_EQ(Display()->Drop(id, BPoint(100, 100), drop), B_OK);
	EXPECT_EQ(Display()->Click(id, BPoint(100, 100)), B_NOT_ALLOWED);

	Display()->PressKey(alert, "\n");
	ASSERT_EQ(SyncWindow(window), B_OK);
	std::vector<std::string> rows;
	ASSERT_EQ(RunOnWindow(window, [&] {
		CFilelistView* list = TessoltWindowTestAccess::FileList(window);
		for (int32 i = 0; i < list->CountItems(); i++)
			rows.push_back(static_cast<CFilelistItem*>(list->ItemAt(i))->Ref()->name);
	}), B_OK);
	EXPECT_EQ(rows, (std::vector<std::string>{"a", "b"}));
	BAlert::SetObserver(nullptr);
	QuitWindow(window);
}
