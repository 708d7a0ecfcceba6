// Which installed entry opens what: the send entry takes files but is neither an application
// of the menus nor an opener of any type, and each file manager's action takes files and folders.

#include "Installed.h"

#include <TestHome.h>

#include <gtest/gtest.h>

namespace {

struct EntryCheck {
	const char* check; // desktop_files.py command
	const char* file;  // under the prefix
};

void PrintTo(const EntryCheck& test, std::ostream* out)
{
	*out << test.check << " " << test.file;
}

class InstalledEntry : public testing::TestWithParam<EntryCheck> {
};

TEST_P(InstalledEntry, HasNoFault)
{
	Installed installed;
	ASSERT_EQ(installed.status, 0) << installed.output << installed.errors;
	std::string output, errors;
	EXPECT_EQ(SpawnedProcess::Run({"/usr/bin/python3", Helper(), GetParam().check, installed / GetParam().file}, {},
		&output, 20000, &errors), 0) << errors;
	EXPECT_EQ(output, "ok\n");
}

INSTANTIATE_TEST_SUITE_P(Install, InstalledEntry, testing::Values(
	EntryCheck{"sendentry", "share/applications/tessolt-send-by-email.desktop"},
	EntryCheck{"action", "share/file-manager/actions/tessolt-send.desktop"}),
	[](const testing::TestParamInfo<EntryCheck>& info) { return std::string(info.param.check); });

TEST(Install, WindowClassOfTheApplicationEntry)
{
	Installed installed;
	ASSERT_EQ(installed.status, 0) << installed.output << installed.errors;
	std::string entry = ReadFile(installed / "share/applications/tessolt.desktop");
	EXPECT_NE(entry.find("\nStartupWMClass=Tessolt\n"), std::string::npos) << entry;
}

// After update-desktop-database (which packages and users run) on the installed entries, with
// nothing else installed that could hide a fault, no type opens Tessolt by default.
TEST(Install, NeverTheDefaultOpener)
{
	Installed installed;
	ASSERT_EQ(installed.status, 0) << installed.output << installed.errors;
	TestHome home;
	std::vector<std::string> env = {"XDG_DATA_DIRS=" + (installed / "share"), "XDG_CONFIG_DIRS=" + (home / "etc"),
		"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"};
	std::string output, errors;
	ASSERT_EQ(SpawnedProcess::Run({"update-desktop-database", installed / "share/applications"}, env, &output, 20000,
		&errors), 0) << errors;
	ASSERT_TRUE(std::filesystem::exists(installed / "share/applications/mimeinfo.cache"));
	for (const char* type : {"inode/directory", "application/octet-stream", "text/plain", "application/zip"}) {
		EXPECT_EQ(SpawnedProcess::Run({"xdg-mime", "query", "default", type}, env, &output, 20000, &errors), 0)
			<< type << ": " << errors;
		EXPECT_EQ(output.find("tessolt"), std::string::npos) << type << ": " << output;
		SpawnedProcess::Run({"gio", "mime", type}, env, &output, 20000, &errors);
		EXPECT_EQ(output.find("tessolt"), std::string::npos) << type << ": " << output;
	}
}

} // namespace
