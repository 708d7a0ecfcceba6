// The program on native Wayland: a private sway (headless, no XWayland) with the program run
// by sway's own unprivileged user, looked at with grim and typed at with wtype; and a
// compositor without a seat (weston's headless backend), which SDL cannot start on.

#include "Skip.h"
#include "SwaySession.h"
#include "WaylandCutter.h"

#include <Inspection.h>
#include <ProgramScreen.h>
#include <Skip.h>
#include <TestHome.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

const int kWait = 20000;

class NativeWayland : public ::testing::Test {
protected:
	void SetUp() override
	{
		if (!sway.Ready())
			TESSOLT_SKIP() << sway.Skipped();
		inspect = sway.MakeFolder("inspect");
		std::string person = sway.MakeFile("people/Bob");
		ASSERT_TRUE(TestHome::SetAttribute(person, "META:email", std::string("bob@example.org", 16)));
	}

	void TearDown() override
	{
		if (app != nullptr && HasFailure())
			fprintf(stderr, "the program said: %s%s\n", app->Output().c_str(), app->Errors().c_str());
	}

	std::vector<Inspection> Windows() const { return Inspection::ReadAll(inspect, app->Pid()); }

	// The program's process is setpriv's: it runs the program in its own place.
	bool WaitFor(const std::function<bool(const std::vector<Inspection>&)>& done)
	{
		return SwaySession::Poll([&] { return done(Windows()); });
	}

	static const Inspection* Main(const std::vector<Inspection>& windows)
	{
		for (const Inspection& w : windows)
			if (w.title == "Tessolt")
				return &w;
		return nullptr;
	}

	static std::string Address(const std::vector<Inspection>& windows)
	{
		const Inspection::View* email = Main(windows) != nullptr ? Main(windows)->Find("email") : nullptr;
		return email != nullptr ? email->Get("text") : std::string();
	}

	// The window's content on screen, not the background, from sway's screenshot.
	void ExpectWindowDrawn()
	{
		int x = 0, y = 0, width = 0, height = 0;
		size_t drawn = 0;
		EXPECT_TRUE(SwaySession::Poll([&] {
			SwaySession::Image shot = sway.Screenshot();
			if (shot.width == 0 || !sway.ViewContent("Tessolt", &x, &y, &width, &height))
				return false;
			drawn = 0;
			for (int row = std::max(0, y); row < std::min(shot.height, y + height); row++)
				for (int column = std::max(0, x); column < std::min(shot.width, x + width); column++)
					drawn += shot.Pixel(column, row) != shot.Pixel(0, 0);
			return width > 0 && drawn >= (size_t)width * height * 9 / 10;
		})) << drawn << " pixels drawn of " << width << " by " << height;
	}

	// From "To:" with bob@example.org typed: its menu opens and closes by keys, and a key typed
	// lands in the field after the address.
	void ExpectMenuAndFieldAnswer()
	{
		Keys({"Down"});
		EXPECT_TRUE(WaitFor(HasPopup)) << app->Errors();
		Keys({"Escape"});
		EXPECT_TRUE(WaitFor([](const std::vector<Inspection>& w) { return !HasPopup(w); }));
		Keys({"Tab"});
		EXPECT_TRUE(WaitFor([](const std::vector<Inspection>& w) { return Main(w) != nullptr && Main(w)->focus == "email"; }));
		Keys({"End"});
		EXPECT_EQ(sway.Run({"wtype", ",carol@example.org"}), 0);
		EXPECT_TRUE(WaitFor([](const std::vector<Inspection>& w) {
			return Address(w) == "bob@example.org,carol@example.org";
		})) << Address(Windows());
	}

	static bool HasPopup(const std::vector<Inspection>& windows)
	{
		for (const Inspection& w : windows)
			if (w.kind == "popup")
				return true;
		return false;
	}

	void Keys(const std::vector<std::string>& keys)
	{
		std::vector<std::string> argv = {"wtype"};
		for (const std::string& key : keys) {
			argv.push_back("-k");
			argv.push_back(key);
		}
		EXPECT_EQ(sway.Run(argv), 0);
	}

	SwaySession sway;
	std::string inspect;
	SpawnedProcess* app = nullptr;
};

