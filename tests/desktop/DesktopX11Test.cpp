// The program among other programs on X11 under a real window manager (openbox): its class and
// icon either way in, the focus after a popup closed by a click on another program, and drops
// from another program of any size, also while an alert is up.

#include "DesktopScreen.h"

#include <fstream>
#include <map>
#include <sstream>

namespace {

bool PopupOpen(const DesktopScreen& screen)
{
	for (const Inspection& w : screen.Windows())
		if (w.kind == "popup" && !w.views.empty() && !w.views[0].drawn.empty())
			return true;
	return false;
}

class DesktopX11 : public ::testing::Test, protected DesktopScreen {
protected:
	explicit DesktopX11(const std::string& windowManager = "openbox") : DesktopScreen(windowManager) {}

	void SetUp() override { ASSERT_TRUE(Ready()) << "no X server with a window manager: " << x.Error(); }

	void TearDown() override
	{
		if (app != nullptr && HasFailure())
			fprintf(stderr, "the program said: %s%s\n", app->Output().c_str(), app->Errors().c_str());
	}

	// Drops files onto the window from another X client; says what the target answered.
	std::string Drop(const std::vector<std::string>& files, const std::string& window = "Tessolt")
	{
		std::string list = home / "drop-list.txt";
		{
			std::ofstream out(list);
			for (const std::string& file : files)
				out << file << "\n";
		}
		std::string output;
		Exec({"/usr/bin/python3", Source("tests/support/xdnd_drop.py"), "--list", list, window}, &output);
		return output;
	}

