// cmake --install into a temporary prefix: what lands there, the desktop entries, the user's
// file-manager actions, and the installed programs run from them.

#include "../addon/HostScreen.h"
#include "Installed.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

// Splits on newlines and drops them. A final newline adds no extra entry, so "a\nb\n" gives {"a",
// "b"} and empty text gives an empty vector, while a blank line in the middle stays as "".
std::vector<std::string> Lines(const std::string& text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line))
		lines.push_back(line);
	return lines;
}

// Empty fields between separators are kept, so with a tab "a\t\tb" gives {"a", "", "b"}; an empty
// line gives no words at all. Callers read words[0] directly, so the lines they pass must not be
// blank.
std::vector<std::string> Split(const std::string& line, char separator)
{
	std::vector<std::string> words;
	std::istringstream in(line);
	std::string word;
	while (std::getline(in, word, separator))
		words.push_back(word);
	return words;
}

// True only when owner, group and others may all execute the file: 0755 passes, 0744 does not, as
// 0744 & 0111 is 0100. stat() follows symbolic links, and a missing file counts as not executable.
bool IsExecutable(const std::string& path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111;
}

// The user's file-manager actions: the installed command, in a home of its own.
int Actions(const Installed& installed, const std::vector<std::string>& arguments,
	const std::vector<std::string>& env = {}, std::string* errors = NULL)
{
	std::vector<std::string> argv = {installed / "bin/tessolt-file-manager-actions"};
	argv.insert(argv.end(), arguments.begin(), arguments.end());
	// Standard output is collected and dropped; callers get the exit status and, if they pass a
	// string, the error text.
	std::string output;
	return SpawnedProcess::Run(argv, env, &output, 20000, errors);
}

// Returns what the helper prints for the file, one id a line. A file it cannot parse is recorded
// with EXPECT, since ASSERT needs a function that returns void; the caller then goes on with
// whatever lines came out.
std::vector<std::string> UcaIds(const std::string& path)
{
	std::string output, errors;
	int status = SpawnedProcess::Run({"/usr/bin/python3", Helper(), "uca", path}, {}, &output, 20000, &errors);
	EXPECT_EQ(status, 0) << path << " is not well-formed: " << errors << "\n" << ReadFile(path);
	return Lines(output);
}

} // namespace

TEST(Install, PutsEveryPartInThePrefix)
{
	Installed installed;
	ASSERT_EQ(installed.status, 0) << installed.output << installed.errors;

	// The library folder comes from the build's configuration, so it is not spelled out like the
	// other paths. The same relative path is used again below for the Exec line of the send entry.
	const std::string addOn = std::string(TESSOLT_INSTALL_LIBDIR) + "/tessolt/add-ons/Tessolt.so";
	for (const char* program : {"Tessolt", "tessolt-addon-host", "people", "tessolt-maild", "tessolt-mail-settings",
			 "tessolt-file-manager-actions"})
		EXPECT_TRUE(IsExecutable(installed / ("bin/" + std::string(program)))) << program;
	// Dolphin takes only service menus that may be executed.
	EXPECT_TRUE(IsExecutable(installed / "share/kio/servicemenus/tessolt-send-by-email.desktop"));
	for (const std::string& file : {addOn, std::string("share/applications/tessolt.desktop"),
			 std::string("share/applications/tessolt-send-by-email.desktop"),
			 std::string("share/nemo/actions/tessolt-send-by-email.nemo_action"),
			 std::string("share/file-manager/actions/tessolt-send.desktop"),
			 std::string("share/Thunar/sendto/tessolt-send-by-email.desktop"),
			 std::string("share/nautilus-python/extensions/tessolt-send-by-email.py"),
			 std::string("lib/systemd/user/tessolt-maild.service")})
		EXPECT_TRUE(std::filesystem::is_regular_file(installed / file)) << file;

	// The icon in the theme at every size launchers and taskbars ask for, and scalable.
	auto bigEndian = [](uint32_t value) {
		// The four bytes of a number, most significant first, as PNG stores them: 256 becomes 00
		// 00 01 00. The braces build the string byte by byte, so zero bytes are kept where a C
		// string would end at the first one.
		return std::string{char(value >> 24), char(value >> 16 & 0xff), char(value >> 8 & 0xff), char(value & 0xff)};
	};
	for (int side : {16, 24, 32, 48, 64, 128, 256}) {
		std::string size = std::to_string(side) + "x" + std::to_string(side);
		std::string png = ReadFile(installed / "share/icons/hicolor/" + size + "/apps/tessolt.png");
		// The size check must stop the test, as substr() throws when it starts past the end. A PNG
		// begins with 8 bytes of signature, then 4 of chunk length and 4 of chunk type, so width
		// and height are the 8 bytes from offset 16.
		ASSERT_GT(png.size(), 24u) << size;
		EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
		EXPECT_EQ(png.substr(16, 8), bigEndian(side) + bigEndian(side)) << size;
	}
	std::string svg = ReadFile(installed / "share/icons/hicolor/scalable/apps/tessolt.svg");
	EXPECT_NE(svg.find("<svg "), std::string::npos);
	EXPECT_NE(svg.find("viewBox=\"0 0 32 32\""), std::string::npos);

	// Whatever names a program names the installed one.
	std::string unit = ReadFile(installed / "lib/systemd/user/tessolt-maild.service");
	// The newline in the searched text pins the end of the command: further arguments after "run"
	// would fail the test.
	EXPECT_NE(unit.find("ExecStart=" + (installed / "bin/tessolt-maild") + " run\n"), std::string::npos) << unit;
	std::string entry = ReadFile(installed / "share/applications/tessolt-send-by-email.desktop");
	EXPECT_NE(entry.find("Exec=" + (installed / "bin/tessolt-addon-host") + " " + (installed / addOn) + " %F\n"),
		std::string::npos) << entry;
}

