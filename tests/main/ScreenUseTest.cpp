// The built Tessolt on a private X server, used as a person would: files dropped by a drag
// source that speaks XDND, clicks and typing by xdotool. Its state is read back from its
// inspection file (TESSOLT_INSPECT) and the screen is saved at each step.

#include <Inspection.h>
#include <ProgramScreen.h>
#include <SpawnedProcess.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Works the built program with real pointer and key events and checks the outcome in the
// inspection files it writes. Start launches it and waits for its main window; WaitFor then reads
// that window's file into window again and again until a condition holds, and Click and ClickView
// turn positions from that reading into screen positions for xdotool. So Start comes before any
// click, and an action is followed by a wait before its result is read. A view found in window
// belongs to that one reading, so the tests look it up again after a wait.
const int kWait = 15000;

std::string OutputPath(const std::string& name)
{
	return ProgramScreen::OutputFolder("screen") + "/" + name + ".png";
}

// The cast cuts the fraction off, so 60.5 becomes "60"; xdotool gets whole pixels.
std::string Number(float value)
{
	return std::to_string((int)value);
}

// The screen is a base class and app a member, so at the end the process object is destroyed
// before the X server it was using.
class ScreenUse : public ::testing::Test, protected ProgramScreen {
protected:
	void SetUp() override
	{
		// A fatal failure in SetUp keeps the test body from running, so no test goes on without a
		// screen.
		ASSERT_TRUE(x.IsRunning()) << x.Error();
		inspect = home / "inspect";
		std::filesystem::create_directories(inspect);
	}

	void TearDown() override
	{
		// app is still null when a test fails before Start; the program's own words are printed
		// only to help with a failure.
		if (app != nullptr && HasFailure())
			fprintf(stderr, "Tessolt said: %s%s\n", app->Output().c_str(), app->Errors().c_str());
	}

	// Hides the base's function of the same name, so the program, the helper and xdotool run with
	// these additions alike.
	std::vector<std::string> Environment() const
	{
		std::vector<std::string> env = ProgramScreen::Environment();
		env.push_back("GDK_SCALE=1");
		env.push_back("XMODIFIERS");
		env.push_back("SDL_IM_MODULE");
		return env;
	}

	int Run(std::vector<std::string> argv, std::string* output = nullptr)
	{
		std::string text, errors;
		int status = SpawnedProcess::Run(argv, Environment(), &text, kWait, &errors);
		// A bad exit status marks the test as failed but does not stop it; the caller still gets
		// the output.
		EXPECT_EQ(status, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": " << text << errors;
		if (output != nullptr)
			*output = text;
		return status;
	}

	void Xdotool(const std::vector<std::string>& args)
	{
		std::vector<std::string> argv = {"xdotool"};
		argv.insert(argv.end(), args.begin(), args.end());
		Run(argv);
	}

	void Helper(const std::vector<std::string>& args)
	{
		Run(HelperCommand(args));
	}

	void Screenshot(const std::string& name) { Helper({"screenshot", OutputPath(name)}); }

	void Start()
	{
		std::vector<std::string> env = Environment();
		env.push_back("TESSOLT_INSPECT=" + inspect);
		app = std::make_unique<SpawnedProcess>(std::vector<std::string>{Binary("Tessolt")}, env);
		ASSERT_TRUE(app->Started());
		// The process being started is not enough: the window is ready once its file shows the
		// view "list", and window then holds a first reading to click by.
		ASSERT_TRUE(WaitFor([](const Inspection& w) { return w.Find("list") != nullptr; }))
			<< "no inspection file " << MainFile();
	}

	// The name contains the process id, so app must be set before this is called.
	std::string MainFile() const { return inspect + "/" + std::to_string(app->Pid()) + "-Tessolt.txt"; }

	// Polls the window's file until done holds (a bounded wait); window keeps the last reading.
	bool WaitFor(const std::function<bool(const Inspection&)>& done)
	{
		auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
		do {
			// done is asked only after a successful read, and the loop body runs at least once,
			// even if the deadline were already past.
			if (Inspection::Read(MainFile(), &window) && done(window))
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		} while (std::chrono::steady_clock::now() < deadline);
		return false;
	}

	// Waits for a popup to be there or, with open false, to be gone. A popup counts only once its
	// first view has drawn some text, so a caller that got one may use views[0].drawn[0].
	bool WaitForPopup(bool open, Inspection* popup = nullptr)
	{
		auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
		do {
			bool found = false;
			for (const Inspection& w : Inspection::ReadAll(inspect, app->Pid())) {
				if (w.kind == "popup" && !w.views.empty() && !w.views[0].drawn.empty()) {
					found = true;
					if (popup != nullptr)
						*popup = w;
				}
			}
			if (found == open)
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		} while (std::chrono::steady_clock::now() < deadline);
		return false;
	}

	// A click at a point of the window (window coordinates).
	void Click(float x, float y)
	{
		// The frame is in screen coordinates, so a window at left 200 clicked at x 60 gives 260.
		Xdotool({"mousemove", Number(window.frame.left + x), Number(window.frame.top + y), "click", "1"});
	}

	void ClickView(const std::string& name)
	{
		const Inspection::View* view = window.Find(name);
		// An unknown name fails here and returns before the null pointer is used for a click.
		ASSERT_NE(view, nullptr) << name;
		Click(view->inWindow.CenterX(), view->inWindow.CenterY());
	}

	void Close()
	{
		Helper({"close", "Tessolt"});
		EXPECT_EQ(app->Wait(kWait), 0);
	}

	std::string inspect;
	std::unique_ptr<SpawnedProcess> app;
	Inspection window;
};

} // namespace

