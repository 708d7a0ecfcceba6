// The inspection files of windows (TESSOLT_INSPECT), read from the composition window.

#include "FilelistView.h"
#include "TestHome.h"
#include "WindowTestAccess.h"

#include <HeadlessTest.h>
#include <Inspection.h>

#include <Entry.h>
#include <InterfaceDefs.h>
#include <TextControl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

// The folder is named before any window draws: the platform reads the variable once.
const std::string kFolder = [] {
	// mkdtemp writes the folder's final name over the X's, so the pattern must be a writable array
	// and not a literal.
	char pattern[] = "/tmp/tessolt-inspect-XXXXXX";
	std::string folder = mkdtemp(pattern);
	setenv("TESSOLT_INSPECT", folder.c_str(), 1);
	return folder;
}();

// The object below is built after kFolder in the same file and therefore destroyed before it, so
// the path is still valid when the folder is removed. The error code keeps a failed removal from
// throwing out of the destructor.
struct RemoveFolder {
	~RemoveFolder()
	{
		std::error_code ignored;
		std::filesystem::remove_all(kFolder, ignored);
	}
} sRemoveFolder;

// Builds names such as 4711-Tessolt.txt for process 4711. The title must be given as it appears in
// the file name, so a window called "a/b" is looked up as "a_b".
std::string FileOf(const std::string& title)
{
	return kFolder + "/" + std::to_string(getpid()) + "-" + title + ".txt";
}

// ASSERT macros cannot be used in a function that returns a value, so a failed read marks the test
// as failed and the caller runs on.
Inspection Read(const std::string& title)
{
	Inspection window;
	EXPECT_TRUE(Inspection::Read(FileOf(title), &window)) << FileOf(title);
	return window;
}

entry_ref RefFor(const std::string& path)
{
	entry_ref ref;
	EXPECT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK) << path;
	return ref;
}

// Reads the files of this process only, as the folder's file names carry the process id.
std::vector<Inspection> Popups()
{
	std::vector<Inspection> popups;
	for (const Inspection& window : Inspection::ReadAll(kFolder, getpid())) {
		if (window.kind == "popup")
			popups.push_back(window);
	}
	return popups;
}

// Looks every 10 ms for about 5 seconds at most. The number must match exactly, so 0 waits until
// the last popup's file is gone.
bool WaitForPopups(size_t count)
{
	for (int i = 0; i < 500; i++) {
		if (Popups().size() == count)
			return true;
		usleep(10000);
	}
	return false;
}

// Gives each test a composition window and two people to choose from, Ann in the group Friends and
// Bob in none. Their files are written before the window is created.
class InspectorTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		std::filesystem::create_directories(home / "people");
		std::string ann = home.MakeFile("people/Ann");
		// The lengths count the closing zero byte, which is stored with the value: 15 characters
		// and the zero make 16, and "Friends" takes 8.
		ASSERT_TRUE(TestHome::SetAttribute(ann, "META:email", std::string("ann@example.org", 16)));
		ASSERT_TRUE(TestHome::SetAttribute(ann, "META:group", std::string("Friends", 8)));
		std::string bob = home.MakeFile("people/Bob");
		ASSERT_TRUE(TestHome::SetAttribute(bob, "META:email", std::string("bob@example.org", 16)));
		window = new CTessoltWindow();
		id = ShowAndWait(window);
		ASSERT_GE(id, 0);
	}
	void TearDown() override
	{
		// SetUp may stop at a failed assertion before there is a window.
		if (window != nullptr)
			QuitWindow(window);
	}

	TestHome home;
	CTessoltWindow* window = nullptr;
	int32 id = -1;
};

} // namespace