TEST(Install, RefusesAPrefixWithBlanks)
{
	// mkdtemp() writes the chosen name over the X's, so the pattern has to be a writable array and
	// not a pointer to a literal.
	char pattern[] = "/tmp/tessolt prefix XXXXXX";
	std::string prefix = mkdtemp(pattern);
	std::string output, errors;
	EXPECT_NE(SpawnedProcess::Run({TESSOLT_CMAKE, "--install", TESSOLT_BINARY_DIR, "--prefix", prefix}, {},
		&output, 60000, &errors), 0);
	// The message may come on either stream, so both are searched. Checking it as well as the
	// status shows that the install failed because of the blank and not for another reason.
	EXPECT_NE((output + errors).find("no blanks"), std::string::npos) << output << errors;
	std::filesystem::remove_all(prefix);
}

TEST(Install, DesktopEntriesValidate)
{
	Installed installed;
	ASSERT_EQ(installed.status, 0) << installed.output << installed.errors;
	for (const char* entry : {"applications/tessolt.desktop", "applications/tessolt-send-by-email.desktop",
			 "Thunar/sendto/tessolt-send-by-email.desktop"}) {
		std::string output, errors;
		EXPECT_EQ(SpawnedProcess::Run({"desktop-file-validate", installed / ("share/" + std::string(entry))}, {},
			&output, 20000, &errors), 0) << output << errors;
		// The validator can exit with 0 and still print warnings, so its output has to be empty
		// too.
		EXPECT_EQ(output + errors, "") << entry;
	}
	// A service menu is KDE's own kind of entry (Type=Service), outside the desktop entry rules.
	std::string output;
	EXPECT_EQ(SpawnedProcess::Run({"/usr/bin/python3", Helper(), "servicemenu",
		installed / "share/kio/servicemenus/tessolt-send-by-email.desktop"}, {}, &output), 0);
	EXPECT_EQ(output, "ok\n");
}

struct UcaCase {
	const char* name;
	const char* before; // uca.xml before, or NULL for none
	// The unique ids expected to be left afterwards, in the order of the file, since the vectors
	// are compared element by element.
	std::vector<std::string> others;
};

void PrintTo(const UcaCase& test, std::ostream* out)
{
	*out << test.name;
}

class UserActions : public testing::TestWithParam<UcaCase> {
};

// A macro and not a constant, so that the compiler joins it with the XML header and the closing
// tag into one literal in the test values below.
#define OTHER_ACTION \
	"<action>\n" \
	"\t<icon>utilities-terminal</icon>\n" \
	"\t<name>Open Terminal Here</name>\n" \
	"\t<unique-id>1600000000000000-1</unique-id>\n" \
	"\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n" \
	"\t<description>A terminal &amp; a folder</description>\n" \
	"\t<patterns>*</patterns>\n" \
	"\t<startup-notify/>\n" \
	"\t<directories/>\n" \
	"</action>\n"

// The Thunar custom action of earlier versions (a shell command line, too long for large
// selections).
#define OLD_ACTION \
	"\t<action>\n" \
	"\t<icon>tessolt</icon>\n" \
	"\t<name>Send by e-mail</name>\n" \
	"\t<unique-id>tessolt-send-by-email</unique-id>\n" \
	"\t<command>'/usr/local/bin/tessolt-addon-host' '/usr/local/lib/tessolt/add-ons/Tessolt.so' %F</command>\n" \
	"\t<patterns>*</patterns>\n" \
	"</action>\n"

