// The installed "Send by e-mail" started as the file managers start it: Thunar's Send To entry
// through GIO, the Nautilus extension through nautilus-python's API; small selections with
// shell characters and selections far over the kernel's cap on one argument. And GIO's view of
// the installed desktop entries, which is what GTK file managers list.

#include "../addon/HostScreen.h"
#include "Installed.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <set>
#include <signal.h>

namespace {

std::string FileManagers()
{
	return std::string(TESSOLT_SOURCE_DIR) + "/tests/install/file_managers.py";
}

std::vector<std::string> Lines(const std::string& text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line))
		lines.push_back(line);
	return lines;
}

// The processes whose windows describe themselves in the folder.
std::set<int> InspectedPids(const std::string& folder)
{
	std::set<int> pids;
	DIR* dir = opendir(folder.c_str());
	if (dir == nullptr)
		return pids;
	while (struct dirent* entry = readdir(dir)) {
		int pid = atoi(entry->d_name);
		if (pid > 0)
			pids.insert(pid);
	}
	closedir(dir);
	return pids;
}

bool Running(int pid)
{
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::string text;
	std::getline(stat, text);
	size_t close = text.rfind(')');
	return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

struct Launch {
	const char* manager; // "thunar" or "nautilus"
	bool large;          // 3,200 long paths instead of a few names with shell characters
};

void PrintTo(const Launch& test, std::ostream* out)
{
	*out << test.manager << (test.large ? " large" : " small");
}

class FileManagerLaunch : public testing::TestWithParam<Launch> {
};

TEST_P(FileManagerLaunch, OpensTheWindowOnTheWholeSelection)
{
	const Launch& test = GetParam();
	Installed installed;
	ASSERT_EQ(installed.status, 0) << installed.output << installed.errors;
	HostScreen screen;
	ASSERT_TRUE(screen.Ready()) << screen.x.Error();

	std::vector<std::string> names, files;
	if (test.large) {
		// About 280 bytes a path: 900 KB in all, seven times what one argument may hold.
		std::string folder = "files/" + std::string(120, 'f') + "/";
		for (int i = 0; i < 3200; i++) {
			char name[32];
			snprintf(name, sizeof(name), "-%04d.txt", i);
			names.push_back(std::string(100, 'n') + name);
		}
		for (const std::string& name : names)
			files.push_back(screen.home.MakeFile(folder + name, ""));
	} else {
		// "*" first: a selection that went through globbing would come out in another order.
		names = {"*", "my file.txt", "it's $HOME;.txt"};
		for (const std::string& name : names)
			files.push_back(screen.home.MakeFile("files/" + name, name));
	}
	std::string listing;
	for (const std::string& file : files)
		listing += file + "\n";
	std::string list = screen.home.MakeFile("selection", listing);

	std::vector<std::string> argv = {"/usr/bin/python3", FileManagers()};
	if (std::string(test.manager) == "thunar")
		argv.insert(argv.end(), {"sendto", installed / "share/Thunar/sendto/tessolt-send-by-email.desktop", list});
	else
		argv.insert(argv.end(), {"nautilus", installed / "share/nautilus-python/extensions/tessolt-send-by-email.py",
			list});
	std::string output;
	ASSERT_EQ(screen.Run(argv, &output), 0);
	if (std::string(test.manager) == "nautilus") {
		EXPECT_EQ(output, "item Send by e-mail\n");
	}

	ASSERT_FALSE(screen.WaitForWindow().empty());
	std::set<int> pids;
	ASSERT_TRUE(HostScreen::Poll([&] { return (pids = InspectedPids(screen.inspect)).size() == 1; }))
		<< pids.size() << " processes";
	int pid = *pids.begin();
	Inspection window;
	EXPECT_TRUE(HostScreen::Poll([&] {
		for (const Inspection& w : Inspection::ReadAll(screen.inspect, pid)) {
			const Inspection::View* list = w.title == "Tessolt" ? w.Find("list") : nullptr;
			if (list != nullptr && list->Get("rows") == std::to_string(files.size())) {
				window = w;
				return true;
			}
		}
		return false;
	}, 60000));
	if (test.large) {
		const Inspection::View* shown = window.Find("list");
		ASSERT_NE(shown, nullptr);
		std::vector<std::string> drawn = shown->Drawn();
		ASSERT_FALSE(drawn.empty());
		EXPECT_EQ(drawn[0], files[0]);
		screen.Close();
	} else {
		screen.Send(false);
		std::vector<std::string> mails = screen.WaitForMails(1);
		ASSERT_EQ(mails.size(), 1u);
		EXPECT_EQ(screen.Attachments(mails[0]), names);
	}
	EXPECT_TRUE(HostScreen::Poll([&] { return !Running(pid); }));
	EXPECT_TRUE(screen.WaitForNoWindow());
	if (Running(pid))
		kill(pid, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Install, FileManagerLaunch, testing::Values(
	Launch{"thunar", false},
	Launch{"thunar", true},
	Launch{"nautilus", false},
	Launch{"nautilus", true}),
	[](const testing::TestParamInfo<Launch>& info) {
		return std::string(info.param.manager) + (info.param.large ? "Large" : "Small");
	});

// What GTK file managers offer in menus and in "Open With Other Application": one Tessolt, the
// program; the send entry is there for the file managers' own actions only.
TEST(Install, GioListsOnlyTheProgram)
{
	Installed installed;
	ASSERT_EQ(installed.status, 0) << installed.output << installed.errors;
	TestHome home;
	std::string output, errors;
	ASSERT_EQ(SpawnedProcess::Run({"/usr/bin/python3", FileManagers(), "apps"}, {"XDG_DATA_DIRS=" + (installed / "share"),
		"XDG_DATA_HOME=" + (home / ".local/share"), "XDG_CONFIG_HOME=" + (home / ".config"), "XDG_CONFIG_DIRS=" +
		(home / "etc")}, &output, 20000, &errors), 0) << errors;
	std::set<std::string> ours;
	for (const std::string& line : Lines(output)) {
		if (line.find("tessolt") != std::string::npos)
			ours.insert(line);
	}
	EXPECT_EQ(ours, (std::set<std::string>{"shown tessolt.desktop", "hidden tessolt-send-by-email.desktop"})) << output;
}

} // namespace