TEST_F(NativeWayland, DrawsTakesKeysAndOpensThePopup)
{
	std::string program = sway.Install(ProgramScreen::Binary("Tessolt"));
	std::vector<std::string> env = {"TESSOLT_INSPECT=" + inspect};
	// SDL's Wayland backend leaks a keyboard state for every keymap it is sent, inside libraries
	// it unloads before the leak check runs, where no suppression can name them.
	if (const char* asan = getenv("ASAN_OPTIONS"))
		env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
	app = &sway.Start({program}, env);
	ASSERT_TRUE(WaitFor([](const std::vector<Inspection>& w) { return Main(w) != nullptr; })) << app->Errors();

	// Drawn: the window's panel covers most of its 281 by 201 pixels, in several colours.
	std::string out = ProgramScreen::OutputFolder("wayland");
	size_t covered = 0, colours = 0;
	SwaySession::Image shot;
	auto look = [&](const std::string& name) {
		shot = sway.Screenshot(out + "/" + name + ".png");
		covered = colours = 0;
		if (shot.width == 0)
			return;
		unsigned background = shot.Pixel(0, 0);
		std::set<unsigned> seen;
		for (int y = 0; y < shot.height; y++)
			for (int x = 0; x < shot.width; x++) {
				unsigned pixel = shot.Pixel(x, y);
				if (pixel != background) {
					covered++;
					seen.insert(pixel);
				}
			}
		colours = seen.size();
	};
	ASSERT_TRUE(SwaySession::Poll([&] {
		look("window");
		return covered >= 281u * 201u * 9 / 10 && colours >= 4;
	})) << covered << " pixels in " << colours << " colours";
	SwaySession::Image window = shot;

	// The keyboard: Tab reaches "To:", whose popup opens and closes by keys.
	Keys({"Tab", "Down"});
	ASSERT_TRUE(WaitFor(HasPopup)) << app->Errors();
	// The popup is drawn over the program's window, a popup of it rather than a window of its own.
	EXPECT_EQ(sway.Views("Tessolt"), 1);
	size_t changed = 0;
	EXPECT_TRUE(SwaySession::Poll([&] {
		look("popup");
		changed = 0;
		if (shot.width == window.width && shot.height == window.height)
			for (size_t i = 0; i < shot.rgb.size(); i += 3)
				changed += shot.rgb[i] != window.rgb[i] || shot.rgb[i + 1] != window.rgb[i + 1];
		return changed > 1000;
	})) << changed << " pixels changed";
	Keys({"Escape"});
	ASSERT_TRUE(WaitFor([](const std::vector<Inspection>& w) { return !HasPopup(w); }));
	EXPECT_TRUE(SwaySession::Poll([&] { return sway.Views("Tessolt") == 1; })) << sway.Views("Tessolt");
	EXPECT_EQ(app->Wait(0), -1) << "the program ended: " << app->Errors();

	// Typing reaches the address field.
	Keys({"Tab"});
	EXPECT_EQ(sway.Run({"wtype", "bob@example.org"}), 0);
	EXPECT_TRUE(WaitFor([](const std::vector<Inspection>& w) {
		const Inspection* main = Main(w);
		const Inspection::View* email = main != nullptr ? main->Find("email") : nullptr;
		return email != nullptr && email->Get("text") == "bob@example.org";
	})) << app->Errors();
	look("typed");

	// Send without a subject: the alert is a window of its own over the program's, and goes.
	auto focus = [&] {
		std::vector<Inspection> windows = Windows();
		const Inspection* main = Main(windows);
		return main != nullptr ? main->focus : std::string();
	};
	for (int tabs = 0; tabs < 8 && focus() != "sendb"; tabs++) {
		std::string before = focus();
		Keys({"Tab"});
		SwaySession::Poll([&] { return focus() != before; }, 3000);
	}
	ASSERT_EQ(focus(), "sendb");
	Keys({"space"});
	EXPECT_TRUE(SwaySession::Poll([&] { return sway.Views("Tessolt") == 2; })) << sway.Views("Tessolt");
	look("alert");
	Keys({"Return"});
	EXPECT_TRUE(SwaySession::Poll([&] { return sway.Views("Tessolt") == 1; })) << sway.Views("Tessolt");
	EXPECT_EQ(app->Wait(0), -1) << "the program ended: " << app->Errors();

	// The compositor's close asks the window to quit, which ends the program.
	EXPECT_EQ(sway.Run({"swaymsg", "kill"}), 0);
	EXPECT_EQ(app->Wait(kWait), 0) << app->Errors();
}