TEST_F(ScreenUse, DroppedFilesJoinInOrderAndDeleteRemovesTheClickedRow)
{
	// One plain name, one with a blank and one with letters beyond ASCII, since dropped files
	// travel as URIs in which the latter two are escaped.
	std::vector<std::string> files = {home.MakeFile("files/plain.txt", "one"),
		home.MakeFile("files/with blank.txt", "two"), home.MakeFile("files/na\xc3\xafve \xc3\xbcml\xc3\xa4ut.txt", "three")};
	Start();
	const Inspection::View* list = window.Find("list");
	ASSERT_NE(list, nullptr);
	EXPECT_EQ(list->Get("rows"), "0");
	// Kept as numbers, because the next WaitFor replaces window and with it the view that list
	// points to.
	float listX = list->inWindow.left, listY = list->inWindow.top;

	std::string output;
	Xdotool({"mousemove", Number(window.frame.left + listX + 50), Number(window.frame.top + listY + 30)});
	Run({"/usr/bin/python3", Source("tests/support/xdnd_drop.py"), "Tessolt", files[0], files[1], files[2]}, &output);
	EXPECT_EQ(output, "finished accepted\n");
	// Waits for the drawn rows, not just the count, so that the screenshot below shows them.
	ASSERT_TRUE(WaitFor([](const Inspection& w) { return w.Find("list")->drawn.size() == 3; }))
		<< "rows: " << window.Find("list")->Get("rows");
	EXPECT_EQ(window.Find("list")->Get("rows"), "3");
	EXPECT_EQ(window.Find("list")->Drawn(), files);
	Screenshot("drop-three-files");

	// The same files again join nothing.
	Run({"/usr/bin/python3", Source("tests/support/xdnd_drop.py"), "Tessolt", files[2], files[0]}, &output);
	EXPECT_EQ(output, "finished accepted\n");

	// A click on the middle row selects it, and Delete takes it away.
	Click(listX + 60, listY + 17 + 8);
	// The click goes 17 down, past the first row, and 8 more into the second, whose index is 1.
	ASSERT_TRUE(WaitFor([](const Inspection& w) { return w.Find("list")->Get("selected") == "1"; }));
	// This also settles the second drop: the click brought a fresh reading, and there are still 3
	// rows.
	EXPECT_EQ(window.Find("list")->Get("rows"), "3");
	Screenshot("drop-row-selected");
	Xdotool({"key", "Delete"});
	ASSERT_TRUE(WaitFor([](const Inspection& w) { return w.Find("list")->Get("rows") == "2"; }));
	EXPECT_EQ(window.Find("list")->Drawn(), (std::vector<std::string>{files[0], files[2]}));
	// No neighbour takes over the selection, so another Delete would have no row to act on.
	EXPECT_EQ(window.Find("list")->Get("selected"), "-1");
	Screenshot("drop-row-deleted");
	Close();
}

