// The SDL backend on a real X server (Xvfb, no window manager), driven by xdotool and by small
// X clients of our own (x11_helper.py, xdnd_drop.py), through the sdl_probe program.

#include <gtest/gtest.h>

#include <SpawnedProcess.h>
#include <XvfbServer.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ftw.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Milliseconds. The waits on the probe and the polling loops give up after this long and hand back
// the last state seen, so the caller's own check fails with that state in its message.
const int kWait = 10000;

// The environment variable wins over the folder compiled in, so a built test can run against a
// source tree at another place.
std::string
source_path(const std::string& relative)
{
	const char* top = getenv("TESSOLT_SOURCE_DIR");
	return std::string(top != nullptr ? top : SDL_TEST_SOURCE_DIR) + "/" + relative;
}

// The results of mkdir are ignored on purpose of reuse: a folder that already exists is simply
// used again. Just the last level of TESSOLT_TEST_OUT is made here, so its parent has to exist.
std::string
output_folder()
{
	const char* out = getenv("TESSOLT_TEST_OUT");
	std::string folder = std::string(out != nullptr ? out : "/tmp") + "/display_sdl";
	mkdir(std::string(out != nullptr ? out : "/tmp").c_str(), 0755);
	mkdir(folder.c_str(), 0755);
	return folder;
}

// Splits the whole output again on each call and keeps the order of the lines. A short prefix
// gathers several kinds at once: "main MOUSE_" matches the MOUSE_DOWN, MOUSE_UP and MOUSE_MOVED
// lines alike.
std::vector<std::string>
lines_starting(const std::string& output, const std::string& prefix)
{
	std::vector<std::string> lines;
	std::istringstream stream(output);
	std::string line;
	while (std::getline(stream, line)) {
		if (line.compare(0, prefix.size(), prefix) == 0)
			lines.push_back(line);
	}
	return lines;
}

// The defaults are what a window that was not found gives. The raw text is kept for failure
// messages and for properties that have no field here, such as the override-redirect state.
struct WindowInfo {
	bool found = false;
	int x = 0, y = 0, width = 0, height = 0;
	bool viewable = false;
	std::string text;
};

// Reads the number after the first occurrence of label: atoi skips the blanks and stops at the
// first character that is not a digit, so "Width: 281" gives 281. A missing label gives -1, which
// no width or height can be.
int
field(const std::string& text, const std::string& label)
{
	size_t at = text.find(label);
	return at == std::string::npos ? -1 : atoi(text.c_str() + at + label.size());
}

WindowInfo
window_info(const std::string& name, const std::vector<std::string>& env)
{
	WindowInfo info;
	std::string errors;
	int status = SpawnedProcess::Run({"xwininfo", "-name", name}, env, &info.text, 20000, &errors);
	// xwininfo fails when no window has the name. That is an ordinary answer while a window is
	// still being made, so it records no test failure and leaves found false.
	if (status != 0)
		return info;
	info.found = true;
	info.x = field(info.text, "Absolute upper-left X:");
	info.y = field(info.text, "Absolute upper-left Y:");
	info.width = field(info.text, "Width:");
	info.height = field(info.text, "Height:");
	info.viewable = info.text.find("Map State: IsViewable") != std::string::npos;
	return info;
}

// Polls until the window is mapped (a bounded wait).
WindowInfo
wait_viewable(const std::string& name, const std::vector<std::string>& env, bool viewable = true)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
	WindowInfo info;
	do {
		info = window_info(name, env);
		// The window has to exist in both directions: waiting with viewable false ends early for a
		// window that is unmapped but still there, while one that is gone altogether is polled
		// until the deadline. Callers look at the result themselves, since a timeout also returns.
		if (info.found && info.viewable == viewable)
			return info;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	} while (std::chrono::steady_clock::now() < deadline);
	return info;
}

// Gives each test its own X server, home and runtime folder, so that focus, clipboard and window
// names cannot leak from one test to the next. SetUp prepares the environment, and a test calls
// StartProbe before anything that uses the probe.
class SDLScreen : public ::testing::Test {
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/tessolt-sdl-XXXXXX";
		// mkdtemp writes the unique name into the array itself, which is why pattern is a writable
		// array and is copied to fRoot afterwards.
		ASSERT_NE(mkdtemp(pattern), nullptr);
		fRoot = pattern;
		mkdir((fRoot + "/home").c_str(), 0755);
		// A runtime folder has to be accessible to its owner alone, hence 0700 and not the 0755 of
		// the home.
		mkdir((fRoot + "/run").c_str(), 0700);
		std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
		fXvfb = std::make_unique<XvfbServer>("1024x768x24", output_folder() + "/xvfb-" + name + ".log");
		ASSERT_TRUE(fXvfb->IsRunning()) << fXvfb->Error();
		fEnv = fXvfb->Environment();
		fEnv.push_back("HOME=" + fRoot + "/home");
		fEnv.push_back("XDG_RUNTIME_DIR=" + fRoot + "/run");
		fEnv.push_back("XDG_CONFIG_HOME=" + fRoot + "/home/.config");
		// Pins the scale, so that one unit is one screen pixel in the tests' coordinates. A test
		// that wants another scale passes its own GDK_SCALE to StartProbe.
		fEnv.push_back("GDK_SCALE=1");
		// An entry without "=" names a variable and gives it no value. The scale test uses the
		// same form for its cases without GDK_SCALE.
		fEnv.push_back("XMODIFIERS");
		fEnv.push_back("SDL_IM_MODULE");
	}

	void TearDown() override
	{
		// The probe goes before the server it is a client of, and both go before the folder that
		// holds the probe's home and runtime folders.
		fProbe.reset();
		fXvfb.reset();
		// FTW_DEPTH visits the contents before their folder, since remove() takes a folder only
		// when it is empty. FTW_PHYS keeps the walk from following symbolic links out of the tree.
		nftw(fRoot.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); },
			16, FTW_DEPTH | FTW_PHYS);
	}

	// Returns once the probe has printed READY or the wait has run out. The reference stays valid
	// until the next StartProbe or TearDown, as fProbe owns the process. The check is an EXPECT
	// because a fatal assertion cannot be used in a function that returns a value.
	SpawnedProcess& StartProbe(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {},
		const char* program = SDL_PROBE_PATH)
	{
		std::vector<std::string> argv = {program};
		argv.insert(argv.end(), args.begin(), args.end());
		std::vector<std::string> environment = fEnv;
		// The caller's entries come after the fixture's, so GDK_SCALE=2 follows the GDK_SCALE=1
		// from SetUp; the scale test relies on the later one taking effect.
		environment.insert(environment.end(), env.begin(), env.end());
		fProbe = std::make_unique<SpawnedProcess>(argv, environment);
		EXPECT_TRUE(fProbe->WaitForLine("READY", kWait)) << fProbe->Output() << fProbe->Errors();
		return *fProbe;
	}

	// Sends a command to the probe and waits until it has been carried out.
	void Command(const std::string& command)
	{
		// The output is cumulative, so the DONE lines are counted before the command is written.
		// With two commands already done, before is 2 and the wait needs a third line; looking for
		// just any DONE would return at once.
		size_t before = lines_starting(fProbe->Output(), "DONE").size();
		ASSERT_TRUE(fProbe->Write(command + "\n"));
		ASSERT_TRUE(fProbe->WaitForOutput([&](const std::string& output) {
			// An ERROR line ends the wait early instead of using up the whole time. As old lines
			// stay in the output, one ERROR also fails the commands after it.
			return lines_starting(output, "DONE").size() > before || !lines_starting(output, "ERROR").empty();
		}, kWait)) << command;
		ASSERT_TRUE(lines_starting(fProbe->Output(), "ERROR").empty()) << fProbe->Output();
	}

	// A status other than 0 is recorded as a failure here, so callers may ignore the returned
	// status. The output is handed over in that case too.
	int Run(const std::vector<std::string>& argv, std::string* output = nullptr)
	{
		std::string text, errors;
		int status = SpawnedProcess::Run(argv, fEnv, &text, 20000, &errors);
		EXPECT_EQ(status, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": " << text << errors;
		if (output != nullptr)
			*output = text;
		return status;
	}

	// Gives the helper's output unchanged, with its line end where it prints one. That is why
	// colours and window names are compared with strings such as "255 0 0\n" and "other\n".
	std::string Helper(const std::vector<std::string>& args)
	{
		std::vector<std::string> argv = {"/usr/bin/python3", source_path("tests/support/x11_helper.py")};
		argv.insert(argv.end(), args.begin(), args.end());
		std::string output;
		Run(argv, &output);
		return output;
	}

	// One call can chain several xdotool commands, such as a mousemove followed by a click. Its
	// return does not mean that the probe has handled the events yet, so the tests then wait for
	// the probe's lines or for pixels.
	void Xdotool(const std::vector<std::string>& args)
	{
		std::vector<std::string> argv = {"xdotool"};
		argv.insert(argv.end(), args.begin(), args.end());
		Run(argv);
	}

	WindowInfo Info(const std::string& name) { return window_info(name, fEnv); }

	WindowInfo WaitViewable(const std::string& name, bool viewable = true)
	{
		return wait_viewable(name, fEnv, viewable);
	}

	std::string Pixel(int x, int y) { return Helper({"pixel", std::to_string(x), std::to_string(y)}); }

	// Polls until the screen shows rgb ("R G B\n") at x, y.
	bool WaitPixel(int x, int y, const std::string& rgb)
	{
		auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
		do {
			// The comparison is exact, line end included, so a colour that is off by one in a
			// channel does not count.
			if (Pixel(x, y) == rgb)
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		} while (std::chrono::steady_clock::now() < deadline);
		return false;
	}

	void Screenshot(const std::string& name) { Helper({"screenshot", output_folder() + "/" + name + ".png"}); }

	// Waits for count lines that start with prefix and gives them.
	std::vector<std::string> WaitLines(const std::string& prefix, size_t count)
	{
		// The result of the wait is ignored: after a timeout the caller gets the lines there are
		// and its comparison shows what is missing. More than count lines may come back, so
		// comparing with the full list also catches surplus ones.
		fProbe->WaitForOutput([&](const std::string& output) {
			return lines_starting(output, prefix).size() >= count;
		}, kWait);
		return lines_starting(fProbe->Output(), prefix);
	}

	// The mapped top-level windows other than those listed in known.
	std::vector<std::string> NewWindows(const std::vector<std::string>& known)
	{
		std::vector<std::string> found;
		std::istringstream lines(Helper({"windows"}));
		std::string line;
		while (std::getline(lines, line)) {
			// A line starts with the window's id, and known holds bare ids. Comparing ids keeps a
			// known window out of the result even if the rest of its line has changed, for
			// instance after a move.
			std::string id = line.substr(0, line.find(' '));
			if (std::find(known.begin(), known.end(), id) == known.end())
				found.push_back(line);
		}
		return found;
	}

	std::vector<std::string> WaitNewWindows(const std::vector<std::string>& known, bool appear = true)
	{
		auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
		std::vector<std::string> found;
		do {
			found = NewWindows(known);
			// One test for both directions: with appear true it holds as soon as there is a new
			// window, with appear false as soon as there is none. After a timeout the last list is
			// returned, so callers check it.
			if (found.empty() != appear)
				return found;
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		} while (std::chrono::steady_clock::now() < deadline);
		return found;
	}

	static std::string Id(const std::string& windowLine) { return windowLine.substr(0, windowLine.find(' ')); }

	std::string fRoot;
	std::unique_ptr<XvfbServer> fXvfb;
	// The base environment for the probe and for the tools the tests run, so that they all talk to
	// the same X server.
	std::vector<std::string> fEnv;
	// Null until StartProbe; Command and WaitLines use it without a check.
	std::unique_ptr<SpawnedProcess> fProbe;
};

TEST_F(SDLScreen, WindowHasItsTitleFrameAndFixedSize)
{
	SpawnedProcess& probe = StartProbe();
	// Right and bottom edges are inclusive: a screen of 1024 by 768 ends at 1023,767.
	EXPECT_TRUE(SpawnedProcess::HasLine(probe.Output(), "READY scale=1 screen=0,0,1023,767")) << probe.Output();
	WindowInfo info = WaitViewable("Tessolt");
	ASSERT_TRUE(info.found && info.viewable) << info.text;
	EXPECT_EQ(info.x, 200);
	EXPECT_EQ(info.y, 100);
	EXPECT_EQ(info.width, 281);
	EXPECT_EQ(info.height, 201);

	std::string hints;
	Run({"xprop", "-name", "Tessolt", "WM_NORMAL_HINTS"}, &hints);
	// Equal minimum and maximum sizes are how an X client declares a fixed size. No window manager
	// runs here to enforce it, so the hint itself is read.
	EXPECT_NE(hints.find("minimum size: 281 by 201"), std::string::npos) << hints;
	EXPECT_NE(hints.find("maximum size: 281 by 201"), std::string::npos) << hints;

	// The frame lands pixel for pixel: the square covers (10,10)-(29,29) of the window.
	EXPECT_TRUE(WaitPixel(210, 110, "255 0 0\n"));
	// The last red pixel is 200 + 29, 100 + 29. The points at 209 and 230 lie just outside the
	// square, so a shift or a blur of a single pixel fails. Waiting for the first pixel is enough,
	// as the others belong to the same frame.
	EXPECT_EQ(Pixel(229, 129), "255 0 0\n");
	EXPECT_EQ(Pixel(209, 110), "200 200 200\n");
	EXPECT_EQ(Pixel(230, 130), "200 200 200\n");
	// The window's last pixel: 200 + 281 - 1 = 480 and 100 + 201 - 1 = 300.
	EXPECT_EQ(Pixel(480, 300), "200 200 200\n");
	Screenshot("window");
}

TEST_F(SDLScreen, ScaleMultipliesTheWindowAndDividesTheMouse)
{
	SpawnedProcess& probe = StartProbe({}, {"GDK_SCALE=2"});
	// The screen is reported in units, not pixels: 1024 / 2 = 512 and 768 / 2 = 384, so the
	// inclusive edges are 511 and 383. The window goes the other way, 281 * 2 = 562 pixels wide at
	// 200 * 2 = 400.
	EXPECT_TRUE(SpawnedProcess::HasLine(probe.Output(), "READY scale=2 screen=0,0,511,383")) << probe.Output();
	WindowInfo info = WaitViewable("Tessolt");
	EXPECT_EQ(info.x, 400);
	EXPECT_EQ(info.y, 200);
	EXPECT_EQ(info.width, 562);
	EXPECT_EQ(info.height, 402);
	// Crisp: unit pixel 10 covers screen pixels 20 and 21, unit pixel 9 ends before them.
	EXPECT_TRUE(WaitPixel(400 + 20, 200 + 20, "255 0 0\n"));
	// Unit pixel 29, the square's last, covers screen pixels 58 and 59, so 59 is still red and 60
	// is not.
	EXPECT_EQ(Pixel(400 + 59, 200 + 59), "255 0 0\n");
	EXPECT_EQ(Pixel(400 + 19, 200 + 20), "200 200 200\n");
	EXPECT_EQ(Pixel(400 + 60, 200 + 20), "200 200 200\n");
	Screenshot("window-scale2");

	// Odd pixels on purpose: 501 - 400 = 101 and 281 - 200 = 81 are halves when divided by 2, and
	// the expected 50,40 shows that they are rounded down.
	Xdotool({"mousemove", "501", "281", "click", "1"});
	std::vector<std::string> downs = WaitLines("main MOUSE_DOWN", 1);
	ASSERT_EQ(downs.size(), 1u) << probe.Output();
	EXPECT_EQ(downs[0], "main MOUSE_DOWN where=50,40 buttons=1 clicks=1");
}

// The window too, whether the screen's frame is asked for before any window or not (on X11 the
// screen's resolution is read once the first window is made, or on its own when asked first).
TEST(SDLScale, ComesFromTheScreenResolutionWithoutGdkScale)
{
	struct Case {
		int dpi;
		const char* gdkScale;
		bool screenFirst;
		const char* ready;
		int scale;
	};
	// Without GDK_SCALE the expected scales agree with dpi / 96 rounded to the nearest: 192 gives
	// 2, 150 gives 1.56 and so 2, 120 gives 1.25 and so 1. A GDK_SCALE of 1 or 3 wins over the
	// resolution, while 0 still gives a scale of 1. At scale 3 the screen is 341 by 256 whole
	// units, hence the edges 340 and 255.
	const Case cases[] = {
		{192, nullptr, false, "READY scale=2 screen=0,0,511,383", 2},
		{192, nullptr, true, "READY scale=2 screen=0,0,511,383", 2},
		{150, nullptr, false, "READY scale=2 screen=0,0,511,383", 2},
		{120, nullptr, false, "READY scale=1 screen=0,0,1023,767", 1},
		{120, nullptr, true, "READY scale=1 screen=0,0,1023,767", 1},
		{192, "1", false, "READY scale=1 screen=0,0,1023,767", 1},
		{96, "3", false, "READY scale=3 screen=0,0,340,255", 3},
		{96, "0", false, "READY scale=1 screen=0,0,1023,767", 1},
	};
	for (const Case& c : cases) {
		// The resolution is given to the server when it starts, so each case needs a server of its
		// own and the test does without the fixture.
		XvfbServer xvfb("1024x768x24", "", c.dpi);
		ASSERT_TRUE(xvfb.IsRunning()) << xvfb.Error();
		std::vector<std::string> env = xvfb.Environment();
		env.push_back(c.gdkScale != nullptr ? std::string("GDK_SCALE=") + c.gdkScale : "GDK_SCALE");
		std::vector<std::string> argv = {SDL_PROBE_PATH};
		if (c.screenFirst)
			argv.push_back("--screen-first");
		SpawnedProcess probe(argv, env);
		EXPECT_TRUE(probe.WaitForLine("READY", kWait));
		EXPECT_TRUE(SpawnedProcess::HasLine(probe.Output(), c.ready)) << c.dpi << " " << probe.Output();
		WindowInfo info = wait_viewable("Tessolt", env);
		EXPECT_EQ(info.x, 200 * c.scale) << c.dpi << " " << c.screenFirst;
		EXPECT_EQ(info.y, 100 * c.scale) << c.dpi << " " << c.screenFirst;
		EXPECT_EQ(info.width, 281 * c.scale) << c.dpi << " " << c.screenFirst;
		EXPECT_EQ(info.height, 201 * c.scale) << c.dpi << " " << c.screenFirst;
	}
}

TEST_F(SDLScreen, CloseThroughTheWindowManagerProtocolAsksToQuit)
{
	SpawnedProcess& probe = StartProbe();
	ASSERT_TRUE(WaitViewable("Tessolt").viewable);
	Helper({"close", "Tessolt"});
	// The process has to end by itself with status 0. Its output is read after that, when the QUIT
	// line must be there.
	EXPECT_EQ(probe.Wait(kWait), 0) << probe.Output() << probe.Errors();
	EXPECT_TRUE(SpawnedProcess::HasLine(probe.Output(), "main QUIT")) << probe.Output();
}

TEST_F(SDLScreen, MouseClicksAndWheel)
{
	SpawnedProcess& probe = StartProbe();
	ASSERT_TRUE(WaitViewable("Tessolt").viewable);
	Xdotool({"mousemove", "250", "150"});
	// The two clicks are 80 ms apart at one spot, close enough to count as a double click: the
	// second press carries clicks=2. The pointer at 250,150 is 50,50 in a window placed at
	// 200,100.
	Xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
	// X's button 3, the right one, arrives as buttons=2, and the click count starts again at 1 for
	// another button.
	Xdotool({"click", "3"});
	// X reports wheel steps as buttons 5 (down) and 4 (up). They have to arrive as WHEEL lines
	// with dy 1 and -1, and must add no MOUSE_DOWN or MOUSE_UP to the list below.
	Xdotool({"click", "5"});
	Xdotool({"click", "4"});
	std::vector<std::string> expected = {
		"main MOUSE_DOWN where=50,50 buttons=1 clicks=1",
		"main MOUSE_UP where=50,50 buttons=0",
		"main MOUSE_DOWN where=50,50 buttons=1 clicks=2",
		"main MOUSE_UP where=50,50 buttons=0",
		"main MOUSE_DOWN where=50,50 buttons=2 clicks=1",
		"main MOUSE_UP where=50,50 buttons=0",
	};
	std::vector<std::string> clicks;
	// Counts presses and releases together, six in all, and also waits for both wheel steps, so
	// that the checks below do not run on half of the events.
	probe.WaitForOutput([&](const std::string& output) {
		clicks = lines_starting(output, "main MOUSE_DOWN");
		std::vector<std::string> ups = lines_starting(output, "main MOUSE_UP");
		clicks.insert(clicks.end(), ups.begin(), ups.end());
		return clicks.size() >= expected.size() && lines_starting(output, "main WHEEL").size() >= 2;
	}, kWait);
	// Collected again in one pass, because clicks holds all presses followed by all releases and
	// has lost their order. Moves are left out, as how many arrive is not fixed.
	std::vector<std::string> buttons;
	for (const std::string& line : lines_starting(probe.Output(), "main MOUSE_"))
		if (line.find("MOUSE_MOVED") == std::string::npos)
			buttons.push_back(line);
	EXPECT_EQ(buttons, expected) << probe.Output();
	EXPECT_EQ(lines_starting(probe.Output(), "main WHEEL"),
		(std::vector<std::string>{"main WHEEL dx=0 dy=1", "main WHEEL dx=0 dy=-1"}));
	EXPECT_FALSE(lines_starting(probe.Output(), "main MOUSE_MOVED where=50,50").empty()) << probe.Output();
}

TEST_F(SDLScreen, TypedTextAndKeys)
{
	SpawnedProcess& probe = StartProbe();
	ASSERT_TRUE(WaitViewable("Tessolt").viewable);
	// Keys go to the focused window, so typing before the activation could lose the first ones.
	WaitLines("main ACTIVATED active=1", 1);
	Helper({"keymap", "é€"});
	Xdotool({"type", "--delay", "30", "aB é€"});
	Xdotool({"key", "--delay", "30", "BackSpace", "Tab", "shift+Tab", "Return", "Escape", "Left", "Right",
		"Up", "Down", "Delete", "Home", "End", "Prior", "Next", "Insert", "ctrl+c", "ctrl+v", "space"});
	// In the order typed: five characters of text, then the named keys. Shift and Ctrl add no
	// lines of their own and show up in modifiers. Ctrl+C arrives as the letter c with
	// modifiers=6, not as a control byte, and a space gives the same line whether typed as text or
	// sent as a key.
	std::vector<std::string> expected = {
		"main KEY_DOWN bytes=a modifiers=0",
		"main KEY_DOWN bytes=B modifiers=1",
		"main KEY_DOWN bytes=  modifiers=0",
		"main KEY_DOWN bytes=é modifiers=0",
		"main KEY_DOWN bytes=€ modifiers=0",
		"main KEY_DOWN bytes=\\x08 modifiers=0",
		"main KEY_DOWN bytes=\\x09 modifiers=0",
		"main KEY_DOWN bytes=\\x09 modifiers=1",
		"main KEY_DOWN bytes=\\x0a modifiers=0",
		"main KEY_DOWN bytes=\\x1b modifiers=0",
		"main KEY_DOWN bytes=\\x1c modifiers=0",
		"main KEY_DOWN bytes=\\x1d modifiers=0",
		"main KEY_DOWN bytes=\\x1e modifiers=0",
		"main KEY_DOWN bytes=\\x1f modifiers=0",
		"main KEY_DOWN bytes=\\x7f modifiers=0",
		"main KEY_DOWN bytes=\\x01 modifiers=0",
		"main KEY_DOWN bytes=\\x04 modifiers=0",
		"main KEY_DOWN bytes=\\x0b modifiers=0",
		"main KEY_DOWN bytes=\\x0c modifiers=0",
		"main KEY_DOWN bytes=\\x05 modifiers=0",
		"main KEY_DOWN bytes=c modifiers=6",
		"main KEY_DOWN bytes=v modifiers=6",
		"main KEY_DOWN bytes=  modifiers=0",
	};
	std::vector<std::string> keys = WaitLines("main KEY_DOWN", expected.size());
	EXPECT_EQ(keys, expected) << probe.Output();
	// Releases of non-text keys come too.
	EXPECT_FALSE(lines_starting(probe.Output(), "main KEY_UP bytes=\\x1b").empty()) << probe.Output();
}

TEST_F(SDLScreen, ClipboardWithOtherClients)
{
	SpawnedProcess& probe = StartProbe();
	ASSERT_TRUE(WaitViewable("Tessolt").viewable);
	Command("clip-set Grüße, 世界");
	ASSERT_TRUE(probe.WaitForLine("CLIP-SET ok", kWait)) << probe.Output();
	// An X selection is served by the program that owns it, so this reads the text from the
	// running probe, and non-ASCII text has to survive the way.
	EXPECT_EQ(Helper({"clipboard-get"}), "Grüße, 世界");

	std::vector<std::string> argv = {"/usr/bin/python3", source_path("tests/support/x11_helper.py"),
		"clipboard-serve", "from élsewhere"};
	SpawnedProcess owner(argv, fEnv);
	// The probe may ask for the clipboard only once the other client owns it; earlier it would
	// find its own text from the first half of the test.
	ASSERT_TRUE(owner.WaitForLine("owned", kWait)) << owner.Errors();
	Command("clip-get");
	EXPECT_TRUE(probe.WaitForLine("CLIP from élsewhere", kWait)) << probe.Output();
	EXPECT_EQ(owner.Wait(kWait), 0) << owner.Errors();
}