TEST_F(InspectorTest, TheFileDescribesEveryViewAndWhatItShows)
{
	std::string first = home.MakeFile("files/first one.txt");
	// The letter outside ASCII, the tabs and the backslash must come back from the inspection file
	// just as they went in.
	std::string second = home.MakeFile("files/zweite\xc3\xa4\tdatei");
	entry_ref a = RefFor(first), b = RefFor(second);
	window->AddRef(&a);
	window->AddRef(&b);
	ASSERT_EQ(RunOnWindow(window, [&] {
		TessoltWindowTestAccess::Email(window)->SetText("ann@example.org");
		TessoltWindowTestAccess::Subject(window)->SetText("two\ttabs\\ and more");
	}), B_OK);
	// The window works on its own thread, so the file is read only after the window has caught up
	// with the changes.
	ASSERT_EQ(SyncWindow(window), B_OK);

	Inspection w = Read("Tessolt");
	EXPECT_EQ(w.title, "Tessolt");
	EXPECT_EQ(w.kind, "normal");
	EXPECT_EQ(w.frame.left, 200);
	EXPECT_EQ(w.frame.top, 100);
	EXPECT_EQ(w.frame.right, 480);
	EXPECT_EQ(w.frame.bottom, 300);

	ASSERT_FALSE(w.views.empty());
	EXPECT_EQ(w.views[0].className, "CPanelView");
	EXPECT_EQ(w.views[0].name, "back");
	EXPECT_EQ(w.views[0].depth, 0);
	// A view's frame is counted from its parent: the window runs from 200 to 480, which makes the
	// panel's right edge 280.
	EXPECT_EQ(w.views[0].frame.right, 280);

	const Inspection::View* field = w.FindClass("BMenuField");
	ASSERT_NE(field, nullptr);
	EXPECT_EQ(field->depth, 1);
	EXPECT_EQ(field->Get("menulabel"), "To:");
	// The menu is listed flat, in order, and depth tells the nesting: Ann at depth 2 belongs to
	// Friends, and Bob at depth 1 stands beside it.
	ASSERT_EQ(field->items.size(), 4u);
	EXPECT_EQ(field->items[0].kind, "submenu");
	EXPECT_EQ(field->items[0].label, "Friends");
	EXPECT_EQ(field->items[1].depth, 2);
	EXPECT_EQ(field->items[1].label, "Ann");
	EXPECT_EQ(field->items[2].kind, "separator");
	EXPECT_EQ(field->items[3].depth, 1);
	EXPECT_EQ(field->items[3].kind, "item");
	EXPECT_EQ(field->items[3].label, "Bob");
	// The menu is closed, so its items are described but only the label counts as drawn.
	EXPECT_EQ(field->Drawn(), std::vector<std::string>{"To:"});

	const Inspection::View* email = w.Find("email");
	ASSERT_NE(email, nullptr);
	EXPECT_EQ(email->className, "BTextControl");
	EXPECT_EQ(email->Get("text"), "ann@example.org");
	EXPECT_EQ(email->frame.left, 48);
	EXPECT_EQ(email->frame.top, 8);
	EXPECT_EQ(email->Drawn(), std::vector<std::string>{"ann@example.org"});
	const Inspection::View* subject = w.Find("subjectl");
	ASSERT_NE(subject, nullptr);
	EXPECT_EQ(subject->Get("text"), "two\ttabs\\ and more");

	const Inspection::View* zipped = w.Find("zipped");
	ASSERT_NE(zipped, nullptr);
	EXPECT_EQ(zipped->className, "BCheckBox");
	EXPECT_EQ(zipped->Get("label"), "Put in zip archive");
	EXPECT_EQ(zipped->Get("value"), "1");
	const Inspection::View* send = w.Find("sendb");
	ASSERT_NE(send, nullptr);
	EXPECT_EQ(send->className, "BButton");
	EXPECT_EQ(send->Get("label"), "Send");
	const Inspection::View* label = w.Find("text");
	ASSERT_NE(label, nullptr);
	EXPECT_EQ(label->className, "BStringView");
	EXPECT_EQ(label->Get("text"), "Subject:");

	const Inspection::View* scroll = w.Find("scroll");
	const Inspection::View* list = w.Find("list");
	ASSERT_NE(scroll, nullptr);
	ASSERT_NE(list, nullptr);
	EXPECT_EQ(scroll->depth, 1);
	EXPECT_EQ(list->depth, 2);
	EXPECT_EQ(list->className, "CFilelistView");
	EXPECT_EQ(list->Get("rows"), "2");
	// No row is selected yet, which is written as -1.
	EXPECT_EQ(list->Get("selected"), "-1");
	EXPECT_EQ(list->Drawn(), (std::vector<std::string>{first, second}));
	// Each row's text at its pen: 24 in from the row's left, 4 up from its bottom.
	ASSERT_EQ(list->drawn.size(), 2u);
	EXPECT_EQ(list->drawn[0].x, list->inWindow.left + 24);
	// The first row is 17 high and runs from 0 to 16, so 4 up from its bottom is 12. The second
	// starts at 17, which puts its pen at 29.
	EXPECT_EQ(list->drawn[0].y, list->inWindow.top + 12);
	EXPECT_EQ(list->drawn[1].y, list->inWindow.top + 17 + 12);
}

