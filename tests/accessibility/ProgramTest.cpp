// The built program on a private X server: it opens nothing of ATK until a screen reader switches
// accessibility on, and is found once one does, however late.

#include "AtSpiSession.h"
#include "ScreenReader.h"

#include <ProgramScreen.h>
#include <SpawnedProcess.h>
#include <WaitUntil.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Looks for the name anywhere in the process's memory map. "libatk" therefore also matches
// "libatk-bridge", and its absence rules out both libraries.
bool Maps(pid_t process, const std::string& library)
{
	std::ifstream maps("/proc/" + std::to_string(process) + "/maps");
	std::stringstream text;
	text << maps.rdbuf();
	return text.str().find(library) != std::string::npos;
}

// The line break after the name keeps a longer title that merely begins with it from matching.
bool HasWindow(const ProgramScreen& screen, const std::string& name)
{
	std::string output;
	SpawnedProcess::Run(ProgramScreen::HelperCommand({"windows"}), screen.Environment(), &output, 15000);
	return output.find(" " + name + "\n") != std::string::npos;
}

} // namespace

TEST(AccessibleProgram, AScreenReaderStartedLaterFindsTheWindow)
{
	ProgramScreen screen;
	ASSERT_TRUE(screen.x.IsRunning()) << screen.x.Error();
	// Started with accessibility off; Enable() below switches it on while the program is already
	// running.
	AtSpiSession bus(false);
	ASSERT_TRUE(bus.IsRunning()) << bus.Error();
	SpawnedProcess app({ProgramScreen::Binary("Tessolt")}, screen.Environment());
	ASSERT_TRUE(WaitUntil([&] { return HasWindow(screen, "Tessolt"); }, 20000));
	// Checked once the window is up, so that the program's normal start has had its chance to load
	// the library.
	EXPECT_FALSE(Maps(app.Pid(), "libatk"));

	ASSERT_TRUE(bus.Enable());
	std::string tree = ScreenReader(app.Pid()).Tree();
	// rfind() with position 0 can match only at the very start, so this tests a prefix.
	EXPECT_EQ(tree.rfind("application \"Tessolt\"\n  frame \"Tessolt\"", 0), 0u) << tree;
	EXPECT_NE(tree.find("      push button \"Send\"\n"), std::string::npos) << tree;
	EXPECT_TRUE(Maps(app.Pid(), "libatk-bridge"));

	EXPECT_EQ(SpawnedProcess::Run(ProgramScreen::HelperCommand({"close", "Tessolt"}), screen.Environment(),
		nullptr, 15000), 0);
	// Closing the only window must still end the program normally after the bridge was loaded into
	// it.
	EXPECT_EQ(app.Wait(15000), 0);
}