TEST_F(SDLScreen, PopupTakesKeysAndClosesOnAClickOutside)
{
	SpawnedProcess& probe = StartProbe();
	ASSERT_TRUE(WaitViewable("Tessolt").viewable);
	WaitLines("main ACTIVATED active=1", 1);
	Command("popup menu 300 150 399 249");
	WindowInfo info = WaitViewable("menu");
	ASSERT_TRUE(info.viewable) << info.text;
	// The command gives inclusive edges: 300 to 399 is 100 pixels wide, 150 to 249 is 100 high.
	EXPECT_EQ(info.x, 300);
	EXPECT_EQ(info.y, 150);
	EXPECT_EQ(info.width, 100);
	EXPECT_EQ(info.height, 100);
	// An override-redirect window is one that a window manager neither places nor decorates, as a
	// menu needs.
	EXPECT_NE(info.text.find("Override Redirect State: yes"), std::string::npos) << info.text;
	EXPECT_TRUE(WaitPixel(350, 200, "255 255 200\n"));
	Screenshot("popup");

	Xdotool({"key", "Down", "x"});
	std::vector<std::string> keys = WaitLines("menu KEY_DOWN", 2);
	EXPECT_EQ(keys, (std::vector<std::string>{"menu KEY_DOWN bytes=\\x1f modifiers=0",
		"menu KEY_DOWN bytes=x modifiers=0"})) << probe.Output();
	Xdotool({"mousemove", "310", "160", "click", "1"});
	EXPECT_EQ(WaitLines("menu MOUSE_DOWN", 1),
		(std::vector<std::string>{"menu MOUSE_DOWN where=10,10 buttons=1 clicks=1"}));
	// The click at 310,160 is inside the menu, so it must not have taken the activation away.
	EXPECT_TRUE(lines_starting(probe.Output(), "menu ACTIVATED active=0").empty()) << probe.Output();

	// The point 250,150 is in the main window but left of the menu, which starts at 300. The popup
	// is told that it is no longer active, and the checks after the hide show that the click was
	// used up by this and did not reach the window below.
	Xdotool({"mousemove", "250", "150", "click", "1"});
	EXPECT_EQ(WaitLines("menu ACTIVATED", 1), (std::vector<std::string>{"menu ACTIVATED active=0"}));
	Command("hide menu");
	EXPECT_TRUE(lines_starting(probe.Output(), "main MOUSE_DOWN").empty()) << probe.Output();
	EXPECT_TRUE(lines_starting(probe.Output(), "main MOUSE_UP").empty()) << probe.Output();
	EXPECT_TRUE(lines_starting(probe.Output(), "main KEY_DOWN").empty()) << probe.Output();

	// With the popup gone, the window takes clicks and keys again.
	Xdotool({"click", "1"});
	// The pointer has not moved since the click that dismissed the menu; the same spot now belongs
	// to the main window again.
	Xdotool({"key", "y"});
	EXPECT_EQ(WaitLines("main MOUSE_DOWN", 1).size(), 1u) << probe.Output();
	EXPECT_EQ(WaitLines("main KEY_DOWN", 1), (std::vector<std::string>{"main KEY_DOWN bytes=y modifiers=0"}));
}

