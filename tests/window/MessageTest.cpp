/*
 * Checks how the window's file list and text fields follow what it is given: drops, direct AddRef
 * calls, the Delete key and a picked person. Paths become entry_refs through RefFor, Drop packs
 * them into a message, and Rows reads the list back as leaf names in row order. The small cases
 * call MessageReceived under the window's lock and compare at once. The threaded and the large
 * case send to a running window, so they must wait for its queue before comparing. The list is
 * read with the lock held or on the window's thread.
 */
#include "FilelistItem.h"
#include "FilelistView.h"
#include "HeadlessTest.h"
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

// A reference holds the folder and the leaf name, so it outlives its file: a test that wants a
// missing file makes the reference first and removes the file afterwards. On failure the test is
// marked failed and an unset reference is returned.
entry_ref RefFor(const std::string& path)
{
	entry_ref ref;
	EXPECT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK) << path;
	return ref;
}

// The caller holds the window's lock or runs on its thread, since the row count and the rows are
// read in separate calls.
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

	// The steps share one window, so each starts from the rows of the one before: with "a" listed,
	// dropping b, a, c appends b and c and leaves a where it was.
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

	// Without an "email" string there is nothing to put in, so the address picked before must
	// stay.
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
		// `t` is captured by value because the loop changes it while the threads run. The rest is
		// captured by reference, which holds since the threads are joined before any of it goes
		// out of scope.
		threads.emplace_back([&, t] {
			for (int round = 0; round < 250; round++) {
				// 7 and 40 share no factor, so 40 rounds in a row reach all 40 files: round 6 of
				// thread 1 gives 43 % 40, file 3. The threads run one file apart and keep meeting
				// on the same ones.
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
	// Gives the window up to 200 times 10 ms to empty its queue. The count is read under the lock,
	// which the window holds while it handles a message, so a zero also means that no drop is half
	// done.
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

// Each step adds a file by a path (through AddRef, as a drop does) or deletes the row at an index
// with the Delete key; the rows after each step are given.
TEST(WindowMessages, ListedFilesAreFoundByTheirReferencesAtAnyStep)
{
	TestHome home;
	home.MakeFile("dir/a");
	home.MakeFile("dir/b");
	// A reference keeps the real folder and the leaf name, so via/a equals dir/a, while link and
	// hard differ from it by name although they lead to the same content.
	std::filesystem::create_directory_symlink(home / "dir", home / "via");
	std::filesystem::create_symlink(home / "dir/a", home / "dir/link");
	std::filesystem::create_hard_link(home / "dir/a", home / "dir/hard");

	struct Step {
		const char* add; // a path below the home folder, or NULL to delete row `remove`
		int32 remove;
		std::vector<std::string> rows;
	} steps[] = {
		{"dir/a", 0, {"a"}},
		{"dir/a", 0, {"a"}},          // the same reference twice
		{"dir/./a", 0, {"a"}},        // another spelling of the path
		{"via/a", 0, {"a"}},          // through a linked folder: the same folder and name
		{"dir/link", 0, {"a", "link"}}, // a link is an entry of its own
		{"dir/hard", 0, {"a", "link", "hard"}},
		{"dir/b", 0, {"a", "link", "hard", "b"}},
		{NULL, 0, {"link", "hard", "b"}},
		{"dir/a", 0, {"link", "hard", "b", "a"}}, // removed, then added again at the end
		{"dir/b", 0, {"link", "hard", "b", "a"}},
		{NULL, 2, {"link", "hard", "a"}},
		{"via/b", 0, {"link", "hard", "a", "b"}},
	};
	CTessoltWindow* window = new CTessoltWindow();
	window->Lock();
	CFilelistView* list = TessoltWindowTestAccess::FileList(window);
	for (const Step& step : steps) {
		if (step.add != NULL) {
			entry_ref ref = RefFor(home / step.add);
			window->AddRef(&ref);
		} else {
			list->Select(step.remove);
			const char del[] = {B_DELETE, 0};
			list->KeyDown(del, 1);
		}
		EXPECT_EQ(Rows(window), step.rows) << (step.add != NULL ? step.add : "delete");
	}
	window->Quit();
}

TEST(WindowMessages, ALargeDropIsTakenInOrderWhileTheWindowAnswers)
{
	TestHome home;
	// Several batches' worth, some given twice and one gone.
	const int count = 7000;
	std::vector<entry_ref> refs;
	for (int i = 0; i < count; i++)
		refs.push_back(RefFor(home.MakeFile("files/f" + std::to_string(i))));
	entry_ref gone = RefFor(home.MakeFile("files/gone"));
	std::filesystem::remove(home / "files/gone");
	std::vector<entry_ref> dropped = refs;
	// The first insertion shifts what follows by one, so the missing file ends up just before
	// f4999. With the repeat at the end the drop has 7,003 entries, of which 7,000 may become
	// rows.
	dropped.insert(dropped.begin() + 3000, refs[10]);
	dropped.insert(dropped.begin() + 5000, gone);
	dropped.push_back(refs[count - 1]);

	CTessoltWindow* window = new CTessoltWindow();
	ASSERT_GE(ShowAndWait(window), 0);
	BMessage drop = Drop(dropped);
	// Queued right behind the drop while the window is held: the window handles it, and draws,
	// before the drop is all in.
	int32 rowsMeanwhile = -1;
	ASSERT_TRUE(window->Lock());
	BMessenger(window).SendMessage(&drop);
	// Needs its own thread: RunOnWindow waits for the window, and the window cannot answer while
	// this thread holds its lock.
	std::thread probe([&] {
		RunOnWindow(window, [&] { rowsMeanwhile = TessoltWindowTestAccess::FileList(window)->CountItems(); });
	});
	// Two messages are the drop and the probe behind it. Unlocking earlier could let the whole
	// drop go in before the probe is queued, and the count would then show nothing.
	while (window->CountQueuedMessages() < 2)
		snooze(1000);
	window->Unlock();
	probe.join();
	EXPECT_GT(rowsMeanwhile, 0);
	EXPECT_LT(rowsMeanwhile, count);
	// A second drop waits for the first one.
	BMessage more = Drop({refs[0], RefFor(home.MakeFile("files/last"))});
	BMessenger(window).SendMessage(&more);
	ASSERT_EQ(SyncWindow(window), B_OK);

	std::vector<std::string> expected;
	for (int i = 0; i < count; i++)
		expected.push_back("f" + std::to_string(i));
	expected.push_back("last");
	std::vector<std::string> rows;
	RunOnWindow(window, [&] { rows = Rows(window); });
	EXPECT_EQ(rows, expected);
	QuitWindow(window);
}