TEST_F(InspectorTest, WhatIsDrawnFollowsTheScreen)
{
	std::vector<std::string> paths;
	for (const char* name : {"a", "b", "c"}) {
		paths.push_back(home.MakeFile(name));
		entry_ref ref = RefFor(paths.back());
		window->AddRef(&ref);
	}
	ASSERT_EQ(SyncWindow(window), B_OK);
	const Inspection::View* list = nullptr;
	Inspection w = Read("Tessolt");
	list = w.Find("list");
	ASSERT_NE(list, nullptr);
	EXPECT_EQ(list->Drawn(), paths);

	// A click on the middle row selects it; Delete takes it away, and its text with it.
	Display()->Click(id, BPoint(list->inWindow.left + 40, list->inWindow.top + 17 + 8));
	// The click fell 17 + 8 = 25 below the list's top, inside row 1, which covers 17 to 33.
	ASSERT_EQ(SyncWindow(window), B_OK);
	// Reading again replaces the views in w, so the list pointer found earlier must not be used
	// from here on; the checks below look the view up anew.
	w = Read("Tessolt");
	EXPECT_EQ(w.focus, "list");
	EXPECT_EQ(w.Find("list")->Get("selected"), "1");
	EXPECT_TRUE(w.Find("list")->Has("focus"));
	Display()->PressKey(id, "\x7f", 0, 0);
	ASSERT_EQ(SyncWindow(window), B_OK);
	w = Read("Tessolt");
	EXPECT_EQ(w.Find("list")->Get("rows"), "2");
	EXPECT_EQ(w.Find("list")->Drawn(), (std::vector<std::string>{paths[0], paths[2]}));

	// Typed text shows as it is typed, and an emptied field shows none.
	const Inspection::View* email = w.Find("email");
	Display()->Click(id, BPoint(email->inWindow.CenterX(), email->inWindow.CenterY()));
	Display()->TypeText(id, "x@y");
	ASSERT_EQ(SyncWindow(window), B_OK);
	w = Read("Tessolt");
	EXPECT_EQ(w.focus, "email");
	EXPECT_EQ(w.Find("email")->Get("text"), "x@y");
	EXPECT_EQ(w.Find("email")->Drawn(), std::vector<std::string>{"x@y"});
	ASSERT_EQ(RunOnWindow(window, [&] { TessoltWindowTestAccess::Email(window)->SetText(""); }), B_OK);
	w = Read("Tessolt");
	EXPECT_EQ(w.Find("email")->Get("text"), "");
	EXPECT_TRUE(w.Find("email")->Drawn().empty());
}