// Where the installed share folder is out of the file managers' reach, they get copies of their
// own of the installed entries; else they find the installed ones. The Thunar custom action and
// the Nautilus script of earlier versions go, other custom actions stay as they were.
TEST_P(UserActions, CopyWhereNeededAndRemoveTheOldActions)
{
	const UcaCase& test = GetParam();
	Installed installed;
	ASSERT_EQ(installed.status, 0) << installed.output << installed.errors;
	TestHome home;
	std::string uca = home / ".config/Thunar/uca.xml";
	std::string script = home / ".local/share/nautilus/scripts/Send by e-mail";
	// Relative to the share folder. The same path holds under the prefix and under ~/.local/share,
	// so one list serves for both the installed entries and their copies.
	const std::vector<std::string> copies = {"nemo/actions/tessolt-send-by-email.nemo_action",
		"kio/servicemenus/tessolt-send-by-email.desktop", "file-manager/actions/tessolt-send.desktop",
		"Thunar/sendto/tessolt-send-by-email.desktop", "nautilus-python/extensions/tessolt-send-by-email.py"};

	std::vector<std::string> outside = {"XDG_DATA_DIRS=/usr/share"};
	std::vector<std::string> inside = {"XDG_DATA_DIRS=/usr/share:" + (installed / "share")};
	// The order matters: the first round leaves copies in the home, and the second, where the
	// installed share folder is in reach, has to take them away again. The other way round, the
	// second set of checks would find no copies even if the command never removed any.
	for (const auto& env : {outside, inside}) {
		// Written anew in each round, as the round before has already taken the old action and the
		// script out.
		if (test.before != NULL)
			home.MakeFile(".config/Thunar/uca.xml", test.before);
		home.MakeFile(".local/share/nautilus/scripts/Send by e-mail", "#!/bin/sh\n");
		std::string errors;
		ASSERT_EQ(Actions(installed, {}, env, &errors), 0) << errors;
		EXPECT_FALSE(std::filesystem::exists(script));
		if (test.before != NULL)
			EXPECT_EQ(UcaIds(uca), test.others);
		else
			EXPECT_FALSE(std::filesystem::exists(uca));
		// Compares the contents of the two lists, so this is true in the first round only.
		bool copied = env == outside;
		for (const std::string& copy : copies) {
			std::string path = home / (".local/share/" + copy);
			EXPECT_EQ(std::filesystem::exists(path), copied) << copy;
			if (copied) {
				EXPECT_EQ(ReadFile(path), ReadFile(installed / ("share/" + copy))) << copy;
			}
		}
		if (copied) {
			// Equal contents are not enough for this copy: the execute bits have to come along
			// with it.
			EXPECT_TRUE(IsExecutable(home / ".local/share/kio/servicemenus/tessolt-send-by-email.desktop"));
		}
	}

	// The second round has left no copies, so they are made once more to give --remove something
	// to delete.
	ASSERT_EQ(Actions(installed, {}, outside), 0);
	ASSERT_EQ(Actions(installed, {"--remove"}), 0);
	for (const std::string& copy : copies)
		EXPECT_FALSE(std::filesystem::exists(home / (".local/share/" + copy))) << copy;
	if (test.before != NULL) {
		EXPECT_EQ(UcaIds(uca), test.others);
		// Nothing is left behind in Thunar's folder.
		EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / ".config/Thunar"),
			std::filesystem::directory_iterator()), 1);
	}
}

// The last case has both actions on a single line: taking out whole lines would lose the action
// "one" as well, so only the element itself may go. The first case has no uca.xml, and the command
// must not create one.
INSTANTIATE_TEST_SUITE_P(Install, UserActions, testing::Values(
	UcaCase{"NoThunarActions", NULL, {}},
	UcaCase{"ThunarOtherAction", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n" OTHER_ACTION "</actions>\n",
		{"1600000000000000-1"}},
	UcaCase{"ThunarOldAction", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n" OTHER_ACTION OLD_ACTION
		"</actions>\n", {"1600000000000000-1"}},
	UcaCase{"ThunarOldActionOnOneLine", "<actions><action><unique-id>tessolt-send-by-email</unique-id></action>"
		"<action><unique-id>one</unique-id><name>One</name></action></actions>", {"one"}}),
	[](const testing::TestParamInfo<UcaCase>& info) { return std::string(info.param.name); });

TEST(Install, UserActionsLeaveAThunarFileTheyCannotReadAlone)
{
	Installed installed;
	ASSERT_EQ(installed.status, 0) << installed.output << installed.errors;
	TestHome home;
	std::string uca = home.MakeFile(".config/Thunar/uca.xml", "not a list of actions\n");
	std::string errors;
	// A file that cannot be read as actions is no failure of the command: it still exits with 0,
	// and the text stays byte for byte the same.
	EXPECT_EQ(Actions(installed, {}, {}, &errors), 0) << errors;
	EXPECT_EQ(ReadFile(uca), "not a list of actions\n");
}

// Thunar's "Open With" of earlier versions made the send entry an added opener of the types it was
// picked for, which GIO takes for their default: the user actions take it off them again, and
// leave every other line alone.
TEST(Install, UserActionsTakeTheSendEntryOffTheTypesItWasMadeToOpen)
{
	Installed installed;
	ASSERT_EQ(installed.status, 0) << installed.output << installed.errors;
	TestHome home;
	// The entry stands in all three sections. Its default for text/plain goes, the added list for
	// text/plain keeps vim.desktop, and the application/pdf line goes entirely because its list
	// would be empty. The removed association stays, as it does not make the entry an opener.
	std::string list = home.MakeFile(".config/mimeapps.list",
		"[Default Applications]\n"
		"text/plain=tessolt-send-by-email.desktop\n"
		"image/png=gimp.desktop\n"
		"\n"
		"[Added Associations]\n"
		"text/plain=tessolt-send-by-email.desktop;vim.desktop;\n"
		"application/pdf=tessolt-send-by-email.desktop;\n"
		"image/png=gimp.desktop\n"
		"\n"
		"[Removed Associations]\n"
		"text/html=tessolt-send-by-email.desktop;\n");
	// gio and the user actions get the same environment, so both work on the list in the test's
	// home.
	std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (home / ".config"), "XDG_DATA_HOME=" + (home / ".local/share"),
		"XDG_DATA_DIRS=" + (installed / "share"),
		// gio's quotes become "?" in a locale without UTF-8.
		"LC_ALL=C.UTF-8"};
	std::string output, errors;
	// Shows first that GIO does take the send entry for the default here; without this the last
	// check could pass without the command having done anything.
	ASSERT_EQ(SpawnedProcess::Run({"gio", "mime", "text/plain"}, env, &output, 20000, &errors), 0) << errors;
	ASSERT_NE(output.find("Default application for “text/plain”: tessolt-send-by-email.desktop"), std::string::npos)
		<< output;

	// The second pass runs --remove on a list that is already clean, and has to leave the same
	// text behind.
	for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--remove"}}) {
		ASSERT_EQ(Actions(installed, arguments, env, &errors), 0) << errors;
		EXPECT_EQ(ReadFile(list),
			"[Default Applications]\n"
			"image/png=gimp.desktop\n"
			"\n"
			"[Added Associations]\n"
			"text/plain=vim.desktop;\n"
			"image/png=gimp.desktop\n"
			"\n"
			"[Removed Associations]\n"
			"text/html=tessolt-send-by-email.desktop;\n");
	}
	ASSERT_EQ(SpawnedProcess::Run({"gio", "mime", "text/plain"}, env, &output, 20000, &errors), 0) << errors;
	// The searched text stops at "tessolt", so the program's own entry as the default would fail
	// the test too.
	EXPECT_EQ(output.find("Default application for “text/plain”: tessolt"), std::string::npos) << output;
}

struct WayIn {
	// Has to equal the first word of a line in the output of the helper's "commands", which is how
	// the test finds the command to run.
	const char* name;
	// Also decides how the test ends: with a mail sent and its attachments compared, or with the
	// window just closed.
	bool selection; // takes files
};

void PrintTo(const WayIn& test, std::ostream* out)
{
	*out << test.name;
}

class InstalledWayIn : public testing::TestWithParam<WayIn> {
};

// Each installed way in opens the window under X; those that take the selection get it, names
// with blanks and shell characters intact (a send without packing shows the rows).
TEST_P(InstalledWayIn, OpensTheWindowOnTheSelection)
{
	const WayIn& test = GetParam();
	Installed installed;
	ASSERT_EQ(installed.status, 0) << installed.output << installed.errors;
	HostScreen screen;
	ASSERT_TRUE(screen.Ready()) << screen.x.Error();

	// "*" first: a selection that went through globbing would come out in another order.
	std::vector<std::string> names = {"*", "my file.txt", "it's $HOME;.txt"};
	std::vector<std::string> files;
	for (const std::string& name : names)
		files.push_back(screen.home.MakeFile("files/" + name, name));

	std::vector<std::string> argv;
	{
		std::string output;
		ASSERT_EQ(SpawnedProcess::Run({"/usr/bin/python3", Helper(), "commands", installed.prefix}, {}, &output), 0);
		for (const std::string& line : Lines(output)) {
			// Fields are parted by tabs, so an argument with blanks in it stays whole.
			std::vector<std::string> words = Split(line, '\t');
			if (words[0] != test.name)
				continue;
			// Starts at 1 to skip the name. A "%F" that is a word of its own becomes one argument
			// for each file: a program, an add-on and "%F" with three files make five arguments.
			// No shell is involved here, so the names need no quoting.
			for (size_t i = 1; i < words.size(); i++) {
				if (words[i] == "%F")
					argv.insert(argv.end(), files.begin(), files.end());
				else
					argv.push_back(words[i]);
			}
		}
		// Has to stop the test: a name the helper does not print leaves argv empty, and argv[0] is
		// read next.
		ASSERT_FALSE(argv.empty()) << output;
		// The command must start with the temporary prefix, so that the test does not run a
		// program installed elsewhere on the machine.
		EXPECT_EQ(argv[0].compare(0, installed.prefix.size(), installed.prefix), 0) << argv[0];
	}

	SpawnedProcess& process = screen.Launch(argv);
	ASSERT_FALSE(screen.WaitForWindow().empty()) << process.Errors();
	if (test.selection) {
		// The window shows before the selection has joined its list.
		EXPECT_EQ(screen.WaitForRows(names.size()).size(), names.size());
		screen.Send(false);
		std::vector<std::string> mails = screen.WaitForMails(1);
		ASSERT_EQ(mails.size(), 1u) << process.Errors();
		// Compares names and order, so a name that was split, expanded or sorted on the way shows
		// up here.
		EXPECT_EQ(screen.Attachments(mails[0]), names);
	} else {
		screen.Close();
	}
	EXPECT_EQ(process.Wait(HostScreen::kWait), 0) << process.Errors();
	EXPECT_TRUE(screen.WaitForNoWindow());
}

// The desktop entry's "Mail settings" action opens the settings window of the installed tool.
TEST(Install, MailSettingsActionOpensTheSettingsWindow)
{
	Installed installed;
	ASSERT_EQ(installed.status, 0) << installed.output << installed.errors;
	HostScreen screen;
	ASSERT_TRUE(screen.Ready()) << screen.x.Error();
	std::string output;
	ASSERT_EQ(SpawnedProcess::Run({"/usr/bin/python3", Helper(), "commands", installed.prefix}, {}, &output), 0);
	std::vector<std::string> argv;
	for (const std::string& line : Lines(output)) {
		std::vector<std::string> words = Split(line, '\t');
		if (words[0] == "mail-settings")
			argv.assign(words.begin() + 1, words.end());
	}
	// The whole command is compared, so an additional argument would fail as well as a wrong path.
	ASSERT_EQ(argv, std::vector<std::string>{installed / "bin/tessolt-mail-settings"}) << output;

	SpawnedProcess& process = screen.Launch(argv);
	EXPECT_TRUE(HostScreen::Poll([&] {
		for (const std::string& window : screen.Windows()) {
			// " Mail settings" with its leading blank is 14 characters long. The entry has to be
			// longer than that, so something must stand before the title, and the size check also
			// keeps the subtraction from wrapping around.
			if (window.size() > 14 && window.compare(window.size() - 14, 14, " Mail settings") == 0)
				return true;
		}
		return false;
	})) << process.Errors();
	EXPECT_EQ(screen.Helper({"close", "Mail settings"}), 0);
	EXPECT_EQ(process.Wait(HostScreen::kWait), 0) << process.Errors();
	EXPECT_TRUE(screen.WaitForNoWindow());
}

INSTANTIATE_TEST_SUITE_P(Install, InstalledWayIn, testing::Values(
	WayIn{"application", false},
	WayIn{"open-with", true},
	WayIn{"nemo", true},
	WayIn{"dolphin", true},
	WayIn{"file-manager-action", true}),
	[](const testing::TestParamInfo<WayIn>& info) {
		std::string name = info.param.name;
		// Test names may hold only letters, digits and underscores, so the dashes go:
		// "file-manager-action" becomes "filemanageraction". remove() only moves the kept
		// characters to the front; erase() then cuts off the rest.
		name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
		return name;
	});