// Menus are popups of the window they open from, placed by sway against it: the "To:" menu
// where it is on X11, at the field; a group's submenu beside its item, whose name stays in
// sight. Read from grim's screenshots, against the places the program was told.
TEST_F(NativeWayland, MenusOpenAtTheFieldAndBesideTheirItem)
{
	std::string carol = sway.MakeFile("people/Carol");
	ASSERT_TRUE(TestHome::SetAttribute(carol, "META:email", std::string("carol@example.org", 18)));
	ASSERT_TRUE(TestHome::SetAttribute(carol, "META:group", std::string("Friends", 8)));
	std::string program = sway.Install(ProgramScreen::Binary("Tessolt"));
	std::vector<std::string> env = {"TESSOLT_INSPECT=" + inspect};
	if (const char* asan = getenv("ASAN_OPTIONS"))
		env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
	app = &sway.Start({program}, env);
	ASSERT_TRUE(WaitFor([](const std::vector<Inspection>& w) { return Main(w) != nullptr && Main(w)->active; }))
		<< app->Errors();
	int contentX = 0, contentY = 0, contentW = 0, contentH = 0;
	// Where sway shows the window, once it has settled: the same place twice.
	ASSERT_TRUE(SwaySession::Poll([&] {
		int x = contentX, y = contentY;
		return sway.ViewContent("Tessolt", &contentX, &contentY, &contentW, &contentH) && contentX + contentY > 0
			&& contentX == x && contentY == y;
	}));
	std::string out = ProgramScreen::OutputFolder("wayland");
	SwaySession::Image window;
	ASSERT_TRUE(SwaySession::Poll([&] {
		window = sway.Screenshot(out + "/menus-window.png");
		return window.width > 0 && window.Pixel(contentX + 5, contentY + 5) != window.Pixel(0, 0);
	}));

	auto popups = [&](const std::vector<Inspection>& windows) {
		std::vector<Inspection> found;
		for (const Inspection& w : windows)
			if (w.kind == "popup")
				found.push_back(w);
		std::sort(found.begin(), found.end(), [](const Inspection& a, const Inspection& b) {
			return a.frame.left < b.frame.left;
		});
		return found;
	};
	Keys({"Tab", "Down"});
	std::vector<Inspection> windows;
	ASSERT_TRUE(WaitFor([&](const std::vector<Inspection>& w) { windows = w; return popups(w).size() == 1; }))
		<< app->Errors();
	ASSERT_NE(Main(windows), nullptr);
	const Inspection main = *Main(windows);
	const Inspection::View* field = main.FindClass("BMenuField");
	ASSERT_NE(field, nullptr);
	Inspection menu = popups(windows)[0];
	// A popup of the window, no window of its own for sway.
	EXPECT_EQ(sway.Views("Tessolt"), 1);

	// Where the program has it in its window, as on X11: at the field, its left edge the field's.
	int menuX = (int)(menu.frame.left - main.frame.left), menuY = (int)(menu.frame.top - main.frame.top);
	EXPECT_NEAR(menuX, field->inWindow.left, 3) << menuY;
	EXPECT_GE(menuY, field->inWindow.top - (menu.frame.bottom - menu.frame.top) - 3);
	EXPECT_LE(menuY, field->inWindow.bottom + 3);
	// And there on the screen: a menu's frame, one colour all round, within a few pixels of it.
	auto framed = [](const SwaySession::Image& shot, const Inspection& popup, int left, int top) {
		int width = (int)(popup.frame.right - popup.frame.left) + 1;
		int height = (int)(popup.frame.bottom - popup.frame.top) + 1;
		for (int dy = -3; dy <= 3; dy++)
			for (int dx = -3; dx <= 3; dx++) {
				int l = left + dx, t = top + dy, r = l + width - 1, b = t + height - 1;
				if (l < 0 || t < 0 || r >= shot.width || b >= shot.height)
					continue;
				unsigned colour = shot.Pixel(l, t);
				bool same = true;
				for (int x = l; x <= r && same; x++)
					same = shot.Pixel(x, t) == colour && shot.Pixel(x, b) == colour;
				for (int y = t; y <= b && same; y++)
					same = shot.Pixel(l, y) == colour && shot.Pixel(r, y) == colour;
				if (same)
					return true;
			}
		return false;
	};
	int left = contentX + menuX, top = contentY + menuY;
	SwaySession::Image opened;
	// (sway may still be placing the window when it first shows: its place is read again.)
	EXPECT_TRUE(SwaySession::Poll([&] {
		sway.ViewContent("Tessolt", &contentX, &contentY, &contentW, &contentH);
		left = contentX + menuX;
		top = contentY + menuY;
		opened = sway.Screenshot(out + "/menus-popup.png");
		return framed(opened, menu, left, top);
	})) << "no menu at " << left << "," << top;

	// The group's submenu: beside the menu, level with the group's item; the menu under it
	// unchanged, the group's name in sight.
	Keys({"Home", "Right"});
	ASSERT_TRUE(WaitFor([&](const std::vector<Inspection>& w) { windows = w; return popups(w).size() == 2; }))
		<< app->Errors();
	Inspection parent = popups(windows)[0], sub = popups(windows)[1];
	EXPECT_GE(sub.frame.left, parent.frame.right - 2) << sub.frame.left << " " << parent.frame.right;
	EXPECT_NEAR(sub.frame.top, parent.frame.top, 3);
	int subLeft = contentX + (int)(sub.frame.left - main.frame.left);
	int subTop = contentY + (int)(sub.frame.top - main.frame.top);
	SwaySession::Image both;
	EXPECT_TRUE(SwaySession::Poll([&] {
		both = sway.Screenshot(out + "/menus-submenu.png");
		return framed(both, sub, subLeft, subTop);
	})) << "no submenu at " << subLeft << "," << subTop;
	// (The submenu's border lies on the menu's, as on X11.)
	size_t changed = 0;
	for (int y = top; y <= top + (int)(parent.frame.bottom - parent.frame.top); y++)
		for (int x = left; x < left + (int)(parent.frame.right - parent.frame.left) - 2; x++)
			changed += opened.Pixel(x, y) != both.Pixel(x, y);
	EXPECT_EQ(changed, 0u);

	Keys({"Escape"});
	Keys({"Escape"});
	EXPECT_TRUE(WaitFor([&](const std::vector<Inspection>& w) { return popups(w).empty(); }));
	EXPECT_EQ(app->Wait(0), -1) << "the program ended: " << app->Errors();
}

