#include "FilelistItem.h"
#include "FilelistView.h"
#include "TestHome.h"
#include "WindowTestAccess.h"

#include <AppDefs.h>
#include <Entry.h>
#include <Message.h>
#include <TextControl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

namespace {

entry_ref RefFor(const std::string& path)
{
	entry_ref ref;
	EXPECT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK) << path;
	return ref;
}

std::vector<std::string> Rows(CTessoltWindow* window)
{
	std::vector<std::string> names;
	CFilelistView* list = TessoltWindowTestAccess::FileList(window);
	for (int32 i = 0; i < list->CountItems(); i++)
		names.push_back(static_cast<CFilelistItem*>(list->ItemAt(i))->Ref()->name);
	return names;
}

BMessage Drop(const std::vector<entry_ref>& refs)
{
	BMessage drop(B_SIMPLE_DATA);
	for (const entry_ref& ref : refs)
		drop.AddRef("refs", &ref);
	return drop;
}

} // namespace

TEST(WindowMessages, DropsJoinTheListOnceEachInOrder)
{
	TestHome home;
	entry_ref a = RefFor(home.MakeFile("a"));
	entry_ref b = RefFor(home.MakeFile("b"));
	entry_ref c = RefFor(home.MakeFile("c"));
	std::filesystem::create_directory(home / "folder");
	entry_ref folder = RefFor(home / "folder");
	entry_ref gone = RefFor(home.MakeFile("gone"));
	std::filesystem::remove(home / "gone");

	struct Step {
		std::vector<entry_ref> drop;
		std::vector<std::string> rows;
	} steps[] = {
		{{a}, {"a"}},
		{{a}, {"a"}},
		{{b, a, c}, {"a", "b", "c"}},
		{{gone}, {"a", "b", "c"}},
		{{folder, folder}, {"a", "b", "c", "folder"}},
		{{}, {"a", "b", "c", "folder"}},
	};
	CTessoltWindow* window = new CTessoltWindow();
	window->Lock();
	for (Step& step : steps) {
		BMessage drop = Drop(step.drop);
		window->MessageReceived(&drop);
		EXPECT_EQ(Rows(window), step.rows);
	}
	window->Quit();
}

TEST(WindowMessages, PickingAPersonReplacesTheAddressOnly)
{
	TestHome home;
	CTessoltWindow* window = new CTessoltWindow();
	window->Lock();
	BTextControl* email = TessoltWindowTestAccess::Email(window);
	BTextControl* subject = TessoltWindowTestAccess::Subject(window);
	email->SetText("typed@before.org");
	subject->SetText("Holiday");

	BMessage pick(MSG_PERSON);
	pick.AddString("email", "ann@example.org");
	window->MessageReceived(&pick);
	EXPECT_STREQ(email->Text(), "ann@example.org");
	EXPECT_STREQ(subject->Text(), "Holiday");

	BMessage empty(MSG_PERSON);
	window->MessageReceived(&empty);
	EXPECT_STREQ(email->Text(), "ann@example.org");

	for (uint32 code : {uint32(MSG_EMAIL), uint32(MSG_SUBJECT)}) {
		BMessage message(code);
		window->MessageReceived(&message);
		EXPECT_STREQ(email->Text(), "ann@example.org");
		EXPECT_STREQ(subject->Text(), "Holiday");
	}
	window->Quit();
}

TEST(WindowMessages, AddRefFromOtherThreadsNeverListsAFileTwice)
{
	TestHome home;
	setenv("TESSOLT_DISPLAY", "headless", 1);
	std::vector<entry_ref> refs;
	for (int i = 0; i < 40; i++)
		refs.push_back(RefFor(home.MakeFile("f" + std::to_string(i))));

	CTessoltWindow* window = new CTessoltWindow();
	window->Show();
	BMessenger messenger(window);
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&, t] {
			for (int round = 0; round < 250; round++) {
				entry_ref& ref = refs[(round * 7 + t) % refs.size()];
				if (t % 2 == 0) {
					window->AddRef(&ref);
				} else {
					BMessage drop = Drop({ref, refs[(round + 1) % refs.size()]});
					messenger.SendMessage(&drop);
				}
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();

	window->Lock();
	// Let the queued drops be handled first.
	window->Unlock();
	for (int i = 0; i < 200; i++) {
		window->Lock();
		bool idle = window->CountQueuedMessages() == 0;
		window->Unlock();
		if (idle)
			break;
		snooze(10000);
	}
	window->Lock();
	std::vector<std::string> rows = Rows(window);
	std::set<std::string> unique(rows.begin(), rows.end());
	EXPECT_EQ(unique.size(), rows.size());
	EXPECT_EQ(rows.size(), refs.size());
	window->Quit();
}