TEST_F(InspectorTest, PopupsHaveFilesOfTheirOwnWhileTheyAreOpen)
{
	Inspection w = Read("Tessolt");
	const Inspection::View* field = w.FindClass("BMenuField");
	ASSERT_NE(field, nullptr);
	Display()->Click(id, BPoint(field->inWindow.CenterX(), field->inWindow.CenterY()));
	ASSERT_TRUE(WaitForPopups(1));
	Inspection popup;
	// The popup's file can be there before its items are drawn, so this waits up to about 5
	// seconds for both texts. The separator draws none, and Ann stays hidden in her closed
	// submenu.
	for (int i = 0; i < 500; i++) {
		popup = Popups().at(0);
		if (!popup.views.empty() && popup.views[0].drawn.size() == 2)
			break;
		usleep(10000);
	}
	ASSERT_FALSE(popup.views.empty());
	EXPECT_EQ(popup.views[0].Drawn(), (std::vector<std::string>{"Friends", "Bob"}));

	// Choosing Bob, at his drawn place on the screen, fills the address.
	const Inspection::Text& bob = popup.views[0].drawn[1];
	// A click needs the id of the popup's surface, so it is looked up among the surfaces on the
	// display.
	int32 popupId = -1;
	for (const HeadlessSurfaceInfo& info : Display()->Surfaces()) {
		if (info.kind == SURFACE_POPUP)
			popupId = info.id;
	}
	ASSERT_GE(popupId, 0);
	// The drawn position is the pen on the baseline, so 2 right and 3 up lands on the letters.
	EXPECT_EQ(Display()->Click(popupId, BPoint(bob.x + 2, bob.y - 3)), B_OK);
	EXPECT_TRUE(WaitForPopups(0));
	ASSERT_EQ(SyncWindow(window), B_OK);
	EXPECT_EQ(Read("Tessolt").Find("email")->Get("text"), "bob@example.org");
}

TEST(InspectorFiles, NamedAfterTheTitleAndRemovedWithTheWindow)
{
	BWindow* window = new BWindow(BRect(10, 10, 60, 40), "a/b", B_TITLED_WINDOW, 0);
	ASSERT_GE(ShowAndWait(window), 0);
	// The slash cannot stand in a file name and becomes an underscore, while the title inside the
	// file keeps it.
	std::string path = FileOf("a_b");
	Inspection w;
	ASSERT_TRUE(Inspection::Read(path, &w));
	EXPECT_EQ(w.title, "a/b");
	EXPECT_TRUE(w.views.empty());
	// No partly written file is ever left beside it.
	for (const auto& entry : std::filesystem::directory_iterator(kFolder))
		EXPECT_EQ(entry.path().extension(), ".txt") << entry.path();

	// The id must be taken while the window still exists; the file is looked for only once the
	// display has dropped that surface.
	int32 id = SurfaceIdOf(window);
	QuitWindow(window);
	ASSERT_EQ(Display()->WaitForRemoval(id, kWait), B_OK);
	EXPECT_FALSE(std::filesystem::exists(path));
}

#include "MailSettingsWindow.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

// The password field of the mail settings shows bullets, and its inspection file tells that
// much only: the password is neither written nor drawn there.
TEST(InspectorFiles, APasswordIsNeitherWrittenNorDrawnThere)
{
	TestHome home;
	// The settings are written before the window is created, so they are there for it to load.
	std::string settings = home.MakeFile(".config/tessolt/mail.conf",
		"address = jane@example.org\nserver = smtp.example.org\npassword = hunter2 secret\n");
	chmod(settings.c_str(), 0600);
	CMailSettingsWindow* window = new CMailSettingsWindow();
	ASSERT_GE(ShowAndWait(window), 0);
	ASSERT_EQ(SyncWindow(window), B_OK);

	Inspection w = Read("Mail settings");
	const Inspection::View* password = w.Find("password");
	ASSERT_NE(password, nullptr);
	EXPECT_EQ(password->Get("typing"), "hidden");
	EXPECT_FALSE(password->Has("text"));
	// The field must draw something, or the loop below would pass without checking anything.
	ASSERT_FALSE(password->drawn.empty());
	for (const Inspection::Text& text : password->drawn)
		EXPECT_EQ(text.text.find("hunter2"), std::string::npos) << text.text;
	// The raw file is searched as well, so the password would also be found in a part that the
	// parsed views do not show.
	std::ifstream file(FileOf("Mail settings"));
	std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	EXPECT_EQ(all.find("hunter2"), std::string::npos);
	// An ordinary field of the same window does show its text, so the settings really reached the
	// window.
	EXPECT_EQ(w.Find("address")->Get("text"), "jane@example.org");
	QuitWindow(window);
}

} // namespace
