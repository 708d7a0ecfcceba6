// The add-on loaded into the add-on host, as processes on a private X server.

#include "HostScreen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace {

// Returns the whole file byte for byte; a file that cannot be opened gives an empty string, which
// the checks on its contents then report.
std::string ReadFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One selection handed to the add-on and what must come of it. The same rows are expected twice:
// as the window's list and as the attachments of the mail.
struct SelectionCase {
	const char* name;
	std::vector<std::string> selection; // under the home; "-" before a name: made, then deleted
	const char* folder;                 // the host's working folder, under the home
	// Bare file names, in the order in which they must appear.
	std::vector<std::string> rows;
};

// googletest finds this overload by the argument's type and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const SelectionCase& test, std::ostream* out)
{
	*out << test.name;
}

class Selection : public testing::TestWithParam<SelectionCase> {
};

} // namespace

// Each selection is sent without packing, so the mail's attachments are the rows in order. The
// host makes a second call afterwards: the send ended the window, not the host.
TEST_P(Selection, GivesItsUsableEntriesOnceEachInOrder)
{
	const SelectionCase& test = GetParam();
	HostScreen screen;
	ASSERT_TRUE(screen.Ready()) << screen.x.Error();
	// A file in the folder that "FolderHasNoEffect" uses as working folder. It would turn up in
	// the rows if the add-on took files from there.
	screen.home.MakeFile("shown/elsewhere.txt", "not selected");
	std::vector<std::string> files;
	for (std::string name : test.selection) {
		// "-files/gone.txt" is created and removed again, so the host is given a well-formed path
		// whose entry no longer exists.
		bool gone = name[0] == '-';
		if (gone)
			name = name.substr(1);
		// A name with a leading slash is used as it stands and never created; the others are made
		// under the home.
		std::string path = name[0] == '/' ? name : screen.home / name;
		if (name[0] != '/')
			screen.home.MakeFile(name, "content of " + name);
		if (gone)
			std::filesystem::remove(path);
		files.push_back(path);
	}
	std::string folder = test.folder[0] != '\0' ? screen.home / test.folder : "";
	SpawnedProcess& host = screen.Start(files, 2, folder);

	std::string first = screen.WaitForWindow();
	ASSERT_FALSE(first.empty()) << host.Errors();
	// Turns the expected names into the full paths that the list shows. The break takes the first
	// match only, so a, b, a with the rows a, b gives two paths. This relies on no two folders of
	// a case using the same file name.
	std::vector<std::string> paths;
	for (const std::string& row : test.rows) {
		for (const std::string& file : files) {
			if (std::filesystem::path(file).filename() == row) {
				paths.push_back(file);
				break;
			}
		}
	}
	EXPECT_EQ(screen.WaitForRows(paths.size()), paths);
	// The entry waits for the window.
	EXPECT_EQ(host.Wait(300), -1);

	screen.Send(false);
	std::vector<std::string> mails = screen.WaitForMails(1);
	ASSERT_EQ(mails.size(), 1u) << host.Errors();
	// The order counts here as well: the attachments must follow the rows.
	EXPECT_EQ(screen.Attachments(mails[0]), test.rows);
	std::string mail = ReadFile(mails[0]);
	EXPECT_NE(mail.find("To: friend@example.org"), std::string::npos) << mail;
	EXPECT_NE(mail.find("Subject: Holiday"), std::string::npos) << mail;

	// Given the first window, this waits for a different one, which belongs to the host's second
	// call.
	std::string second = screen.WaitForWindow(first);
	EXPECT_FALSE(second.empty());
	// Wait(0) only looks: -1 means that the host is still running.
	EXPECT_EQ(host.Wait(0), -1);
	screen.Close();
	EXPECT_EQ(host.Wait(HostScreen::kWait), 0) << host.Errors();
	EXPECT_TRUE(screen.WaitForNoWindow());
	// Entries that were deleted or never existed must be left out silently, without a word on the
	// error output.
	EXPECT_EQ(host.Errors(), "");
}

