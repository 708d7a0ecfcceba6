// Orca, the screen reader, started beside the window: what it says as the focus moves, read from
// its debug log (it logs each utterance, whether or not a speech server answers).

#include "AtSpiSession.h"
#include "HeadlessTest.h"
#include "TestHome.h"
#include "TessoltWindow.h"

#include <InterfaceDefs.h>
#include <SpawnedProcess.h>
#include <WaitUntil.h>
#include <XvfbServer.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

std::string ReadFile(const std::string& path)
{
	std::ifstream file(path);
	std::stringstream text;
	text << file.rdbuf();
	return text.str();
}

// The lines of the log with what Orca said.
std::string Speech(const std::string& log)
{
	std::istringstream lines(log);
	std::string said;
	for (std::string line; std::getline(lines, line);) {
		if (line.find("SPEECH OUTPUT:") != std::string::npos)
			said += line + "\n";
	}
	return said;
}

} // namespace

TEST(AccessibleWithOrca, OrcaSpeaksTheWindowAndTheControlThatTakesTheFocus)
{
	TestHome home;
	// Orca is a GTK program: it needs a screen of its own, though the window is on the headless one.
	XvfbServer x;
	ASSERT_TRUE(x.IsRunning()) << x.Error();
	AtSpiSession& bus = AtSpiSession::OfThisProcess();
	ASSERT_TRUE(bus.IsRunning()) << bus.Error();
	CTessoltWindow* window = new CTessoltWindow();
	BMessenger messenger(window);
	int32 id = ShowAndWait(window);
	ASSERT_GE(id, 0);

	std::string log = home / "orca.log";
	std::vector<std::string> env = x.Environment();
	// In a process namespace of its own: Orca will not start while any other Orca of this user
	// runs on the machine, another test's as well.
	SpawnedProcess orca({"unshare", "--pid", "--mount-proc", "--kill-child", "/usr/bin/python3",
		TESSOLT_ORCA_LINE_LOG, "--debug-file=" + log, "-u", home / "orca"}, env);
	auto said = [&](const std::string& words) {
		return ReadFile(log).find("SPEECH OUTPUT: '" + words + "'") != std::string::npos;
	};
	// It finds the window and names it.
	ASSERT_TRUE(WaitUntil([&] { return said("Tessolt frame."); }, 60000)) << ReadFile(log).substr(0, 8000);

	const char tab[] = {B_TAB, 0};
	Display()->PressKey(id, tab);
	EXPECT_TRUE(WaitUntil([&] { return said("To: combo box."); }, 30000)) << Speech(ReadFile(log));
	Display()->PressKey(id, tab);
	EXPECT_TRUE(WaitUntil([&] { return said("To: text."); }, 30000)) << Speech(ReadFile(log));
	orca.Terminate();
	orca.Wait(10000);
	if (messenger.LockTarget() == B_OK)
		window->Quit();
}