// The wheel on a menu taller than the output scrolls it, three items a notch, as on X11. sway
// headless has no pointer of its own: a virtual one, made for the test.
TEST_F(NativeWayland, TheWheelScrollsALongMenu)
{
	for (int person = 10; person < 70; person++) {
		std::string file = sway.MakeFile("people/Person " + std::to_string(person));
		std::string email = "person" + std::to_string(person) + "@example.org";
		ASSERT_TRUE(TestHome::SetAttribute(file, "META:email", std::string(email.c_str(), email.size() + 1)));
	}
	std::string program = sway.Install(ProgramScreen::Binary("Tessolt"));
	std::vector<std::string> env = {"TESSOLT_INSPECT=" + inspect};
	if (const char* asan = getenv("ASAN_OPTIONS"))
		env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
	SpawnedProcess& pointer = sway.Start({sway.Install(VIRTUAL_POINTER_PATH), "1024", "768"});
	ASSERT_TRUE(pointer.WaitForLine("ready", kWait)) << pointer.Errors();
	int answered = 0;
	auto send = [&](const std::string& command) {
		ASSERT_TRUE(pointer.Write(command + "\n"));
		answered++;
		ASSERT_TRUE(pointer.WaitForOutput([&](const std::string& output) {
			int oks = 0;
			for (size_t at = output.find("ok\n"); at != std::string::npos; at = output.find("ok\n", at + 1))
				oks++;
			return oks >= answered;
		}, kWait)) << command << ": " << pointer.Errors();
	};
	app = &sway.Start({program}, env);
	ASSERT_TRUE(WaitFor([](const std::vector<Inspection>& w) { return Main(w) != nullptr && Main(w)->active; }))
		<< app->Errors();
	int contentX = 0, contentY = 0, contentW = 0, contentH = 0;
	// Where sway shows the window, once it has settled: the same place twice.
	ASSERT_TRUE(SwaySession::Poll([&] {
		int x = contentX, y = contentY;
		return sway.ViewContent("Tessolt", &contentX, &contentY, &contentW, &contentH) && contentX + contentY > 0
			&& contentX == x && contentY == y;
	}));
	Keys({"Tab", "Down"});
	// The menu's items top down, once it is where sway put it.
	Inspection main, menu;
	auto shown = [&](const std::vector<Inspection>& w) {
		if (Main(w) == nullptr)
			return std::vector<std::string>();
		main = *Main(w);
		for (const Inspection& window : w)
			if (window.kind == "popup" && !window.views.empty()) {
				menu = window;
				return window.views[0].Drawn();
			}
		return std::vector<std::string>();
	};
	std::vector<std::string> first;
	ASSERT_TRUE(WaitFor([&](const std::vector<Inspection>& w) {
		first = shown(w);
		return first.size() > 10 && menu.frame.bottom - menu.frame.top >= 700;
	})) << first.size() << " items, " << menu.frame.bottom - menu.frame.top << " high" << app->Errors();
	int x = contentX + (int)((menu.frame.left + menu.frame.right) / 2 - main.frame.left);
	int y = contentY + (int)((menu.frame.top + menu.frame.bottom) / 2 - main.frame.top);
	// Where the item at the top is in the first list.
	auto top = [&](const std::vector<Inspection>& w) {
		std::vector<std::string> now = shown(w);
		auto found = now.empty() ? first.end() : std::find(first.begin(), first.end(), now[0]);
		return found != first.end() ? (int)(found - first.begin()) : -1;
	};
	// Once sway has the menu under the pointer, a notch scrolls it.
	ASSERT_TRUE(SwaySession::Poll([&] {
		send("move " + std::to_string(x) + " " + std::to_string(y));
		send("wheel 10");
		return WaitUntil([&] { return top(Windows()) > 0; }, 500);
	})) << app->Errors();
	int scrolled = top(Windows());
	send("wheel 20");
	EXPECT_TRUE(WaitFor([&](const std::vector<Inspection>& w) { return top(w) == scrolled + 6; })) << top(Windows());
	send("wheel -10");
	EXPECT_TRUE(WaitFor([&](const std::vector<Inspection>& w) { return top(w) == scrolled + 3; })) << top(Windows());
	Keys({"Escape"});
	EXPECT_TRUE(WaitFor([](const std::vector<Inspection>& w) { return !HasPopup(w); }));
	EXPECT_EQ(app->Wait(0), -1) << "the program ended: " << app->Errors();
}