// "FoldersAlternate" combines the rules: a, b, c, c again, a deleted file and d leave a, b, c, d,
// although their folders take turns. The function at the end names each test after its case, so
// the names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(AddOnHost, Selection, testing::Values(
	SelectionCase{"ThreeFiles", {"files/c.txt", "files/a.txt", "files/b.txt"}, "", {"c.txt", "a.txt", "b.txt"}},
	SelectionCase{"DeletedEntry", {"files/a.txt", "-files/gone.txt", "files/b.txt"}, "", {"a.txt", "b.txt"}},
	SelectionCase{"PathInNoFolder", {"/nonexistent-folder/x.txt", "files/a.txt"}, "", {"a.txt"}},
	SelectionCase{"SameFileTwice", {"files/a.txt", "files/b.txt", "files/a.txt"}, "", {"a.txt", "b.txt"}},
	SelectionCase{"FoldersAlternate", {"files/a.txt", "other/b.txt", "files/c.txt", "files/c.txt", "-other/gone.txt",
		"other/d.txt"}, "", {"a.txt", "b.txt", "c.txt", "d.txt"}},
	SelectionCase{"NoRefs", {}, "", {}},
	SelectionCase{"FolderHasNoEffect", {"shown/one.txt"}, "shown", {"one.txt"}}),
	[](const testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

TEST(AddOnHost, ClosingTheWindowEndsTheCallNotTheHost)
{
	HostScreen screen;
	ASSERT_TRUE(screen.Ready()) << screen.x.Error();
	SpawnedProcess& host = screen.Start({screen.home.MakeFile("a.txt", "a")}, 2);
	std::string first = screen.WaitForWindow();
	ASSERT_FALSE(first.empty()) << host.Errors();

	screen.Close();
	// A new window proves that the first call returned and that the host went on to its second.
	std::string second = screen.WaitForWindow(first);
	ASSERT_FALSE(second.empty());
	EXPECT_EQ(host.Wait(0), -1);

	screen.Close();
	EXPECT_EQ(host.Wait(HostScreen::kWait), 0) << host.Errors();
	EXPECT_TRUE(screen.WaitForNoWindow());
}

TEST(AddOnHost, ArchiverFailureEndsTheWindowNotTheHost)
{
	HostScreen screen;
	ASSERT_TRUE(screen.Ready()) << screen.x.Error();
	// Stands in for the archiver: it writes its arguments, one a line, to a file in the home and
	// then fails with a nonzero status.
	screen.WriteScript("bin/zip", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/zip-arguments\"\nexit 12\n");
	std::string file = screen.home.MakeFile("files/a.txt", "a");
	SpawnedProcess& host = screen.Start({file}, 2);
	std::string first = screen.WaitForWindow();
	ASSERT_FALSE(first.empty()) << host.Errors();
	// The window shows before the selection has joined its list.
	EXPECT_EQ(screen.WaitForRows(1).size(), 1u);

	screen.Send(true);
	// Two alerts in turn, each dismissed with Enter; then the window goes and the next call
	// opens a new one.
	std::regex command("zip -ry " + screen.home.Path() + "/zipmail_[0-9]{2}\\.zip " + file + " ?");
	// The tests for the two alerts in the order they appear: first the fixed message, then the
	// command line that failed. The archive's two digits vary, hence the pattern.
	std::vector<std::function<bool(const std::string&)>> alerts = {
		[](const std::string& text) { return text == "Something wen horribly wrong!"; },
		[&](const std::string& text) { return std::regex_match(text, command); }};
	for (size_t i = 0; i < alerts.size(); i++) {
		std::string shown;
		// Called for what is on screen until it returns true. The text seen last stays in "shown",
		// so a failure message can tell what stood there instead.
		bool found = screen.WaitForInspection("", [&](const Inspection& alert) {
			const Inspection::View* view = alert.Find("alert");
			if (alert.kind != "modal" || view == nullptr)
				return false;
			shown.clear();
			// The alert draws its text in several lines when it is long; joined with spaces they
			// can be compared as one string.
			for (const std::string& line : view->Drawn())
				shown += (shown.empty() ? "" : " ") + line;
			return alerts[i](shown);
		});
		EXPECT_TRUE(found) << "alert " << i + 1 << ": " << shown;
		// The mail window stays behind each alert, and the host must not have started its second
		// call yet.
		EXPECT_EQ(screen.TessoltWindows(), std::vector<std::string>{first});
		screen.Xdotool({"key", "Return"});
	}
	std::string second = screen.WaitForWindow(first);
	EXPECT_FALSE(second.empty());
	EXPECT_EQ(host.Wait(0), -1);
	// The alert shows a command as text; this file shows what really arrived: "-ry", the archive
	// and the selected file, each as one argument.
	std::string arguments = ReadFile(screen.home / "zip-arguments");
	EXPECT_TRUE(std::regex_match(arguments, std::regex("-ry\n" + screen.home.Path() + "/zipmail_[0-9]{2}\\.zip\n"
		+ file + "\n"))) << arguments;
	// A failed archive must not lead to a mail without it.
	EXPECT_TRUE(screen.Mails().empty());

	screen.Close();
	EXPECT_EQ(host.Wait(HostScreen::kWait), 0) << host.Errors();
}

// However far the adding of a big selection has got when the window is closed, the call ends
// cleanly and the host goes on.
TEST(AddOnHost, WindowClosedWhileTheSelectionIsAdded)
{
	HostScreen screen;
	ASSERT_TRUE(screen.Ready()) << screen.x.Error();
	std::vector<std::string> files;
	for (int i = 0; i < 3000; i++)
		files.push_back(screen.home.MakeFile("many/file" + std::to_string(i), ""));
	SpawnedProcess& host = screen.Start(files, 2);
	std::string first = screen.WaitForWindow();
	ASSERT_FALSE(first.empty()) << host.Errors();
	// Closed without waiting for any rows, unlike in the other tests, because the adding may still
	// be under way at this moment.
	screen.Close();

	std::string second = screen.WaitForWindow(first);
	ASSERT_FALSE(second.empty()) << host.Errors();
	screen.Close();
	EXPECT_EQ(host.Wait(HostScreen::kWait), 0) << host.Errors();
	// The error output must stay empty too, since trouble between the adding and the closing could
	// show there without changing the exit status.
	EXPECT_EQ(host.Errors(), "");
}

// The expected status tells two kinds of refusal apart: 2 for arguments that make no sense, 1 for
// an add-on that cannot be loaded or run.
struct UsageCase {
	const char* name;
	std::vector<std::string> arguments;
	int status;
	const char* message;
	const char* folder = NULL; // the working folder, when not this one
};

void PrintTo(const UsageCase& test, std::ostream* out)
{
	*out << test.name;
}

class HostUsage : public testing::TestWithParam<UsageCase> {
};

TEST_P(HostUsage, RefusesWhatItCannotRun)
{
	const UsageCase& test = GetParam();
	TestHome home;
	std::vector<std::string> argv;
	// env changes to the folder and then runs the host, so only the child's working folder differs
	// and the test's own stays.
	if (test.folder != NULL)
		argv = {"env", "-C", test.folder};
	argv.push_back(HostScreen::Binary("tessolt-addon-host"));
	// "ADDON" stands for the path of the built add-on, which the table of cases does not spell
	// out.
	for (const std::string& argument : test.arguments)
		argv.push_back(argument == "ADDON" ? HostScreen::Binary("Tessolt.so") : argument);
	std::string output, errors;
	EXPECT_EQ(SpawnedProcess::Run(argv, {"DISPLAY", "WAYLAND_DISPLAY", "TESSOLT_DISPLAY"}, &output,
		HostScreen::kWait, &errors), test.status);
	EXPECT_NE(errors.find(test.message), std::string::npos) << errors;
}

// The cases stop at successive stages. libm loads but lacks the entry; the real add-on gets as far
// as needing a display. A bare "Tessolt.so" reaches that same point from its own folder, which
// proves it was found there, while "libm.so.6" is refused from "/", although the system's loader
// would find it by that name.
INSTANTIATE_TEST_SUITE_P(AddOnHost, HostUsage, testing::Values(
	UsageCase{"NoAddOn", {}, 2, "usage: tessolt-addon-host"},
	UsageCase{"NoCount", {"--calls", "0", "ADDON"}, 2, "usage: tessolt-addon-host"},
	UsageCase{"BadCount", {"--calls", "x", "ADDON"}, 2, "usage: tessolt-addon-host"},
	UsageCase{"AddOnMissing", {"/nonexistent/Tessolt.so"}, 1, "cannot load /nonexistent/Tessolt.so"},
	UsageCase{"NotAnAddOn", {"/bin/true"}, 1, "cannot load /bin/true"},
	UsageCase{"NoEntry", {"/lib/x86_64-linux-gnu/libm.so.6"}, 1, "has no process_refs entry"},
	UsageCase{"NoDisplay", {"ADDON"}, 1, "display"},
	// A bare name is a file in the working folder, never a library found elsewhere.
	UsageCase{"BareNameInTheFolder", {"Tessolt.so"}, 1, "display", TESSOLT_BINARY_DIR},
	UsageCase{"BareNameNotSearched", {"libm.so.6"}, 1, "cannot load libm.so.6", "/"}),
	[](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });
