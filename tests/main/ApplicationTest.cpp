// The built Tessolt as a process on a private X server.

#include <ProgramScreen.h>
#include <SpawnedProcess.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Starts the built program on a private X server and checks its life as a process: its window, a
// second start that hands over to the first, the exit status after closing, and the error without
// a display. Screen asks a helper program about windows and focus, and the tests poll the answers,
// because a window or a focus change shows up some time after the start that causes it.
const int kWait = 15000;

struct Screen : ProgramScreen {
	int Helper(const std::vector<std::string>& arguments, std::string* output = NULL)
	{
		return SpawnedProcess::Run(HelperCommand(arguments), Environment(), output, kWait);
	}

	// Mapped top-level windows named "Tessolt", as "X Y W H".
	std::vector<std::string> TessoltWindows()
	{
		std::string output;
		Helper({"windows"}, &output);
		std::vector<std::string> found;
		std::istringstream lines(output);
		std::string id, x, y, w, h, override, name;
		// getline takes the rest of the line after the six fields, so a name with blanks stays
		// whole and keeps the blank before it; hence the comparison with " Tessolt".
		while (lines >> id >> x >> y >> w >> h >> override && std::getline(lines, name)) {
			if (name == " Tessolt")
				found.push_back(x + " " + y + " " + w + " " + h);
		}
		return found;
	}

	bool WaitForWindows(size_t count)
	{
		// 300 pauses of 50 ms make about 15 seconds, plus the time the helper takes.
		for (int i = 0; i < 300; i++) {
			if (TessoltWindows().size() == count)
				return true;
			usleep(50000);
		}
		return false;
	}
};

} // namespace

TEST(Application, ShowsItsWindowAndEndsWithStatusZeroWhenClosed)
{
	Screen screen;
	ASSERT_TRUE(screen.x.IsRunning()) << screen.x.Error();
	SpawnedProcess app({Screen::Binary("Tessolt")}, screen.Environment());
	ASSERT_TRUE(screen.WaitForWindows(1));
	EXPECT_EQ(screen.TessoltWindows()[0], "200 100 281 201");
	EXPECT_EQ(screen.Helper({"screenshot", Screen::OutputFolder() + "/tessolt-window.png"}), 0);

	EXPECT_EQ(screen.Helper({"close", "Tessolt"}), 0);
	EXPECT_EQ(app.Wait(kWait), 0);
}

TEST(Application, SecondStartMakesNoSecondWindow)
{
	Screen screen;
	ASSERT_TRUE(screen.x.IsRunning()) << screen.x.Error();
	SpawnedProcess first({Screen::Binary("Tessolt")}, screen.Environment());
	ASSERT_TRUE(screen.WaitForWindows(1));

	// Another program's window takes the focus; the second start brings Tessolt's back.
	SpawnedProcess other({SDL_PROBE_PATH, "Probe", "500", "300", "700", "400"}, screen.Environment());
	ASSERT_TRUE(other.WaitForLine("READY", kWait));
	std::string focus;
	for (int i = 0; i < 100 && focus != "Probe\n"; i++) {
		usleep(50000);
		screen.Helper({"focus"}, &focus);
	}
	EXPECT_EQ(focus, "Probe\n");

	SpawnedProcess second({Screen::Binary("Tessolt")}, screen.Environment());
	EXPECT_EQ(second.Wait(kWait), 0);
	// focus still holds "Probe\n" from the loop above, so the helper is asked afresh at least
	// once.
	for (int i = 0; i < 100 && focus != "Tessolt\n"; i++) {
		usleep(50000);
		screen.Helper({"focus"}, &focus);
	}
	EXPECT_EQ(focus, "Tessolt\n");
	// Each later start ends cleanly wherever its own display start had got to when it found the first.
	for (int i = 0; i < 5; i++) {
		SpawnedProcess again({Screen::Binary("Tessolt")}, screen.Environment());
		// The first two starts came before the loop, so i = 0 is start 3.
		EXPECT_EQ(again.Wait(kWait), 0) << "start " << i + 3;
	}
	// Counted after the later starts too, none of which may leave a window.
	EXPECT_EQ(screen.TessoltWindows().size(), 1u);
	other.Terminate();

	EXPECT_EQ(screen.Helper({"close", "Tessolt"}), 0);
	EXPECT_EQ(first.Wait(kWait), 0);

	// Once the first has ended, a new start runs again.
	SpawnedProcess third({Screen::Binary("Tessolt")}, screen.Environment());
	ASSERT_TRUE(screen.WaitForWindows(1));
	EXPECT_EQ(screen.Helper({"close", "Tessolt"}), 0);
	EXPECT_EQ(third.Wait(kWait), 0);
}

TEST(Application, WithoutADisplayItSaysSoInOneLine)
{
	TestHome home;
	std::string output, errors;
	int status = SpawnedProcess::Run({Screen::Binary("Tessolt")},
		{"DISPLAY", "WAYLAND_DISPLAY", "TESSOLT_DISPLAY", "SDL_VIDEODRIVER"}, &output, kWait, &errors);
	EXPECT_EQ(status, 1);
	// Exactly one newline means one line, with no further messages from libraries around it.
	EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
	EXPECT_NE(errors.find("display"), std::string::npos) << errors;
}