// An open menu leaves the program asleep until something comes: the compositor's events for the
// menus wake its display thread, rather than a look every few milliseconds.
TEST_F(NativeWayland, AnOpenMenuLeavesTheProgramAsleep)
{
	std::string program = sway.Install(ProgramScreen::Binary("Tessolt"));
	std::vector<std::string> env = {"TESSOLT_INSPECT=" + inspect};
	if (const char* asan = getenv("ASAN_OPTIONS"))
		env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
	app = &sway.Start({program}, env);
	ASSERT_TRUE(WaitFor([](const std::vector<Inspection>& w) { return Main(w) != nullptr && Main(w)->active; }))
		<< app->Errors();
	// How often its threads have gone to sleep so far.
	auto sleeps = [&] {
		long total = 0;
		std::error_code error;
		for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(app->Pid()) + "/task", error)) {
			// (Not the renderer's threads, which each wake for a frame.)
			std::ifstream comm(task.path() / "comm");
			std::string name;
			std::getline(comm, name);
			if (name.compare(0, 8, "llvmpipe") == 0)
				continue;
			std::ifstream status(task.path() / "status");
			std::string line;
			while (std::getline(status, line))
				if (line.compare(0, 24, "voluntary_ctxt_switches:") == 0)
					total += atol(line.c_str() + 24);
		}
		return total;
	};
	Keys({"Tab", "Down"});
	ASSERT_TRUE(WaitFor(HasPopup)) << app->Errors();
	// Once it has drawn the menu, two seconds with nothing to do: a look every 20 ms would be a
	// hundred wakes.
	SwaySession::Poll([&] { return !Windows().empty() && HasPopup(Windows()) && sway.Views("Tessolt") == 1; });
	long before = sleeps();
	std::this_thread::sleep_for(std::chrono::seconds(2));
	long woken = sleeps() - before;
	EXPECT_LT(woken, 30);
	EXPECT_TRUE(HasPopup(Windows()));
	Keys({"Escape"});
	EXPECT_TRUE(WaitFor([](const std::vector<Inspection>& w) { return !HasPopup(w); }));
	EXPECT_EQ(app->Wait(0), -1) << "the program ended: " << app->Errors();
}

// Start after start with every core busy, the first open of the popup: it opens, closes, and the
// program lives on. Each wtype is a keyboard of its own that goes when it ends, so the seat has
// none at times, as where an on-screen keyboard goes: a program started then gets no keymap.
TEST_F(NativeWayland, FirstPopupUnderLoadOpensAndCloses)
{
	if (access("/usr/bin/stress-ng", X_OK) != 0)
		TESSOLT_SKIP() << "stress-ng is not installed";
	std::string program = sway.Install(ProgramScreen::Binary("Tessolt"));
	std::vector<std::string> env = {"TESSOLT_INSPECT=" + inspect};
	if (const char* asan = getenv("ASAN_OPTIONS"))
		env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
	long cores = sysconf(_SC_NPROCESSORS_ONLN);
	SpawnedProcess load({"stress-ng", "--cpu", std::to_string(cores), "--timeout", "600", "--quiet"}, {});
	for (int start = 0; start < 10; start++) {
		SCOPED_TRACE("start " + std::to_string(start));
		app = &sway.Start({program}, env);
		// Keys go to the window once it has the keyboard.
		ASSERT_TRUE(WaitFor([](const std::vector<Inspection>& w) { return Main(w) != nullptr && Main(w)->active; }))
			<< app->Errors();
		Keys({"Tab", "Down"});
		ASSERT_TRUE(WaitFor(HasPopup)) << app->Errors();
		EXPECT_EQ(sway.Views("Tessolt"), 1);
		Keys({"Escape"});
		EXPECT_TRUE(WaitFor([&](const std::vector<Inspection>& w) { return !HasPopup(w) || app->Wait(0) >= 0; }));
		ASSERT_EQ(app->Wait(0), -1) << "the program ended: " << app->Errors();
		EXPECT_EQ(sway.Run({"swaymsg", "[app_id=Tessolt] kill"}), 0);
		ASSERT_EQ(app->Wait(kWait), 0) << app->Errors();
	}
}

// sway 1.7 ends a window's popups when the focus goes elsewhere and takes their role at once: an
// answer to a menu's first configure that it reads after that makes it cut the program's
// connection, and the program then opens its windows again on a new one. The focus goes to
// another workspace as soon as each menu opens, while keys move its highlight as fast as wtype
// sends them: the program runs on, its window in sway's tree, drawn and answering, with what was
// typed in it.
TEST_F(NativeWayland, MenusEndedWhileTheyDrawLeaveTheProgramRunning)
{
	std::string program = sway.Install(ProgramScreen::Binary("Tessolt"));
	std::vector<std::string> env = {"TESSOLT_INSPECT=" + inspect};
	if (const char* asan = getenv("ASAN_OPTIONS"))
		env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
	app = &sway.Start({program}, env);
	auto active = [](const std::vector<Inspection>& w) { return Main(w) != nullptr && Main(w)->active; };
	auto inactive = [](const std::vector<Inspection>& w) { return Main(w) != nullptr && !Main(w)->active; };
	ASSERT_TRUE(WaitFor(active)) << app->Errors();
	// An address typed first, then back to "To:".
	Keys({"Tab", "Tab"});
	EXPECT_EQ(sway.Run({"wtype", "bob@example.org"}), 0);
	ASSERT_TRUE(WaitFor([&](const std::vector<Inspection>& w) { return Address(w) == "bob@example.org"; }));
	EXPECT_EQ(sway.Run({"wtype", "-M", "shift", "-k", "Tab", "-m", "shift"}), 0);
	std::vector<std::string> burst = {"wtype"};
	for (int key = 0; key < 300; key++)
		burst.insert(burst.end(), {"-k", key % 40 < 20 ? "Down" : "Up"});
	// A window opened again goes to the workspace in sight: the focus is brought to it there.
	auto focusWindow = [&] {
		return SwaySession::Poll([&] {
			return sway.Run({"swaymsg", "[app_id=Tessolt] focus"}) == 0 && active(Windows());
		});
	};
	for (int round = 0; round < 14; round++) {
		SCOPED_TRACE("round " + std::to_string(round));
		// (A menu sway made after the focus had gone is not ended, and stays open.)
		if (!HasPopup(Windows()))
			Keys({"Down"});
		ASSERT_TRUE(WaitFor([&](const std::vector<Inspection>& w) { return HasPopup(w) || app->Wait(0) >= 0; }))
			<< app->Errors();
		SpawnedProcess keys(sway.AsUser(burst), sway.Environment());
		EXPECT_EQ(sway.Run({"swaymsg", "workspace", std::to_string(round + 2)}), 0);
		EXPECT_TRUE(WaitFor([&](const std::vector<Inspection>& w) { return inactive(w) || app->Wait(0) >= 0; }));
		EXPECT_EQ(keys.Wait(kWait), 0);
		ASSERT_TRUE(focusWindow()) << app->Errors();
		ASSERT_EQ(app->Wait(0), -1) << "the program ended: " << app->Errors();
		ASSERT_TRUE(SwaySession::Poll([&] { return sway.Views("Tessolt") == 1; })) << sway.Views("Tessolt");
	}
	if (HasPopup(Windows()))
		Keys({"Escape"});
	ASSERT_TRUE(WaitFor([](const std::vector<Inspection>& w) { return !HasPopup(w); }));
	ASSERT_TRUE(focusWindow()) << app->Errors();

	// On screen: the window's content drawn, not the background.
	ExpectWindowDrawn();
	// And answering, as it was: the menu opens and closes by keys, and a key typed lands in the
	// field after the address typed before.
	ExpectMenuAndFieldAnswer();
	EXPECT_EQ(app->Wait(0), -1) << "the program ended: " << app->Errors();
}

// A compositor that cuts the program's connection, here at a moment of the test's choosing
// through a socket in front of sway's: the program makes its windows again on a new connection,
// as they were, and says so in one line. First with the "To:" menu open over the window and an
// address typed, then with the alert over the window.
TEST_F(NativeWayland, ACutConnectionBringsTheWindowsBackAsTheyWere)
{
	WaylandCutter cutter(sway.RunFolder(), "wayland-cutter", sway.SocketPath(), sway.Uid(), sway.Gid());
	ASSERT_TRUE(cutter.Ready()) << cutter.Error();
	std::string program = sway.Install(ProgramScreen::Binary("Tessolt"));
	std::vector<std::string> env = {"TESSOLT_INSPECT=" + inspect, "WAYLAND_DISPLAY=" + cutter.Name()};
	if (const char* asan = getenv("ASAN_OPTIONS"))
		env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
	app = &sway.Start({program}, env);
	auto active = [](const std::vector<Inspection>& w) { return Main(w) != nullptr && Main(w)->active; };
	auto focus = [](const std::vector<Inspection>& w) { return Main(w) != nullptr ? Main(w)->focus : std::string(); };
	ASSERT_TRUE(WaitFor(active)) << app->Errors();
	Keys({"Tab", "Tab"});
	EXPECT_EQ(sway.Run({"wtype", "bob@example.org"}), 0);
	ASSERT_TRUE(WaitFor([&](const std::vector<Inspection>& w) { return Address(w) == "bob@example.org"; }));
	EXPECT_EQ(sway.Run({"wtype", "-M", "shift", "-k", "Tab", "-m", "shift"}), 0);
	ASSERT_TRUE(WaitFor([&](const std::vector<Inspection>& w) { return focus(w) != "email"; }));
	std::string atTo = focus(Windows());
	Keys({"Down"});
	ASSERT_TRUE(WaitFor(HasPopup)) << app->Errors();
	int before = cutter.Connections();

	const std::string said = "Tessolt: the display server ended the connection (error 3 of wl_display@1): the "
		"windows are opened again on a new one\n";
	auto cut = [&](size_t times) {
		size_t lines = 0;
		EXPECT_TRUE(SwaySession::Poll([&] {
			lines = 0;
			for (size_t at = app->Errors().find(said); at != std::string::npos; at = app->Errors().find(said, at + 1))
				lines++;
			// (A wait of a moment reads what the program wrote.)
			return lines == times || app->Wait(1) >= 0;
		})) << app->Errors();
		return lines == times;
	};
	ASSERT_EQ(cutter.Cut(), 1);
	// The menu ends; the window comes back on a connection of its own, drawn, and has the keyboard.
	ASSERT_TRUE(cut(1)) << app->Errors();
	EXPECT_TRUE(WaitFor([](const std::vector<Inspection>& w) { return !HasPopup(w); }));
	EXPECT_TRUE(SwaySession::Poll([&] { return cutter.Connections() > before; })) << cutter.Connections();
	ASSERT_TRUE(SwaySession::Poll([&] { return sway.Views("Tessolt") == 1 && active(Windows()); }))
		<< sway.Views("Tessolt") << app->Errors();
	ExpectWindowDrawn();
	// As it was: the focus at "To:", whose menu opens again, the address kept and typed on.
	EXPECT_EQ(focus(Windows()), atTo);
	ExpectMenuAndFieldAnswer();

	// The alert of a send without a subject, cut under it: both come back, the alert over the
	// window and answering.
	for (int tabs = 0; tabs < 8 && focus(Windows()) != "sendb"; tabs++) {
		std::string was = focus(Windows());
		Keys({"Tab"});
		WaitFor([&](const std::vector<Inspection>& w) { return focus(w) != was; });
	}
	ASSERT_EQ(focus(Windows()), "sendb");
	Keys({"space"});
	ASSERT_TRUE(SwaySession::Poll([&] { return sway.Views("Tessolt") == 2; })) << sway.Views("Tessolt");
	ASSERT_EQ(cutter.Cut(), 1);
	ASSERT_TRUE(cut(2)) << app->Errors();
	EXPECT_TRUE(SwaySession::Poll([&] { return sway.Views("Tessolt") == 2; })) << sway.Views("Tessolt");
	Keys({"Return"});
	EXPECT_TRUE(SwaySession::Poll([&] { return sway.Views("Tessolt") == 1; })) << sway.Views("Tessolt");
	EXPECT_TRUE(WaitFor(active)) << app->Errors();
	EXPECT_EQ(Address(Windows()), "bob@example.org,carol@example.org");
	EXPECT_EQ(app->Wait(0), -1) << "the program ended: " << app->Errors();
}