TEST_F(SDLScreen, ModalBlocksItsParentWhichStillPresents)
{
	SpawnedProcess& probe = StartProbe();
	ASSERT_TRUE(WaitViewable("Tessolt").viewable);
	Command("modal alert 260 150 419 229");
	WindowInfo info = WaitViewable("alert");
	ASSERT_TRUE(info.viewable) << info.text;
	EXPECT_EQ(info.x, 260);
	EXPECT_EQ(info.y, 150);
	EXPECT_EQ(info.width, 160);
	EXPECT_EQ(info.height, 80);
	std::string transient;
	Run({"xprop", "-name", "alert", "WM_TRANSIENT_FOR", "_NET_WM_WINDOW_TYPE"}, &transient);
	EXPECT_NE(transient.find("WM_TRANSIENT_FOR(WINDOW): window id #"), std::string::npos) << transient;
	// Without a window manager nothing acts on these properties, so they are read directly: the
	// parent the alert belongs to and its type as a dialog.
	EXPECT_NE(transient.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << transient;

	Xdotool({"key", "Return"});
	EXPECT_EQ(WaitLines("alert KEY_DOWN", 1), (std::vector<std::string>{"alert KEY_DOWN bytes=\\x0a modifiers=0"}));
	// Clicks, keys and the close box of the parent go nowhere while the modal is up. The
	// click is far from the one after the modal, so that the two never make a double click.
	Xdotool({"mousemove", "400", "270", "click", "1"});
	Helper({"close", "Tessolt"});
	// Keys typed into the parent go to the modal.
	Xdotool({"search", "--name", "^Tessolt$", "windowfocus", "--sync"});
	Xdotool({"key", "z"});
	EXPECT_EQ(WaitLines("alert KEY_DOWN", 2).back(), "alert KEY_DOWN bytes=z modifiers=0");
	// The parent still shows new frames.
	Command("fill main 0 0 255");
	// The point 450,280 lies in the parent (200 to 480, 100 to 300) and outside the alert (260 to
	// 419, 150 to 229), so the blue can come from the parent alone.
	EXPECT_TRUE(WaitPixel(450, 280, "0 0 255\n"));
	Screenshot("modal");
	Command("hide alert");
	// The focus goes back to the parent, which takes keys and clicks again.
	Xdotool({"key", "q"});
	EXPECT_EQ(WaitLines("main KEY_DOWN", 1), (std::vector<std::string>{"main KEY_DOWN bytes=q modifiers=0"}));
	Xdotool({"mousemove", "215", "115", "click", "1"});
	EXPECT_EQ(WaitLines("main MOUSE_DOWN", 1),
		(std::vector<std::string>{"main MOUSE_DOWN where=15,15 buttons=1 clicks=1"}));
	EXPECT_TRUE(lines_starting(probe.Output(), "main QUIT").empty());
	// Checked at the end, after a later click has arrived: a blocked click that had merely been
	// held back would show up as a second line, and a held close request as a QUIT line.
	EXPECT_EQ(lines_starting(probe.Output(), "main MOUSE_DOWN").size(), 1u) << probe.Output();
}

TEST_F(SDLScreen, RaiseShowsAndFocuses)
{
	SpawnedProcess& probe = StartProbe();
	ASSERT_TRUE(WaitViewable("Tessolt").viewable);
	// Covers the main window entirely, so the red square can be seen again only if raising really
	// changes the stacking.
	Command("window other 100 100 699 599");
	ASSERT_TRUE(WaitViewable("other").viewable);
	EXPECT_EQ(Helper({"focus"}), "other\n");
	Command("raise main");
	// The focus moves some time after the command is done, so it is polled. The check after the
	// loop reports the name that has the focus if the time ran out.
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
	while (Helper({"focus"}) != "Tessolt\n" && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_EQ(Helper({"focus"}), "Tessolt\n");
	// On top: the red square shows through where "other" covers the window.
	EXPECT_TRUE(WaitPixel(215, 115, "255 0 0\n"));

	// Raising a hidden window has to show it too. The wait for it to be unmapped comes first, or
	// the later check could pass on the state before the hide.
	Command("hide main");
	EXPECT_FALSE(WaitViewable("Tessolt", false).viewable);
	Command("raise main");
	EXPECT_TRUE(WaitViewable("Tessolt").viewable);
	EXPECT_TRUE(WaitPixel(215, 115, "255 0 0\n"));
	(void)probe;
}

TEST_F(SDLScreen, DropOfFilesMakesOneMessageInOrder)
{
	// A blank and a non-ASCII letter are characters that file URIs have to escape, so these names
	// show whether the paths are decoded on arrival.
	std::vector<std::string> files = {fRoot + "/plain.txt", fRoot + "/with blank.txt", fRoot + "/naïve file.txt"};
	for (const std::string& file : files)
		fclose(fopen(file.c_str(), "w"));
	SpawnedProcess& probe = StartProbe();
	ASSERT_TRUE(WaitViewable("Tessolt").viewable);
	std::string drop = source_path("tests/support/xdnd_drop.py");
	std::string output;

	// A text that is not a file does nothing.
	Run({"/usr/bin/python3", drop, "--text", "just words", "Tessolt"}, &output);
	EXPECT_EQ(output, "finished accepted\n");

	// The last path was never created and must be missing from the message without spoiling the
	// others. The drop at 230,140 is 30,40 in the window.
	Run({"/usr/bin/python3", drop, "--at", "230,140", "Tessolt", files[0], files[1], files[2], fRoot + "/gone.txt"},
		&output);
	EXPECT_EQ(output, "finished accepted\n");
	std::vector<std::string> data = WaitLines("main DATA", 1);
	// Exactly one line, so the text dropped before made no message, and three files made one and
	// not three.
	ASSERT_EQ(data.size(), 1u) << probe.Output();
	EXPECT_EQ(data[0], "main DATA refs=" + files[0] + "|" + files[1] + "|" + files[2] + " at=30,40");

	// A text drop of file URIs counts as files; a drop outside the window gives its centre.
	Run({"/usr/bin/python3", drop, "--text", "file://" + files[1] + "\r\n", "--at", "900,700", "Tessolt"}, &output);
	data = WaitLines("main DATA", 2);
	ASSERT_EQ(data.size(), 2u) << probe.Output();
	// The centre of 281 by 201 in whole units: 281 / 2 = 140 and 201 / 2 = 100.
	EXPECT_EQ(data[1], "main DATA refs=" + files[1] + " at=140,100");

	// Onto the window itself, past its proxy, as drops come before the proxy is there: SDL's
	// own handling takes it, at the pointer.
	Xdotool({"mousemove", "250", "150"});
	// The files are given in another order than before, so a list that had been sorted would not
	// match.
	Run({"/usr/bin/python3", drop, "--direct", "Tessolt", files[2], files[0]}, &output);
	EXPECT_EQ(output, "finished accepted\n");
	data = WaitLines("main DATA", 3);
	ASSERT_EQ(data.size(), 3u) << probe.Output();
	EXPECT_EQ(data[2], "main DATA refs=" + files[2] + "|" + files[0] + " at=50,50");
}

TEST_F(SDLScreen, KitWindowWithControlsByMouseAndKeyboard)
{
	SpawnedProcess& probe = StartProbe({}, {}, SDL_WINDOW_PROBE_PATH);
	WindowInfo info = WaitViewable("Tessolt");
	ASSERT_TRUE(info.viewable) << info.text;
	EXPECT_EQ(info.x, 200);
	EXPECT_EQ(info.y, 100);
	EXPECT_EQ(info.width, 281);
	EXPECT_EQ(info.height, 201);
	// The ids of the windows there before any menu or alert, so that WaitNewWindows later reports
	// just what these open.
	std::vector<std::string> known;
	for (const std::string& line : NewWindows({}))
		known.push_back(Id(line));

	// Text through the input method, then a paste from another program and a copy back to it.
	Helper({"keymap", "ëä"});
	// The point is 60,20 in the window, inside the text field (10,10 to 270,30).
	Xdotool({"mousemove", "260", "120", "click", "1"});
	Xdotool({"type", "--delay", "20", "zoë@exämple.org"});
	std::vector<std::string> argv = {"/usr/bin/python3", source_path("tests/support/x11_helper.py"),
		"clipboard-serve", " & cö"};
	SpawnedProcess owner(argv, fEnv);
	ASSERT_TRUE(owner.WaitForLine("owned", kWait)) << owner.Errors();
	// End puts the caret behind the typed text, so the paste is appended; the copy below expects
	// both parts in one string.
	Xdotool({"key", "End", "ctrl+v"});
	EXPECT_EQ(owner.Wait(kWait), 0) << owner.Errors();
	Xdotool({"key", "ctrl+a", "ctrl+c"});
	EXPECT_EQ(Helper({"clipboard-get"}), "zoë@exämple.org & cö");

	// The check box, by a click.
	Xdotool({"mousemove", "215", "150", "click", "1"});
	Screenshot("kit-window");

	// The popup menu: a real pop-up window beside the field, chosen by keys.
	Xdotool({"mousemove", "330", "180", "click", "1"});
	std::vector<std::string> popups = WaitNewWindows(known);
	ASSERT_EQ(popups.size(), 1u);
	EXPECT_NE(popups[0].find(" 1 "), std::string::npos) << popups[0]; // override-redirect
	Screenshot("kit-popup");
	// Bob is the second item, which the second Down reaches; Return then picks it.
	Xdotool({"key", "Down", "Down", "Return"});
	EXPECT_TRUE(probe.WaitForLine("PICKED Bob", kWait)) << probe.Output();
	EXPECT_TRUE(WaitNewWindows(known, false).empty());

	// The alert: modal over the window, which takes no input while it is up.
	Xdotool({"mousemove", "255", "272", "click", "1"});
	std::vector<std::string> alerts = WaitNewWindows(known);
	ASSERT_EQ(alerts.size(), 1u);
	std::string transient;
	Run({"xprop", "-id", Id(alerts[0]), "WM_TRANSIENT_FOR"}, &transient);
	EXPECT_NE(transient.find("window id #"), std::string::npos) << transient;
	// A click into the text field and some letters while the alert is up. Neither may get through:
	// the text printed on closing must not contain "xyz".
	Xdotool({"mousemove", "260", "120", "click", "1"});
	Xdotool({"type", "xyz"});
	Screenshot("kit-alert");
	// The line is printed once the alert has been dismissed, so its absence shows that the click
	// and the letters left the alert open.
	EXPECT_TRUE(lines_starting(probe.Output(), "ALERT").empty());
	Xdotool({"key", "Return"});
	EXPECT_TRUE(probe.WaitForLine("ALERT 0", kWait)) << probe.Output();

	Helper({"close", "Tessolt"});
	// Closing prints the field and the check box before the application quits, so both lines are
	// complete once the process has ended.
	EXPECT_EQ(probe.Wait(kWait), 0) << probe.Output() << probe.Errors();
	EXPECT_NE(probe.Output().find("TEXT=zoë@exämple.org & cö\n"), std::string::npos) << probe.Output();
	EXPECT_NE(probe.Output().find("CHECK=0\n"), std::string::npos) << probe.Output();
}

// SDL switches the process's locale to the user's while it opens the input method; the kit
// opens the display while the first window is being made, and that thread goes on meanwhile
// in the locale the process had (numbers with a point), not in the user's (a decimal comma).
TEST_F(SDLScreen, TheThreadThatOpensTheDisplayKeepsItsLocale)
{
	// The user's locale, made here: the machine need not have it.
	std::string locales = fRoot + "/locales";
	mkdir(locales.c_str(), 0755);
	ASSERT_EQ(Run({"localedef", "-c", "-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8"}), 0);
	std::string output, errors;
	std::vector<std::string> env = fEnv;
	// LOCPATH makes glibc look for locales in the folder just filled, and LC_ALL overrides the
	// other locale variables that the test machine may have set.
	env.insert(env.end(), {"LOCPATH=" + locales, "LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"});
	int status = SpawnedProcess::Run({SDL_LOCALE_PROBE_PATH}, env, &output, 20000, &errors);
	EXPECT_EQ(status, 0) << output << errors;
	// The comma in the first line proves that the made locale was really in use; without it,
	// "opening 0" would also hold on a machine where the locale failed to load.
	EXPECT_EQ(output, "user 1,5\nopening 0\nshown 1\n") << errors;
}

TEST(SDLDisplay, NoDisplayFailsFastWithOneLine)
{
	struct Case {
		std::vector<std::string> env;
	};
	// No display named at all, and a display number where no server is expected to run: the first
	// fails for want of a name, the second when connecting.
	const Case cases[] = {
		{{"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}},
		{{"DISPLAY=:4093", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}},
	};
	for (const Case& c : cases) {
		std::string output, errors;
		auto start = std::chrono::steady_clock::now();
		int status = SpawnedProcess::Run({SDL_PROBE_PATH}, c.env, &output, 20000, &errors);
		auto took = std::chrono::steady_clock::now() - start;
		EXPECT_EQ(status, 2) << output << errors;
		// Well under the 20 seconds that Run allows, so a probe that hangs or keeps trying to
		// connect fails here.
		EXPECT_LT(took, std::chrono::seconds(10));
		// rfind with position 0 looks at the start alone, so this tests that the message begins
		// with these words; the reason after the colon is left open.
		EXPECT_EQ(errors.rfind("cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?): ", 0), 0u) << errors;
		EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
		EXPECT_EQ(output, "");
	}
}

}