TEST_F(ScreenUse, TypingTickingAndPickingAPerson)
{
	std::filesystem::create_directories(home / "people");
	std::string ann = home.MakeFile("people/Ann Grouped");
	// The attribute is stored with its closing zero byte: 15 characters and the zero make 16, and
	// "Friends" below makes 8 in the same way.
	ASSERT_TRUE(TestHome::SetAttribute(ann, "META:email", std::string("ann@example.org", 16)));
	ASSERT_TRUE(TestHome::SetAttribute(ann, "META:group", std::string("Friends", 8)));
	std::string bob = home.MakeFile("people/Bob Alone");
	ASSERT_TRUE(TestHome::SetAttribute(bob, "META:email", std::string("bob@example.org", 16)));
	Start();
	const Inspection::View* field = window.FindClass("BMenuField");
	ASSERT_NE(field, nullptr);
	ASSERT_EQ(field->items.size(), 4u);
	EXPECT_EQ(field->items[0].label, "Friends");
	// The menu has four items but the popup draws two texts, so Bob Alone is at index 3 here and
	// at index 1 among the drawn texts.
	EXPECT_EQ(field->items[3].label, "Bob Alone");

	ClickView("email");
	// Keys go to the view with the focus, so typing has to wait until the click has moved it.
	ASSERT_TRUE(WaitFor([](const Inspection& w) { return w.focus == "email"; }));
	Xdotool({"type", "--delay", "20", "someone@example.org"});
	ASSERT_TRUE(WaitFor([](const Inspection& w) { return w.Find("email")->Get("text") == "someone@example.org"; }))
		<< window.Find("email")->Get("text");
	ClickView("subjectl");
	ASSERT_TRUE(WaitFor([](const Inspection& w) { return w.focus == "subjectl"; }));
	Xdotool({"type", "--delay", "20", "Holiday pictures"});
	ASSERT_TRUE(WaitFor([](const Inspection& w) { return w.Find("subjectl")->Get("text") == "Holiday pictures"; }))
		<< window.Find("subjectl")->Get("text");
	EXPECT_EQ(window.Find("zipped")->Get("value"), "1");
	ClickView("zipped");
	ASSERT_TRUE(WaitFor([](const Inspection& w) { return w.Find("zipped")->Get("value") == "0"; }));
	// The tick must leave the typed text alone; both fields are read from the same reading as the
	// new value.
	EXPECT_EQ(window.Find("email")->Get("text"), "someone@example.org");
	EXPECT_EQ(window.Find("subjectl")->Get("text"), "Holiday pictures");
	Screenshot("typed-and-unticked");

	// The popup opens beside the field with the group and the ungrouped person.
	field = window.FindClass("BMenuField");
	ASSERT_NE(field, nullptr);
	Click(field->inWindow.CenterX(), field->inWindow.CenterY());
	Inspection popup;
	ASSERT_TRUE(WaitForPopup(true, &popup));
	ASSERT_EQ(popup.views[0].drawn.size(), 2u);
	EXPECT_EQ(popup.views[0].Drawn(), (std::vector<std::string>{"Friends", "Bob Alone"}));
	Screenshot("people-popup");

	const Inspection::Text& person = popup.views[0].drawn[1];
	// A text's position is where its drawing starts, so 4 to the right and 3 up lands on the
	// letters.
	Xdotool({"mousemove", Number(popup.frame.left + person.x + 4), Number(popup.frame.top + person.y - 3), "click",
		"1"});
	ASSERT_TRUE(WaitForPopup(false));
	// The picked address replaces the typed one instead of being added to it, while the subject
	// and the tick stay.
	ASSERT_TRUE(WaitFor([](const Inspection& w) { return w.Find("email")->Get("text") == "bob@example.org"; }))
		<< window.Find("email")->Get("text");
	EXPECT_EQ(window.Find("subjectl")->Get("text"), "Holiday pictures");
	EXPECT_EQ(window.Find("zipped")->Get("value"), "0");
	Screenshot("person-picked");
	Close();
}