// A compositor without a seat: one line and no crash; with an X server as well, the program
// goes there.
TEST(WaylandWithoutSeat, FailsWithOneLineOrGoesToX11)
{
	if (access("/usr/bin/weston", X_OK) != 0)
		TESSOLT_SKIP() << "weston is not installed";
	TestHome home;
	std::vector<std::string> base = {"DISPLAY", "SDL_VIDEODRIVER", "TESSOLT_DISPLAY", "WAYLAND_DISPLAY=tessolt-seatless",
		"XDG_RUNTIME_DIR=" + (home / ".run")};
	SpawnedProcess weston({"weston", "--backend=headless-backend.so", "--socket=tessolt-seatless", "--idle-time=0",
		"--no-config"}, base);
	ASSERT_TRUE(SwaySession::Poll([&] {
		return std::filesystem::exists(home / ".run/tessolt-seatless") || weston.Wait(0) >= 0;
	})) << weston.Errors();
	ASSERT_EQ(weston.Wait(0), -1) << weston.Errors();

	std::string output, errors;
	int status = SpawnedProcess::Run({SDL_PROBE_PATH}, base, &output, kWait, &errors);
	EXPECT_EQ(status, 2) << output << errors;
	EXPECT_EQ(errors, "cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?): the Wayland compositor has no "
		"seat (no keyboard or pointer) (WAYLAND_DISPLAY=tessolt-seatless)\n");

	XvfbServer x;
	ASSERT_TRUE(x.IsRunning()) << x.Error();
	std::vector<std::string> both = base;
	both[0] = "DISPLAY=" + x.Display();
	SpawnedProcess probe({SDL_PROBE_PATH}, both);
	EXPECT_TRUE(probe.WaitForLine("READY", kWait)) << probe.Output() << probe.Errors();
	std::string windows;
	SpawnedProcess::Run(ProgramScreen::HelperCommand({"windows"}), both, &windows, kWait);
	EXPECT_NE(windows.find(" Tessolt\n"), std::string::npos) << windows;
}

} // namespace