	// count files with long names, as a file manager's select-all hands over.
	std::vector<std::string> MakeFiles(size_t count)
	{
		std::vector<std::string> files;
		std::string name = "a file with a long name, as photos and reports often have it";
		for (size_t i = 0; i < count; i++) {
			char number[24];
			snprintf(number, sizeof(number), "%05zu", i);
			files.push_back(home.MakeFile("files/" + name + " " + number + ".txt", number));
		}
		return files;
	}
};

// The icon at each size taskbars and window switchers pick from, also on a doubled screen.
TEST_F(DesktopX11, EitherWayInTheWindowsCarryTheClassAndTheIcon)
{
	std::vector<std::string> icons;
	for (way_in way : {APPLICATION, ADD_ON}) {
		for (const char* scale : {"GDK_SCALE=1", "GDK_SCALE=2"}) {
			SCOPED_TRACE(std::string(way == APPLICATION ? "application " : "add-on ") + scale);
			SpawnedProcess& process = Start(way, {}, {scale});
			ASSERT_TRUE(WaitForRows(0)) << process.Errors();
			EXPECT_EQ(Client({"class", "Tessolt"}), "Tessolt Tessolt\n");
			std::string icon = Client({"icon", "Tessolt"});
			std::istringstream lines(icon);
			std::vector<int> sides;
			std::string size, crc;
			int opaque = 0;
			while (lines >> size >> opaque >> crc) {
				int side = atoi(size.c_str());
				sides.push_back(side);
				EXPECT_EQ(size, std::to_string(side) + "x" + std::to_string(side));
				// A drawing, not a blank square: some pixels are see-through, most of the rest not.
				EXPECT_GT(opaque, side * side / 10) << size;
				EXPECT_LT(opaque, side * side) << size;
			}
			EXPECT_EQ(sides, (std::vector<int>{16, 32, 48, 64, 128})) << icon;
			icons.push_back(icon);
			Exec(HelperCommand({"close", "Tessolt"}));
			EXPECT_EQ(process.Wait(kWait), 0);
		}
	}
	for (const std::string& icon : icons)
		EXPECT_EQ(icon, icons[0]);
}

class PopupFocus : public DesktopX11, public ::testing::WithParamInterface<const char*> {
protected:
	PopupFocus() : DesktopX11(GetParam()) {}
};

// Closing the popup by a click on another program leaves the focus to the window manager: it is
// on that program, and typing reaches it.
TEST_P(PopupFocus, ClosedByAClickElsewhereLeavesTheFocusThere)
{
	std::string bob = home.MakeFile("people/Bob");
	ASSERT_TRUE(TestHome::SetAttribute(bob, "META:email", std::string("bob@example.org", 16)));
	SpawnedProcess other(ClientCommand({"window", "Other", "600", "100", "300", "200"}), Environment());
	ASSERT_TRUE(other.WaitForLine("mapped", kWait)) << other.Errors();
	Start(APPLICATION);
	ASSERT_TRUE(WaitForRows(0));
	Inspection window = Main();
	const Inspection::View* field = window.FindClass("BMenuField");
	ASSERT_NE(field, nullptr);
	ASSERT_TRUE(Poll([&] { return Focus() == "Tessolt"; })) << Focus();
	ClickView("email");

	for (int round = 0; round < 3; round++) {
		ClickInWindow((int)field->inWindow.CenterX(), (int)field->inWindow.CenterY()); // "To:"
		ASSERT_TRUE(Poll([&] { return PopupOpen(*this); })) << round;
		ClickInWindow(150, 100, "Other");
		ASSERT_TRUE(Poll([&] { return !PopupOpen(*this); })) << round;
		// Asked while the popup goes away, the focus may name a window gone by then.
		EXPECT_TRUE(Poll([&] { return Focus() == "Other"; })) << round << ": " << Focus();
		Xdotool({"type", "--delay", "20", "q"});
		EXPECT_TRUE(other.WaitForOutput([&](const std::string& output) {
			size_t keys = 0;
			for (size_t at = output.find("key q"); at != std::string::npos; at = output.find("key q", at + 1))
				keys++;
			return keys > (size_t)round;
		}, kWait)) << round << ": " << other.Output();
		// Back to the window for the next round.
		ClickView("email");
		ASSERT_TRUE(Poll([&] { return Focus() == "Tessolt"; })) << round;
	}
}

INSTANTIATE_TEST_SUITE_P(DesktopX11, PopupFocus, testing::Values("openbox", "xfwm4"),
	[](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

class WindowHints : public DesktopX11, public ::testing::WithParamInterface<const char*> {
protected:
	WindowHints() : DesktopX11(GetParam()) {}
};

// What the window manager is told of every window: one group, led by the main window (a real
// one); the alert is modal to the main window and offers no maximise, nor (where the window
// manager takes Motif's hints for it, as xfwm4 does; openbox never does for a dialog) minimise.
TEST_P(WindowHints, EveryWindowIsOfTheMainWindowsGroupAndTheAlertIsModal)
{
	std::string bob = home.MakeFile("people/Bob");
	ASSERT_TRUE(TestHome::SetAttribute(bob, "META:email", std::string("bob@example.org", 16)));
	SpawnedProcess& process = Start(APPLICATION);
	ASSERT_TRUE(WaitForRows(0)) << process.Errors();
	auto hints = [&] {
		std::map<std::string, std::map<std::string, std::string>> windows;
		std::istringstream lines(Client({"hints", std::to_string(process.Pid())}));
		std::string line;
		while (std::getline(lines, line)) {
			std::istringstream words(line);
			std::string id, word;
			words >> id;
			while (words >> word)
				windows[id][word.substr(0, word.find('='))] = word.substr(word.find('=') + 1);
		}
		return windows;
	};
	std::string main;
	std::map<std::string, std::map<std::string, std::string>> seen;
	ASSERT_TRUE(Poll([&] {
		seen = hints();
		if (seen.size() != 1)
			return false;
		main = seen.begin()->first;
		return true;
	})) << ::testing::PrintToString(seen) << "\n" << Client({"tree", std::to_string(process.Pid())});
	auto checkGroup = [&](const std::map<std::string, std::map<std::string, std::string>>& windows) {
		for (const auto& [id, values] : windows) {
			EXPECT_EQ(values.at("group"), main) << id;
			EXPECT_EQ(values.at("leader-exists"), "1") << id;
		}
	};
	checkGroup(hints());

	Inspection window = Main();
	const Inspection::View* field = window.FindClass("BMenuField");
	ASSERT_NE(field, nullptr);
	ClickInWindow((int)field->inWindow.CenterX(), (int)field->inWindow.CenterY());
	std::map<std::string, std::map<std::string, std::string>> withPopup;
	ASSERT_TRUE(Poll([&] { return (withPopup = hints()).size() == 2; })) << withPopup.size();
	checkGroup(withPopup);
	Xdotool({"key", "Escape"});
	ASSERT_TRUE(Poll([&] { return hints().size() == 1; }));

	ClickView("sendb"); // no address: an alert says so
	std::map<std::string, std::map<std::string, std::string>> withAlert;
	// The window manager tells what it allows once it manages the alert.
	ASSERT_TRUE(Poll([&] {
		withAlert = hints();
		return withAlert.size() == 2;
	}));
	checkGroup(withAlert);
	EXPECT_EQ(withAlert[main].at("minimize"), "1"); // the main window's, as read
	withAlert.erase(main);
	const auto& alert = withAlert.begin()->second;
	EXPECT_EQ(alert.at("transient"), main);
	EXPECT_EQ(alert.at("modal"), "1");
	if (std::string(GetParam()) != "openbox") {
		EXPECT_EQ(alert.at("minimize"), "0");
	}
	EXPECT_EQ(alert.at("maximize"), "0");
	Xdotool({"key", "Return"});
	ASSERT_TRUE(Poll([&] { return hints().size() == 1; }));
}

INSTANTIATE_TEST_SUITE_P(DesktopX11, WindowHints, testing::Values("openbox", "xfwm4"),
	[](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A select-all in a file manager hands over a list of several hundred KiB, in INCR pieces.
TEST_F(DesktopX11, DropOfThousandsOfFilesInPiecesArrivesWhole)
{
	std::vector<std::string> files = MakeFiles(3000);
	Start(APPLICATION);
	ASSERT_TRUE(WaitForRows(0));
	EXPECT_EQ(Drop(files), "finished accepted\n");
	EXPECT_TRUE(WaitForRows(files.size()));
}

// Onto the window or onto the alert itself: nothing dropped is lost.
TEST_F(DesktopX11, DropDuringAnAlertJoinsTheListOnceItCloses)
{
	std::vector<std::string> files = MakeFiles(3);
	Start(APPLICATION);
	ASSERT_TRUE(WaitForRows(0));
	std::string before;
	Exec(HelperCommand({"windows"}), &before);
	ClickView("sendb"); // no address: an alert says so
	ASSERT_TRUE(Poll([&] { return HasKind("modal"); }));
	std::string alert;
	ASSERT_TRUE(Poll([&] {
		std::string now;
		Exec(HelperCommand({"windows"}), &now);
		std::istringstream lines(now);
		std::string line;
		while (std::getline(lines, line)) {
			std::string id = line.substr(0, line.find(' '));
			if (before.find(id + " ") == std::string::npos && line.find("Tessolt") == std::string::npos)
				alert = id;
		}
		return !alert.empty();
	}));
	EXPECT_EQ(Drop({files[0], files[1]}), "finished accepted\n");
	EXPECT_EQ(Drop({files[2]}, "id:" + alert), "finished accepted\n");
	Xdotool({"key", "Return"});
	ASSERT_TRUE(Poll([&] { return !HasKind("modal"); }));
	EXPECT_TRUE(WaitForRows(files.size()));
}

} // namespace