// A popup of 150 people under a real window manager, on a screen that holds about 45 of them:
// the popup is no taller than the screen, scrolls to its end while the pointer rests on its
// bottom arrow (and with the wheel), and its last person is picked with the mouse; the address
// field keeps the focus.
TEST_F(ScreenUse, TallPopupScrollsToItsLastPersonUnderAWindowManager)
{
	std::filesystem::create_directories(home / "people");
	for (int i = 0; i < 150; i++) {
		char name[32];
		// Padding with zeros makes the names sort by number, "Person 009" before "Person 010".
		snprintf(name, sizeof(name), "Person %03d", i);
		std::string path = home.MakeFile(std::string("people/") + name);
		std::string email = "person" + std::to_string(i) + "@example.org";
		ASSERT_TRUE(TestHome::SetAttribute(path, "META:email", std::string(email.c_str(), email.size() + 1)));
	}
	SpawnedProcess openbox({"openbox", "--sm-disable"}, Environment(), true);
	ASSERT_TRUE(openbox.Started());
	// A window manager that has taken the screen announces itself in this property of the root
	// window; until then xprop has no window id to print.
	auto managed = [&] {
		std::string output;
		SpawnedProcess::Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, Environment(), &output, kWait);
		return output.find("window id") != std::string::npos;
	};
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
	while (!managed() && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	ASSERT_TRUE(managed()) << "openbox did not take the screen: " << openbox.Output();

	Start();
	// The window manager has framed, placed and focused the window before it is clicked.
	ASSERT_TRUE(WaitFor([](const Inspection& w) { return w.active; }));
	const Inspection::View* field = window.FindClass("BMenuField");
	ASSERT_NE(field, nullptr);
	// 150 people and the separator.
	ASSERT_EQ(field->items.size(), 151u);
	// The last name is taken from the menu, so the test does not depend on how the menu sorts.
	std::string last = field->items.back().label;
	// Two notches of three take items 0 to 5 out of view, which leaves item 6 as the first one
	// shown.
	std::string seventh = field->items[6].label; // the separator comes first
	// Seven characters, "Person ", are cut off and stoi drops the padding, so "Person 007" would
	// give person7, the form the addresses were written in.
	std::string lastEmail = "person" + std::to_string(std::stoi(last.substr(7))) + "@example.org";

	// The focus is put here first so that the end of the test can tell whether the popup took it
	// away.
	ClickView("email");
	ASSERT_TRUE(WaitFor([](const Inspection& w) { return w.focus == "email"; }));
	field = window.FindClass("BMenuField");
	Click(field->inWindow.CenterX(), field->inWindow.CenterY());
	Inspection popup;
	ASSERT_TRUE(WaitForPopup(true, &popup));
	// On the screen, as tall as it, and showing the first people only.
	EXPECT_GE(popup.frame.left, 0);
	EXPECT_GE(popup.frame.top, 0);
	EXPECT_LE(popup.frame.right, 1023);
	EXPECT_LE(popup.frame.bottom, 767);
	// Edges are inclusive, so 767 means 768 rows of pixels, the full height of the screen.
	EXPECT_EQ(popup.frame.bottom - popup.frame.top, 767);
	std::vector<std::string> shown = popup.views[0].Drawn();
	// The bounds are wide because the number that fits depends on the height of a row.
	EXPECT_GT(shown.size(), 30u);
	EXPECT_LT(shown.size(), 60u);
	// Were the last person visible already, the scrolling below would prove nothing.
	EXPECT_EQ(std::find(shown.begin(), shown.end(), last), shown.end());
	Screenshot("tall-popup-open");

	// Two notches of the wheel scroll three people each.
	Xdotool({"mousemove", Number((popup.frame.left + popup.frame.right) / 2), Number((popup.frame.top + popup.frame.bottom) / 2),
		"click", "--repeat", "2", "5"});
	// Takes a new reading into popup on each call and gives an empty string when no popup is
	// there, so the loop below simply tries again.
	auto firstShown = [&] {
		return WaitForPopup(true, &popup) && !popup.views[0].drawn.empty() ? popup.views[0].drawn[0].text : "";
	};
	deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
	while (firstShown() != seventh && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_EQ(firstShown(), seventh);

	// The pointer rests on the bottom arrow until the last person is in view.
	float band = 12;
	// The middle of the arrow: with the bottom at 767, 2 and half of the band of 12 put the
	// pointer at 759.
	Xdotool({"mousemove", Number((popup.frame.left + popup.frame.right) / 2), Number(popup.frame.bottom - 2 - band / 2)});
	const Inspection::Text* lastShown = nullptr;
	// On success popup holds the very reading in which the name was found.
	auto lastInView = [&] {
		if (!WaitForPopup(true, &popup))
			return false;
		for (const Inspection::Text& text : popup.views[0].drawn) {
			if (text.text == last)
				return true;
		}
		return false;
	};
	deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
	while (!lastInView() && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	ASSERT_TRUE(lastInView()) << "still showing " << popup.views[0].Drawn().back();
	// Looked up after the last call of lastInView, as each call replaces popup and would leave an
	// earlier pointer aimed at an old reading.
	for (const Inspection::Text& text : popup.views[0].drawn) {
		if (text.text == last)
			lastShown = &text;
	}
	ASSERT_NE(lastShown, nullptr);
	// The name must lie above the arrow, here above 755 for a bottom of 767, or the click would
	// hit the arrow instead of the person.
	EXPECT_LT(popup.frame.top + lastShown->y, popup.frame.bottom - band);
	Screenshot("tall-popup-scrolled-to-its-end");

	Xdotool({"mousemove", Number(popup.frame.left + lastShown->x + 4), Number(popup.frame.top + lastShown->y - 3),
		"click", "1"});
	ASSERT_TRUE(WaitForPopup(false));
	ASSERT_TRUE(WaitFor([&](const Inspection& w) { return w.Find("email")->Get("text") == lastEmail; }))
		<< window.Find("email")->Get("text");
	EXPECT_EQ(window.focus, "email");
	Screenshot("tall-popup-last-person-picked");
	Close();
	// The window manager goes last, so that the program is closed while its window is still
	// managed.
	openbox.Terminate();
}
