/*
 * Presses Send in live composition windows and follows the message to its outcome: an alert with
 * the window left as it was, or a closed window and a mail parsed back from a local SMTP server. A
 * typical test sets the transport, opens and fills the window, and reads its archive path and
 * command text before sending, because a window that closes deletes itself. Where timing or
 * failure matters, a shell script takes the place of zip, and ZipGate stops that script between
 * two marker files while a second window or another user acts. Alerts add up over a whole test, so
 * tests that loop compare against the count from before each send.
 */
#include "OtherUser.h"
#include "SendFixture.h"
#include "Skip.h"
#include "SpawnedProcess.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Two lowercase digits per byte let a binary archive travel to Python as plain text on standard
// input. Bytes 0x00 0xff become "00ff", and an empty string stays empty.
std::string Hex(const std::string& bytes)
{
	static const char digits[] = "0123456789abcdef";
	std::string hex;
	// Bytes are taken as unsigned char because plain char may be signed: 0xe9 would then be
	// negative, and shifting it by 4 would give a negative index into digits.
	for (unsigned char c : bytes) {
		hex += digits[c >> 4];
		hex += digits[c & 15];
	}
	return hex;
}

// Turns the script's output back into bytes, the reverse of Hex: "6162" gives "ab". A last digit
// without a partner is dropped, so "616" gives "a".
std::string Unhex(const std::string& hex)
{
	std::string bytes;
	// The bound is written as i + 1 < size, not i < size - 1, because size is unsigned and the
	// subtraction would wrap to a huge number for an empty string.
	for (size_t i = 0; i + 1 < hex.size(); i += 2)
		bytes += (char)strtol(hex.substr(i, 2).c_str(), NULL, 16);
	return bytes;
}

// The members of a zip archive in their order: name and content (folders end with "/").
std::vector<std::pair<std::string, std::string>> ZipMembers(const MailTestEnv& env, const std::string& archive)
{
	// Each extra field is a 2-byte tag, a 2-byte size and then size bytes of data. In the 0x7075
	// field the data starts with a version byte and a 4-byte CRC, so the name begins at 4 + 5 = 9
	// and ends at 4 + size; size 14 gives the nine bytes 9 to 17. Without that field, encoding the
	// name the way zipfile decoded it gives back the stored bytes. Empty content is printed as "-"
	// so that each line keeps two words.
	const char* script =
		"import sys, zipfile, io, struct\n"
		"def name(i):\n"
		"    # zip keeps a non-ASCII name as UTF-8 in an Info-ZIP Unicode Path field (0x7075).\n"
		"    x = i.extra\n"
		"    while len(x) >= 4:\n"
		"        tag, size = struct.unpack('<HH', x[:4])\n"
		"        if tag == 0x7075:\n"
		"            return x[9:4 + size]\n"
		"        x = x[4 + size:]\n"
		"    return i.orig_filename.encode('cp437' if not i.flag_bits & 0x800 else 'utf-8')\n"
		"z = zipfile.ZipFile(io.BytesIO(bytes.fromhex(sys.stdin.read())))\n"
		"for i in z.infolist():\n"
		"    print(name(i).hex(), z.read(i).hex() or '-')\n";
	RunResult result = env.Run({"/usr/bin/python3", "-c", script}, Hex(archive));
	// This is an EXPECT because gtest's ASSERT macros return without a value and so do not compile
	// in a function that returns one. After a script error the list is short or empty, and the
	// callers' own checks fail too.
	EXPECT_EQ(result.status, 0) << result.output;
	std::vector<std::pair<std::string, std::string>> members;
	std::istringstream lines(result.output);
	std::string name, content;
	// Splitting at white space works for any file name, since the names are still hex here; blanks
	// and line breaks in them come back only through Unhex.
	while (lines >> name >> content)
		members.push_back({Unhex(name), content == "-" ? "" : Unhex(content)});
	return members;
}

// Uses lstat, so a symbolic link counts as existing even when its target does not. Any failure of
// lstat, not just a missing entry, reads as false.
bool Exists(const std::string& path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

// A zip that stops, before or after packing, until the test lets it go on; whatever happens,
// it is let go when the gate ends, so that no window is left waiting for it.
class ZipGate {
public:
	// Stops only when packing into an archive whose name ends with leaf ("" for every archive).
	ZipGate(const MailTestEnv& env, bool afterPacking, const std::string& leaf = "")
		: fReady(env.root + "/zip-ready"), fGo(env.root + "/zip-go")
	{
		// The script reports that it has stopped by creating the ready file, then looks every 20
		// ms for the go file. Files are used because the script runs in a process of its own and
		// shares no memory with the test.
		std::string wait = "touch '" + fReady + "'; while [ ! -e '" + fGo + "' ]; do sleep 0.02; done";
		std::string script = "#!/bin/sh\n";
		// After packing, a failing zip exits with its own status and never creates the ready file.
		// Before packing, each argument is compared with *leaf; an empty leaf matches the first
		// argument already. Once the go file exists, later matches pass straight through, and exec
		// makes zip's status the script's own. Zip is called by its full path, since the bare name
		// could find this script again.
		if (afterPacking)
			script += "/usr/bin/zip \"$@\" || exit $?\n" + wait + "\n";
		else
			script += "for a; do case \"$a\" in *" + leaf + ") " + wait + ";; esac; done\nexec /usr/bin/zip \"$@\"\n";
		env.MakeFile("../bin/zip", script, 0755);
	}
	~ZipGate()
	{
		Open();
		unlink(fReady.c_str());
		unlink(fGo.c_str());
	}

	// True means the script has reached its stopping point: before zip runs, or after zip has
	// succeeded, depending on how the gate was made. False after 30 seconds means that zip was
	// never started, failed, or had no argument matching leaf.
	bool WaitUntilStopped() const { return MailTestEnv::WaitFor([&] { return Exists(fReady); }, 30); }
	// Opening twice does no harm: O_CREAT without O_EXCL accepts a go file that is already there,
	// and only its existence counts, not its content.
	void Open() const { close(open(fGo.c_str(), O_CREAT | O_WRONLY, 0644)); }

private:
	std::string fReady;
	std::string fGo;
};

// Asks a messenger and not the window pointer, because the window deletes itself when it closes
// and the pointer must not be touched after that.
bool WaitUntilClosed(const BMessenger& window)
{
	return MailTestEnv::WaitFor([&] { return !window.IsValid(); }, 30);
}

// Fills a window other than the fixture's own.
void FillOther(CTessoltWindow* other, const char* email, bool zipped, const std::string& file)
{
	// A shown window runs in its own thread, so its controls are changed through RunOnWindow, the
	// same way the fixture's Fill does it.
	RunOnWindow(other, [&] {
		TessoltWindowTestAccess::Email(other)->SetText(email);
		TessoltWindowTestAccess::Subject(other)->SetText("Other");
		TessoltWindowTestAccess::ZipCheckBox(other)->SetValue(zipped ? 1 : 0);
		entry_ref ref;
		get_ref_for_path(file.c_str(), &ref);
		other->AddRef(&ref);
	});
}

} // namespace

// The table also fixes the order of the checks: address first, then subject, then folders in an
// unzipped mail. The fourth case breaks all three rules at once and must show only the address
// alert.
TEST_F(SendFixture, RefusalsShowTheirAlertAndChangeNothing)
{
	struct Case {
		// The limit counts bytes, not characters: "ab" is refused with 2 and "abc" passes with 3.
		// The two accented letters written as \xc3\xa9 twice are 4 bytes and pass as well, so that
		// case gets as far as the subject check.
		const char* email;
		const char* subject;
		bool zipped;
		bool folder;
		std::vector<std::string> alerts;
		// The control expected to hold the focus after the alert, by view name. It is empty for
		// the folder refusal, where no named view is expected to have it.
		std::string focus;
	} cases[] = {
		{"", "s", true, false, {"Bad E-mail adress"}, "email"},
		{"a", "s", true, false, {"Bad E-mail adress"}, "email"},
		{"ab", "s", true, false, {"Bad E-mail adress"}, "email"},
		{"", "", false, true, {"Bad E-mail adress"}, "email"},
		{"abc", "", true, false, {"No subject"}, "subjectl"},
		{"\xc3\xa9\xc3\xa9", "", true, false, {"No subject"}, "subjectl"},
		{"a@b", "", false, true, {"No subject"}, "subjectl"},
		{"a@b", " ", false, true, {"Can not mail unzipped folders"}, ""},
	};
	env.StartServer();
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.email) + " / " + c.subject);
		Open();
		std::string file = env.MakeFile("file.txt", "data");
		std::filesystem::create_directories(env.Path("folder"));
		std::vector<std::string> files = {file};
		if (c.folder)
			files.push_back(env.Path("folder"));
		Fill(c.email, c.subject, c.zipped, files);
		// The command text and the rows are read before Send as the reference for the comparisons
		// below: a refused send must leave both exactly as they were.
		std::string command = Command();
		std::vector<std::string> rows = Rows();

		EXPECT_FALSE(Send());
		std::vector<std::string> alerts = Alerts();
		ASSERT_GE(alerts.size(), c.alerts.size());
		// The fixture lives through the whole loop and keeps the alerts of earlier cases, so only
		// the tail is compared. In the third case three alerts are recorded and only the last one
		// belongs to it.
		EXPECT_EQ(std::vector<std::string>(alerts.end() - c.alerts.size(), alerts.end()), c.alerts);
		EXPECT_EQ(FocusName(), c.focus);
		EXPECT_EQ(Command(), command);
		EXPECT_EQ(Rows(), rows);
		EXPECT_TRUE(env.OutboxMails().empty());
		QuitWindow(window);
		window = nullptr;
	}
	EXPECT_TRUE(env.ReceivedMails().empty());
}

TEST_F(SendFixture, SeparateFilesArriveInListOrderAndTheWindowCloses)
{
	env.UseSmtpServer(env.StartServer());
	Open();
	// The names sort the other way round from the order they are added in, so a mail with its
	// parts sorted by name would fail the checks below.
	std::string first = env.MakeFile("b first.txt", "first file\n");
	// The length is given because the content starts with a NUL, which would otherwise end the
	// string at once: 3 odd bytes and the 7 of " binary" make 10.
	std::string second = env.MakeFile("a second.bin", std::string("\0\x01\xff binary", 10));
	std::string stale = env.MakeFile("stale", "old archive");
	Fill("Ann <ann@example.org>", "Holiday pictures \xe2\x98\x80", false, {first, second});
	std::string archive = ArchivePath();
	// Something already lies at the archive path although this mail is sent unzipped. It must
	// neither arrive as a part nor still be there afterwards.
	std::filesystem::copy_file(stale, archive);

	EXPECT_TRUE(Send());
	EXPECT_TRUE(Alerts().empty());
	// Send returned true, so the window has closed and deleted itself; clearing the pointer keeps
	// later code from using it.
	window = nullptr;
	EXPECT_FALSE(std::filesystem::exists(archive));

	ParsedMail mail = Received();
	EXPECT_EQ(mail.Header("To"), "Ann <ann@example.org>");
	EXPECT_EQ(mail.Header("Subject"), "Holiday pictures \xe2\x98\x80");
	ASSERT_EQ(mail.parts.size(), 2u);
	EXPECT_EQ(mail.parts[0].filename, "b first.txt");
	EXPECT_EQ(mail.parts[0].payload, "first file\n");
	EXPECT_EQ(mail.parts[1].filename, "a second.bin");
	EXPECT_EQ(mail.parts[1].payload, std::string("\0\x01\xff binary", 10));
	// The envelope recipient must be the bare address, while the To header checked above keeps the
	// display name and the angle brackets.
	EXPECT_EQ(env.ReceivedEnvelope(env.ReceivedMails()[0]).back(), "ann@example.org");
}

TEST_F(SendFixture, ZippedFilesArriveInOneArchiveWithAwkwardNamesIntact)
{
	env.UseSmtpServer(env.StartServer());
	Open();
	// Each odd name would go wrong if the paths passed through a shell line or an option parser
	// unprotected: blanks, both kinds of quotes, a variable, a command separator, a wildcard, a
	// line break, a leading dash and bytes beyond ASCII.
	const std::vector<std::string> names = {"plain.txt", "with blank.txt", "quote's \"double\".txt",
		"dollar $HOME.txt", "semi;colon.txt", "star*.txt", "line\nbreak.txt", "-leading dash.txt",
		"\xc3\xa9t\xc3\xa9 \xe2\x82\xac.txt"};
	std::vector<std::string> files;
	for (const std::string& name : names)
		files.push_back(env.MakeFile(name, "content of " + name));
	std::filesystem::create_directories(env.Path("folder/inner"));
	env.MakeFile("folder/inner/deep.txt", "deep");
	files.push_back(env.Path("folder"));
	// An earlier archive at the path must not leak into this mail.
	std::string stale = env.MakeFile("stale.txt", "never chosen");
	Fill("bob@example.org", "Files", true, files);
	std::string archive = ArchivePath();
	// A real archive is needed here and not just any file, because zip adds to an archive it finds
	// at the path: stale.txt would then turn up among the members.
	ASSERT_EQ(env.Run({"zip", "-q", archive, stale}).status, 0);

	EXPECT_TRUE(Send());
	EXPECT_TRUE(Alerts().empty());
	window = nullptr;
	EXPECT_FALSE(std::filesystem::exists(archive));

	ParsedMail mail = Received();
	ASSERT_EQ(mail.parts.size(), 1u);
	EXPECT_EQ(mail.parts[0].filename, std::filesystem::path(archive).filename().string());
	std::vector<std::pair<std::string, std::string>> members = ZipMembers(env, mail.parts[0].payload);
	// Zip stores absolute paths without their leading slash, so a home of /tmp/h gives member
	// names that start with "tmp/h/".
	std::string prefix = env.home.substr(1) + "/";
	std::vector<std::string> memberNames;
	std::map<std::string, std::string> contents;
	for (auto& [name, content] : members) {
		memberNames.push_back(name);
		contents[name] = content;
	}
	std::vector<std::string> expected;
	for (const std::string& name : names)
		expected.push_back(prefix + name);
	for (const char* inner : {"folder/", "folder/inner/", "folder/inner/deep.txt"})
		expected.push_back(prefix + inner);
	// Comparing the whole list in order covers several things at once: no file missing, none added
	// from the earlier archive, and a folder listed before what it contains.
	EXPECT_EQ(memberNames, expected);
	for (const std::string& name : names)
		EXPECT_EQ(contents[prefix + name], "content of " + name) << name;
	EXPECT_EQ(contents[prefix + "folder/inner/deep.txt"], "deep");
}

TEST_F(SendFixture, AMailTheServiceRefusesIsNotReportedAsSent)
{
	// No usable transport: SMTP without a server (a sendmail program of the machine's own
	// would otherwise take the mail).
	env.WriteSettings("transport = smtp\n");
	Open();
	std::string file = env.MakeFile("a.txt", "a");
	Fill("bob@example.org", "Files", true, {file});
	std::string command = Command();
	std::string archive = ArchivePath();
	// Replaces the fixture's observer with one that tries to take the archive's lock, without
	// waiting, while the alert is up. It needs the archive path, so the window must be open first.
	NoteArchiveLockAtAlerts(archive);

	EXPECT_FALSE(Send());
	ASSERT_EQ(Alerts().size(), 1u);
	EXPECT_EQ(LockFreeAtAlerts(), std::vector<bool>{true});
	// rfind with position 0 can match only at the very start, so this is a "starts with" test. The
	// next check asks for at least 6 more characters, so an alert with an empty reason fails.
	EXPECT_EQ(Alerts()[0].rfind("The message was not sent: ", 0), 0u) << Alerts()[0];
	EXPECT_GT(Alerts()[0].size(), strlen("The message was not sent: ") + 5);
	EXPECT_EQ(Command(), command);
	EXPECT_EQ(Rows(), std::vector<std::string>{"a.txt"});
	EXPECT_FALSE(std::filesystem::exists(archive));
	EXPECT_TRUE(env.OutboxMails().empty());

	// With a transport the same window now sends what it holds.
	env.UseSmtpServer(env.StartServer());
	// The second press uses the window as the failed send left it, with nothing filled in again.
	// This shows that the address, the rows and the archive path are still fit for use.
	EXPECT_TRUE(Send());
	window = nullptr;
	EXPECT_EQ(Received().parts.size(), 1u);
}

TEST_F(SendFixture, WithNoWayToSendTheAlertOpensTheMailSettingsAndThenSendWorks)
{
	// A server that was never set: the rest is there already.
	int port = env.StartServer();
	env.WriteSettings("address = sender@example.org\ntransport = smtp\nport = " + std::to_string(port)
		+ "\nsecurity = none\n");
	std::vector<std::string> labels;
	// This observer takes the place of the fixture's, so Alerts() records nothing in this test. It
	// answers with Return and not Escape: Escape would take the first button, "OK", while Return
	// takes the one that opens the mail settings.
	BAlert::SetObserver([&](BAlert* alert) {
		for (int32 i = 0; i < alert->CountButtons(); i++)
			labels.push_back(alert->ButtonLabel(i));
		int32 shown = SurfaceIdOf(alert);
		// The picture is saved only once a frame has been drawn, and the key is sent last, since
		// the answer makes the alert go away.
		if (Display()->WaitForFrame(shown, 0, kWait) == B_OK)
			Display()->SaveFrame(shown, TestOutputPath("send-no-transport-alert").c_str());
		BMessage key(B_KEY_DOWN);
		key.AddString("bytes", "\n");
		BMessenger(alert).SendMessage(&key);
	});
	Open();
	Fill("bob@example.org", "Files", true, {env.MakeFile("a.txt", "a")});
	EXPECT_FALSE(Send());
	EXPECT_EQ(labels, (std::vector<std::string>{"OK", "Set up mail\u2026"}));
	int32 settings = Display()->WaitForSurface("Mail settings", kWait);
	ASSERT_GE(settings, 0);
	ASSERT_EQ(Display()->WaitForFrame(settings, 0, kWait), B_OK);
	Display()->SaveFrame(settings, TestOutputPath("send-mail-settings").c_str());
	EXPECT_TRUE(env.OutboxMails().empty());

	// The server is missing, so it has the focus.
	const char tab[] = {B_TAB, 0};
	ASSERT_EQ(Display()->TypeText(settings, "127.0.0.1"), B_OK);
	// Port, security, login, CA file, Test, Cancel, then Save.
	for (int i = 0; i < 7; i++)
		ASSERT_EQ(Display()->PressKey(settings, tab), B_OK);
	// The press only: Save closes the window, which may be gone before the release.
	ASSERT_EQ(Display()->KeyDown(settings, " "), B_OK);
	// Save closes the settings window, so its removal is the sign to go on; pressing Send earlier
	// could still meet the settings without a server.
	ASSERT_EQ(Display()->WaitForRemoval(settings, kWait), B_OK);

	// The window kept its files and sends them now.
	EXPECT_EQ(Rows(), std::vector<std::string>{"a.txt"});
	EXPECT_TRUE(Send());
	window = nullptr;
	EXPECT_EQ(Received().parts.size(), 1u);
}

TEST_F(SendFixture, AFileGoneBeforeSendIsNotSentSilently)
{
	env.UseSmtpServer(env.StartServer());
	for (bool zipped : {false, true}) {
		SCOPED_TRACE(zipped ? "zipped" : "separate");
		Open();
		std::string kept = env.MakeFile("kept.txt", "kept");
		std::string gone = env.MakeFile("gone.txt", "gone");
		Fill("bob@example.org", "Files", zipped, {kept, gone});
		std::string command = Command();
		// The file disappears only after it was added to the list, so adding it succeeds and the
		// loss can be noticed no earlier than at Send.
		std::filesystem::remove(gone);

		size_t before = Alerts().size();
		EXPECT_FALSE(Send());
		ASSERT_EQ(Alerts().size(), before + 1);
		EXPECT_EQ(Alerts().back().rfind("The message was not sent: ", 0), 0u) << Alerts().back();
		EXPECT_NE(Alerts().back().find("gone.txt"), std::string::npos) << Alerts().back();
		EXPECT_EQ(Command(), command);
		EXPECT_EQ(Rows(), (std::vector<std::string>{"kept.txt", "gone.txt"}));
		QuitWindow(window);
		window = nullptr;
	}
	EXPECT_TRUE(env.OutboxMails().empty());
	EXPECT_TRUE(env.ReceivedMails().empty());
}

TEST_F(SendFixture, EmptyListUnzippedSendsTheTwoHeadersOnly)
{
	env.UseSmtpServer(env.StartServer());
	Open();
	// A single blank is enough of a subject to pass the check for an empty one, and it must arrive
	// unchanged.
	Fill("bob@example.org", " ", false, {});
	EXPECT_TRUE(Send());
	window = nullptr;
	ParsedMail mail = Received();
	EXPECT_EQ(mail.Header("To"), "bob@example.org");
	EXPECT_EQ(mail.Header("Subject"), " ");
	EXPECT_TRUE(mail.parts.empty());
}

// Zipped, an empty list still runs the real zip, with the archive path alone; zip has nothing
// to do and fails, so both alerts show and nothing is sent.
TEST_F(SendFixture, EmptyListZippedRunsTheArchiverWithNoFileAndItsFailureDecides)
{
	// The script writes each argument on a line of its own before handing over to the real zip.
	// The expected two lines, "-ry" and the archive path, therefore prove that no empty file
	// argument was added.
	std::string arguments = env.root + "/zip-arguments";
	env.MakeFile("../bin/zip", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + arguments
		+ "'\nexec /usr/bin/zip \"$@\"\n", 0755);
	env.UseSmtpServer(env.StartServer());
	Open();
	Fill("bob@example.org", "Nothing", true, {});
	std::string archive = ArchivePath();
	// Send is true here because the window closed, not because a mail went out: an archiver
	// failure ends the window even though nothing was sent.
	EXPECT_TRUE(Send());
	window = nullptr;
	std::ifstream in(arguments);
	std::stringstream given;
	given << in.rdbuf();
	EXPECT_EQ(given.str(), "-ry\n" + archive + "\n");
	ASSERT_EQ(Alerts().size(), 2u);
	EXPECT_EQ(Alerts()[0], "Something wen horribly wrong!");
	EXPECT_EQ(Alerts()[1], "zip -ry " + archive + " ");
	EXPECT_TRUE(env.OutboxMails().empty());
}

TEST_F(SendFixture, CommandTextIsCutButEveryPathReachesTheArchiver)
{
	env.UseSmtpServer(env.StartServer());
	Open();
	std::vector<std::string> files;
	for (int i = 0; i < 30; i++)
		files.push_back(env.MakeFile("a-rather-long-file-name-to-fill-the-buffer-" + std::to_string(i) + ".txt",
			std::to_string(i)));
	Fill("bob@example.org", "Many", true, files);
	EXPECT_TRUE(Send());
	window = nullptr;
	ParsedMail mail = Received();
	ASSERT_EQ(mail.parts.size(), 1u);
	// The number of members is what shows that no path was lost, however much of the command text
	// was cut.
	EXPECT_EQ(ZipMembers(env, mail.parts[0].payload).size(), files.size());
}

// The archiver's failure ends the application's process with status 0 after alerts 4 and 5.
class ArchiverFailure : public SendFixture {};

TEST_F(ArchiverFailure, ShowsBothAlertsAndEndsTheProcessWithStatusZero)
{
	// The threadsafe style runs the block in a newly started copy of the test program. A plain
	// fork would carry over only the calling thread, while the windows need threads of their own.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	struct Case {
		const char* name;
		const char* zip; // the script that stands in for zip; NULL: no zip on PATH at all
	} cases[] = {
		{"fails", "#!/bin/sh\nexit 3\n"},
		{"killed", "#!/bin/sh\nkill -KILL $$\n"},
		{"missing", NULL},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// The child marks its window as the one that ends the application, so the failure must end
		// the process with status 0. If it does not, the child waits 30 seconds and exits with 7,
		// which cannot be taken for success. The [^>]* parts of the pattern keep each match inside
		// one alert.
		EXPECT_EXIT({
			BAlert::SetObserver([](BAlert* alert) {
				// The alerts happen in the child process, where the parent cannot read the
				// fixture's list. They go to standard error, because that is the text a death test
				// matches against its pattern.
				fprintf(stderr, "ALERT<%s>\n", alert->Text());
				BMessage key(B_KEY_DOWN);
				key.AddString("bytes", "\n");
				BMessenger(alert).SendMessage(&key);
			});
			if (c.zip != NULL)
				env.MakeFile("../bin/zip", c.zip, 0755);
			else
				setenv("PATH", env.bin.c_str(), 1);
			Open();
			RunOnWindow(window, [&] { window->m_QuitAppOnClose = true; });
			Fill("bob@example.org", "Files", true, {env.MakeFile("a.txt", "a")});
			Send();
			snooze(30000000);
			exit(7);
		}, ::testing::ExitedWithCode(0),
			"ALERT<Something wen horribly wrong!>\nALERT<zip -ry [^>]*zipmail_[0-9][0-9]\\.zip [^>]*/a\\.txt >");
	}
}

TEST_F(SendFixture, ArchiverFailureInsideAHostEndsOnlyTheWindow)
{
	env.MakeFile("../bin/zip", "#!/bin/sh\nexit 3\n", 0755);
	env.UseSmtpServer(env.StartServer());
	Open();
	Fill("bob@example.org", "Files", true, {env.MakeFile("a.txt", "a")});
	// Has to follow Open, since the archive path belongs to the window. Both alerts are then
	// checked for a free archive lock, one entry each.
	NoteArchiveLockAtAlerts(ArchivePath());
	EXPECT_TRUE(Send());
	window = nullptr;
	EXPECT_EQ(LockFreeAtAlerts(), (std::vector<bool>{true, true}));
	ASSERT_EQ(Alerts().size(), 2u);
	EXPECT_EQ(Alerts()[0], "Something wen horribly wrong!");
	EXPECT_EQ(Alerts()[1].rfind("zip -ry ", 0), 0u);
	EXPECT_TRUE(env.OutboxMails().empty());
}

TEST_F(SendFixture, TwoWindowsPackingIntoOnePathKeepTheirFilesApart)
{
	env.UseSmtpServer(env.StartServer());
	// Windows made within the same second share one archive path.
	CTessoltWindow* other = nullptr;
	// The two windows can fall on either side of a full second and get different paths, so the
	// pair is made again up to five times.
	for (int attempt = 0; attempt < 5; attempt++) {
		Open();
		other = new CTessoltWindow();
		if (ArchivePath() == TessoltWindowTestAccess::ZipPath(other))
			break;
		// This window was never shown, so it is locked and quit directly; the fixture's window is
		// already running and goes through QuitWindow.
		other->Lock();
		other->Quit();
		other = nullptr;
		QuitWindow(window);
	}
	ASSERT_NE(other, nullptr);
	ShowAndWait(other);

	// Big enough that the two archivers would overlap.
	std::string big(8 << 20, 'x');
	for (size_t i = 0; i < big.size(); i += 4096)
		big[i] = (char)(i * 7);
	std::string mine = env.MakeFile("mine.bin", big);
	std::string theirs = env.MakeFile("theirs.bin", big + "!");
	Fill("one@example.org", "One", true, {mine});
	// The zip box is not touched: the window is expected to have it switched on from the start,
	// since the checks below read an archive from both mails.
	RunOnWindow(other, [&] {
		TessoltWindowTestAccess::Email(other)->SetText("two@example.org");
		TessoltWindowTestAccess::Subject(other)->SetText("Two");
		entry_ref ref;
		get_ref_for_path(theirs.c_str(), &ref);
		other->AddRef(&ref);
	});
	// Made while the window lives: once it has quit, the pointer is gone.
	BMessenger otherWindow(other);
	otherWindow.SendMessage(MSG_SEND);
	EXPECT_TRUE(Send());
	window = nullptr;
	EXPECT_TRUE(MailTestEnv::WaitFor([&] { return !otherWindow.IsValid(); }, 60));
	EXPECT_TRUE(MailTestEnv::WaitFor([&] { return env.ReceivedMails().size() == 2; }, 60));
	EXPECT_TRUE(Alerts().empty());

	for (const std::string& path : env.ReceivedMails()) {
		ParsedMail mail = env.Parse(path);
		ASSERT_EQ(mail.parts.size(), 1u);
		std::vector<std::pair<std::string, std::string>> members = ZipMembers(env, mail.parts[0].payload);
		ASSERT_EQ(members.size(), 1u) << mail.Header("To");
		// The two mails may arrive in either order, so the To header decides which file to expect.
		// The extra "!" also makes the sizes differ: 8388608 bytes against 8388609.
		bool one = mail.Header("To") == "one@example.org";
		EXPECT_EQ(std::filesystem::path(members[0].first).filename(), one ? "mine.bin" : "theirs.bin");
		EXPECT_EQ(members[0].second.size(), big.size() + (one ? 0 : 1));
	}
}

TEST_F(SendFixture, SlowPackingShowsProgressAndTheWindowStaysDrawn)
{
	// The delay of 1.5 seconds keeps the archiver busy long enough for the progress window to
	// appear and for the watcher to see it.
	env.MakeFile("../bin/zip", "#!/bin/sh\nsleep 1.5\nexec /usr/bin/zip \"$@\"\n", 0755);
	env.UseSmtpServer(env.StartServer());
	Open();
	Fill("bob@example.org", "Files", true, {env.MakeFile("a.txt", "a")});
	int32 surface = SurfaceIdOf(window);
	HeadlessFrame before;
	ASSERT_EQ(Display()->GetFrame(surface, &before), B_OK);

	std::atomic<bool> seen{false};
	std::atomic<bool> done{false};
	// Send blocks this thread, so another one has to look for the progress window, every 20 ms or
	// about 75 times during the delay. No ASSERT may stand between here and join: it would return
	// early and destroy a running thread object, which ends the program.
	std::thread watcher([&] {
		while (!done) {
			int32 id = Display()->FindSurface("Sending by e-mail");
			HeadlessSurfaceInfo info;
			if (id >= 0 && Display()->GetSurface(id, &info) == B_OK && info.shown)
				seen = true;
			snooze(20000);
		}
	});
	EXPECT_TRUE(Send());
	window = nullptr;
	done = true;
	watcher.join();
	EXPECT_TRUE(seen.load());
	EXPECT_LT(Display()->FindSurface("Sending by e-mail"), 0);
	EXPECT_EQ(Received().parts.size(), 1u);
}

TEST_F(SendFixture, TheArchiveIsTheUsersAloneWhileItExists)
{
	OtherUser other;
	// With mask 022 a file created in the usual way would get mode 0644, so the 0600 found below
	// must come from the send itself. The old mask is kept to be put back at the end.
	mode_t mask = umask(022);
	env.UseSmtpServer(env.StartServer());
	// A home others may look into, as many are: only the archive's own mode keeps it private.
	ASSERT_EQ(chmod(env.home.c_str(), 0755), 0);
	// Stopping after packing leaves a complete archive on disk while the mail has not been sent
	// yet, which is the moment to look at its mode.
	ZipGate gate(env, true);
	Open();
	Fill("bob@example.org", "Files", true, {env.MakeFile("secret.txt", "secret", 0600)});
	std::string archive = ArchivePath();
	BMessenger messenger(window);
	messenger.SendMessage(MSG_SEND);
	ASSERT_TRUE(gate.WaitUntilStopped());

	struct stat st;
	ASSERT_EQ(lstat(archive.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	if (other.Made()) {
		RunResult read = env.Run(other.As({"/bin/cat", archive}));
		EXPECT_NE(read.status, 0);
		EXPECT_NE(read.output.find("Permission denied"), std::string::npos) << read.output;
	}
	gate.Open();
	EXPECT_TRUE(WaitUntilClosed(messenger));
	window = nullptr;
	EXPECT_EQ(Received().parts.size(), 1u);
	// Only the archiver had the narrow mask.
	EXPECT_EQ(umask(mask), 022u);
	if (!other.Made())
		TESSOLT_SKIP() << "archive mode checked, but not read by another user: " << other.Reason();
}

TEST_F(SendFixture, AnotherUsersLockOnTheHomeFolderHoldsNoSend)
{
	OtherUser other;
	if (!other.Made())
		TESSOLT_SKIP() << other.Reason();
	env.UseSmtpServer(env.StartServer());
	ASSERT_EQ(chmod(env.home.c_str(), 0755), 0);
	size_t sent = 0;
	for (bool zipped : {false, true}) {
		SCOPED_TRACE(zipped ? "zipped" : "separate");
		// flock takes the lock on the home folder and -o closes its descriptor in the command it
		// starts. The shell then prints "locked", which proves that the lock is held, and cat
		// keeps it all alive until its input is closed.
		SpawnedProcess blocker(other.As({"/usr/bin/flock", "-o", env.home, "/bin/sh", "-c", "echo locked; exec cat"}));
		ASSERT_TRUE(blocker.WaitForLine("locked", 10000)) << blocker.Errors();
		Open();
		Fill("bob@example.org", "Files", zipped, {env.MakeFile("a.txt", "a")});
		EXPECT_TRUE(Send());
		window = nullptr;
		EXPECT_TRUE(Alerts().empty());
		EXPECT_TRUE(MailTestEnv::WaitFor([&] { return env.ReceivedMails().size() == sent + 1; }, 30));
		sent++;
		blocker.CloseInput();
		EXPECT_EQ(blocker.Wait(10000), 0);
	}
	// Where the archive lock lives, the other user cannot even look.
	RunResult lock = env.Run(other.As({"/usr/bin/flock", "-n", env.Path(".cache/tessolt"), "/bin/true"}));
	EXPECT_NE(lock.status, 0);
	// The message matters as well as the status: flock -n also fails when someone else merely
	// holds the lock, but then it does not report a denied permission.
	EXPECT_NE(lock.output.find("Permission denied"), std::string::npos) << lock.output;
}

TEST_F(SendFixture, WindowsWithDifferentArchivePathsDoNotWaitForEachOther)
{
	env.UseSmtpServer(env.StartServer());
	size_t sent = 0;
	for (bool zipped : {false, true}) {
		SCOPED_TRACE(zipped ? "the other zipped" : "the other separate");
		Open();
		std::string archive = ArchivePath();
		// The gate stops only the archiver working on the first window's archive. Both windows run
		// the same script, and the second one's archive has another name, so it passes.
		ZipGate gate(env, false, std::filesystem::path(archive).filename().string());
		Fill("one@example.org", "One", true, {env.MakeFile("one.txt", "one")});
		BMessenger first(window);
		first.SendMessage(MSG_SEND);
		ASSERT_TRUE(gate.WaitUntilStopped());

		// Made in a later second: another archive path.
		time_t now = time(NULL);
		// The archive path is named after the second the window was made in, so the clock must
		// move on before the second window is created.
		ASSERT_TRUE(MailTestEnv::WaitFor([&] { return time(NULL) != now; }, 5));
		CTessoltWindow* other = new CTessoltWindow();
		ASSERT_NE(TessoltWindowTestAccess::ZipPath(other), archive);
		ShowAndWait(other);
		FillOther(other, "two@example.org", zipped, env.MakeFile("two.txt", "two"));
		BMessenger second(other);
		second.SendMessage(MSG_SEND);
		EXPECT_TRUE(WaitUntilClosed(second));
		EXPECT_TRUE(MailTestEnv::WaitFor([&] { return env.ReceivedMails().size() == sent + 1; }, 30));
		// The second mail has arrived while the first window is still held at the gate. Had the
		// second one waited for the first, the checks above would have run out of time.
		EXPECT_TRUE(first.IsValid()) << "the first window should still be packing";

		gate.Open();
		EXPECT_TRUE(WaitUntilClosed(first));
		window = nullptr;
		EXPECT_TRUE(MailTestEnv::WaitFor([&] { return env.ReceivedMails().size() == sent + 2; }, 30));
		sent += 2;
	}
	EXPECT_TRUE(Alerts().empty());
}

// The fixture's window and one more that shares its archive path.
class SharedArchivePath : public SendFixture {
protected:
	// The other window, shown; NULL when no two windows came within one second.
	CTessoltWindow* OpenTwo()
	{
		// Windows made within the same second share one archive path.
		for (int attempt = 0; attempt < 5; attempt++) {
			Open();
			CTessoltWindow* other = new CTessoltWindow();
			if (ArchivePath() == TessoltWindowTestAccess::ZipPath(other)) {
				ShowAndWait(other);
				return other;
			}
			other->Lock();
			other->Quit();
			QuitWindow(window);
			window = nullptr;
		}
		// Both windows of the last attempt have been quit and window is null, so a caller must
		// stop at once on NULL, as the tests do with ASSERT_NE.
		return nullptr;
	}
};

TEST_F(SharedArchivePath, AWindowWaitingForTheSameArchivePathGivesUpWithAnAlert)
{
	env.UseSmtpServer(env.StartServer());
	CTessoltWindow* other = OpenTwo();
	ASSERT_NE(other, nullptr);
	ZipGate gate(env, false, std::filesystem::path(ArchivePath()).filename().string());
	FillOther(other, "two@example.org", true, env.MakeFile("two.txt", "two"));
	BMessenger second(other);
	second.SendMessage(MSG_SEND);
	// The other window has to be stopped inside its archiver, and so hold the archive's lock,
	// before this one sends. Otherwise either of them could get the lock first.
	ASSERT_TRUE(gate.WaitUntilStopped());

	Fill("one@example.org", "One", true, {env.MakeFile("one.txt", "one")});
	std::string command = Command();
	EXPECT_FALSE(Send());
	ASSERT_EQ(Alerts().size(), 1u);
	EXPECT_EQ(Alerts()[0].rfind("The message was not sent: another window is still sending an archive", 0), 0u)
		<< Alerts()[0];
	EXPECT_EQ(Command(), command);

	// Once the other window is done, this one sends what it holds.
	gate.Open();
	EXPECT_TRUE(WaitUntilClosed(second));
	EXPECT_TRUE(Send());
	window = nullptr;
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return env.ReceivedMails().size() == 2; }, 30));
	for (const std::string& path : env.ReceivedMails()) {
		ParsedMail mail = env.Parse(path);
		ASSERT_EQ(mail.parts.size(), 1u);
		std::vector<std::pair<std::string, std::string>> members = ZipMembers(env, mail.parts[0].payload);
		ASSERT_EQ(members.size(), 1u);
		EXPECT_EQ(members[0].second, mail.Header("To") == "one@example.org" ? "one" : "two");
	}
}

// A file written to while zip read it may be packed neither old nor new: nothing is sent.
TEST_F(SendFixture, AFileChangedWhilePackedIsNotSent)
{
	env.UseSmtpServer(env.StartServer());
	struct Case {
		const char* name;
		const char* change; // shell commands run in the home once zip is done
		const char* leaf;   // what the alert names
	} cases[] = {
		{"cut short", "truncate -s 3 big.bin", "big.bin"},
		{"grown", "printf more >> big.bin", "big.bin"},
		{"a file added to a listed folder", "touch folder/new.txt", "folder"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// File and folder are made anew in each round, because the change of the round before
		// altered one of them.
		std::string big = env.MakeFile("big.bin", std::string(100000, 'b'));
		std::filesystem::remove_all(env.Path("folder"));
		std::filesystem::create_directories(env.Path("folder"));
		env.MakeFile("folder/old.txt", "old");
		// Dated in the past, so that any change shows in the times.
		struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
		// The times are set after all files exist, since creating old.txt in the folder updates
		// the folder's own time.
		for (const std::string& path : {big, env.Path("folder"), env.Path("folder/old.txt")})
			ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, AT_SYMLINK_NOFOLLOW), 0);
		// Zip runs first and its status is kept in s, so the change comes after packing has ended
		// and the script still reports zip's own result. The send therefore cannot notice the
		// change from a failing archiver.
		env.MakeFile("../bin/zip", std::string("#!/bin/sh\n/usr/bin/zip \"$@\"; s=$?\ncd '") + env.home
			+ "' && " + c.change + "\nexit $s\n", 0755);
		Open();
		Fill("bob@example.org", "Files", true, {big, env.Path("folder")});
		std::string command = Command();
		std::string archive = ArchivePath();
		// No alert may wait while the archive's lock is held.
		NoteArchiveLockAtAlerts(archive);

		size_t before = Alerts().size();
		EXPECT_FALSE(Send());
		ASSERT_EQ(Alerts().size(), before + 1);
		EXPECT_EQ(Alerts().back(), std::string("The message was not sent: the file \"") + c.leaf
			+ "\" changed while it was being packed.");
		EXPECT_TRUE(LockFreeAtAlerts().back());
		EXPECT_EQ(Command(), command);
		EXPECT_FALSE(Exists(archive));
		EXPECT_TRUE(env.OutboxFiles().empty());
		QuitWindow(window);
		window = nullptr;
	}
	EXPECT_TRUE(env.ReceivedMails().empty());
}

// More paths than the command line holds (the limit follows the stack's, lowered here): zip
// reads them as a list, and a name with a line break, which such a list cannot carry, is refused.
TEST_F(SendFixture, PathsPastTheArgumentLimitReachZipAsAListOfNames)
{
	struct rlimit stack;
	ASSERT_EQ(getrlimit(RLIMIT_STACK, &stack), 0);
	struct rlimit lowered = stack;
	// Must come before the limit is read: with glibc on Linux the argument limit is a quarter of
	// the soft stack limit, so 1 MiB gives 262144 bytes. That keeps the number of files needed
	// small.
	lowered.rlim_cur = 1024 * 1024;
	if (stack.rlim_max != RLIM_INFINITY && stack.rlim_max < lowered.rlim_cur)
		TESSOLT_SKIP() << "the stack limit cannot be set to 1 MiB";
	ASSERT_EQ(setrlimit(RLIMIT_STACK, &lowered), 0);
	// Puts the stack limit back from a destructor, so it also happens when an ASSERT leaves the
	// test early; the limit applies to the whole process and would reach later tests.
	struct Restore {
		struct rlimit limit;
		~Restore() { setrlimit(RLIMIT_STACK, &limit); }
	} restore{stack};
	long limit = sysconf(_SC_ARG_MAX);

	struct Case {
		const char* odd; // one more file's name
		bool sent;
	} cases[] = {
		{"last one.txt", true},
		{"line\nbreak.txt", false},
		{"carriage\rreturn.txt", false},
	};
	env.UseSmtpServer(env.StartServer());
	for (const Case& test : cases) {
		SCOPED_TRACE(test.odd);
		std::string folder = "many " + std::to_string(&test - cases) + "/" + std::string(180, 'n');
		std::filesystem::create_directories(env.Path(folder));
		std::vector<std::string> files;
		size_t bytes = 0;
		// Counts each path with its closing NUL, as an argument list does, and goes 4096 bytes
		// past the limit. At 262144 that is 266240 bytes, and with more than 180 bytes per path
		// fewer than 1480 files.
		for (int i = 0; bytes < size_t(limit) + 4096; i++) {
			files.push_back(env.MakeFile(folder + "/" + std::to_string(i), std::to_string(i)));
			bytes += files.back().size() + 1;
		}
		files.push_back(env.MakeFile(folder + "/" + test.odd, "odd"));
		Open();
		Fill("bob@example.org", "Many files", true, files);
		std::string command = Command();
		size_t alerts = Alerts().size();
		size_t mails = env.ReceivedMails().size();
		EXPECT_EQ(Send(), test.sent);
		if (!test.sent) {
			ASSERT_EQ(Alerts().size(), alerts + 1);
			EXPECT_EQ(Alerts().back().rfind("The message was not sent: ", 0), 0u) << Alerts().back();
			EXPECT_NE(Alerts().back().find("line break"), std::string::npos) << Alerts().back();
			EXPECT_EQ(Command(), command);
			EXPECT_EQ(Rows().size(), files.size());
			EXPECT_EQ(env.ReceivedMails().size(), mails);
			QuitWindow(window);
			window = nullptr;
			continue;
		}
		window = nullptr;
		EXPECT_EQ(Alerts().size(), alerts);
		ASSERT_TRUE(MailTestEnv::WaitFor([&] { return env.ReceivedMails().size() == mails + 1; }, 30));
		ParsedMail mail = env.Parse(env.ReceivedMails().back());
		ASSERT_EQ(mail.parts.size(), 1u);
		std::vector<std::string> names;
		// The slash that zip dropped is put back, so the names can be compared directly with the
		// paths given, in number and in order.
		for (auto& [name, content] : ZipMembers(env, mail.parts[0].payload))
			names.push_back("/" + name);
		EXPECT_EQ(names, files);
	}
}

// Unzipped, a window takes the archive path only to remove what an earlier send left there:
// never waiting, and never removing the archive another window is sending.
TEST_F(SharedArchivePath, AnUnzippedSendLeavesTheArchiveOfAnotherWindowAlone)
{
	env.UseSmtpServer(env.StartServer());
	CTessoltWindow* other = OpenTwo();
	ASSERT_NE(other, nullptr);
	std::string archive = ArchivePath();
	// The other window stops after packing, so its finished archive lies at the shared path, where
	// an unzipped send would normally clear away whatever it finds.
	ZipGate gate(env, true);
	FillOther(other, "two@example.org", true, env.MakeFile("two.txt", "two"));
	BMessenger second(other);
	second.SendMessage(MSG_SEND);
	ASSERT_TRUE(gate.WaitUntilStopped());

	Fill("one@example.org", "One", false, {env.MakeFile("one.txt", "one")});
	EXPECT_TRUE(Send());
	window = nullptr;
	EXPECT_TRUE(Alerts().empty());
	EXPECT_TRUE(MailTestEnv::WaitFor([&] { return env.ReceivedMails().size() == 1; }, 30));
	// The unzipped mail has been delivered and its window is gone, yet the archive is still there.
	// It may disappear only after its own window has sent it, as checked further down.
	EXPECT_TRUE(Exists(archive));

	gate.Open();
	EXPECT_TRUE(WaitUntilClosed(second));
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return env.ReceivedMails().size() == 2; }, 30));
	EXPECT_FALSE(Exists(archive));
	for (const std::string& path : env.ReceivedMails()) {
		ParsedMail mail = env.Parse(path);
		ASSERT_EQ(mail.parts.size(), 1u);
		if (mail.Header("To") == "one@example.org") {
			EXPECT_EQ(mail.parts[0].payload, "one");
			continue;
		}
		std::vector<std::pair<std::string, std::string>> members = ZipMembers(env, mail.parts[0].payload);
		ASSERT_EQ(members.size(), 1u);
		EXPECT_EQ(members[0].second, "two");
	}
}

// The archive's lock lives in a folder of the user's that no one else may open; when that
// folder cannot be trusted, zipped sends are refused, saying so, until it is put right.
TEST_F(SendFixture, AnUntrustedLockFolderRefusesZippedSendsWithAReason)
{
	env.UseSmtpServer(env.StartServer());
	const std::string folder = env.Path(".cache/tessolt");
	std::filesystem::create_directories(env.Path(".cache"));
	std::filesystem::create_directories(env.Path("elsewhere"));
	struct Case {
		const char* name;
		// Puts the obstacle in place of the lock folder. The open folder is made with mkdir and
		// then chmod, because the process's mask would take bits away from a mode given to mkdir.
		std::function<void()> make;
		const char* why;
	} cases[] = {
		{"a link", [&] { std::filesystem::create_directory_symlink(env.Path("elsewhere"), folder); },
			"is a symbolic link, not a folder of this user's"},
		{"open to others", [&] { mkdir(folder.c_str(), 0700); chmod(folder.c_str(), 0777); },
			"is open to other users (mode 0777)"},
		{"a file", [&] { env.MakeFile(".cache/tessolt", ""); }, "is not a folder"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// For the linked case this removes the link and not the folder it points to, so the
		// emptiness of "elsewhere" at the end really shows that nothing was written through the
		// link.
		std::filesystem::remove_all(folder);
		c.make();
		Open();
		Fill("bob@example.org", "Files", true, {env.MakeFile("a.txt", "a")});
		std::string command = Command();
		size_t before = Alerts().size();
		// The mails sent before may still be in the outbox; no new one may come.
		std::vector<std::string> queued = env.OutboxMails();
		EXPECT_FALSE(Send());
		ASSERT_EQ(Alerts().size(), before + 1);
		EXPECT_EQ(Alerts().back(), "The message was not sent: there is no private place for the archive's lock: "
			+ folder + " " + c.why + ".");
		EXPECT_EQ(Command(), command);
		EXPECT_FALSE(Exists(ArchivePath()));
		for (const std::string& mail : env.OutboxMails())
			EXPECT_NE(std::find(queued.begin(), queued.end(), mail), queued.end()) << mail;

		// Put right, the same window sends.
		std::filesystem::remove_all(folder);
		// Deleting the obstacle is enough; the folder is not made again here, so the send has to
		// manage with none being there.
		EXPECT_TRUE(Send());
		window = nullptr;
		EXPECT_TRUE(MailTestEnv::WaitFor([&] { return env.ReceivedMails().size() == size_t(&c - cases) + 1; }, 30));
		// The daemon takes the delivered mail out of the outbox only after the server has it.
		EXPECT_TRUE(MailTestEnv::WaitFor([&] { return env.OutboxFiles().empty(); }, 30));
	}
	EXPECT_TRUE(std::filesystem::is_empty(env.Path("elsewhere")));
}

namespace {

// A zipped Send of the folder that holds the archive: ~/temp, or the home with or without it.
struct HoldingFolder {
	// Becomes the end of the test's name, so it may hold only letters, digits and underscores, as
	// gtest requires.
	const char* what;
	bool temp;     // ~/temp exists, so the archive goes there
	bool sendHome; // the home is sent, else ~/temp
};

class HoldingFolderSend : public SendFixture, public ::testing::WithParamInterface<HoldingFolder> {};

// Each member as Python's zipfile reads it: whether it trusts the name as UTF-8 (else it shows
// it as CP437), and the name's bytes in the archive; then whether testzip found the CRCs right.
std::vector<std::pair<bool, std::string>> ShownMembers(const MailTestEnv& env, const std::string& archive,
	std::string* crc)
{
	// Unlike the script in ZipMembers this one ignores the Unicode Path field and looks at flag
	// bit 0x800, which marks a name as UTF-8. It shows the names as an ordinary reader would see
	// them.
	const char* script =
		"import sys, zipfile, io\n"
		"z = zipfile.ZipFile(io.BytesIO(bytes.fromhex(sys.stdin.read())))\n"
		"for i in z.infolist():\n"
		"    utf8 = bool(i.flag_bits & 0x800)\n"
		"    print(int(utf8), i.filename.encode('utf-8' if utf8 else 'cp437').hex())\n"
		"print('crc', 'ok' if z.testzip() is None else 'bad')\n";
	RunResult result = env.Run({"/usr/bin/python3", "-c", script}, Hex(archive));
	EXPECT_EQ(result.status, 0) << result.output;
	std::vector<std::pair<bool, std::string>> members;
	std::istringstream lines(result.output);
	std::string flag, name;
	while (lines >> flag >> name) {
		// Member lines start with 0 or 1, so the word "crc" can only be the closing line. If the
		// script fails before it, *crc keeps its old value and the caller's comparison with "ok"
		// fails.
		if (flag == "crc") {
			*crc = name;
			break;
		}
		members.push_back({flag == "1", Unhex(name)});
	}
	return members;
}

} // namespace

TEST_P(HoldingFolderSend, IsSentWithoutTheArchiveAndItsNamesShowAsTheyAre)
{
	const HoldingFolder& c = GetParam();
	env.UseSmtpServer(env.StartServer());
	// The archive goes into ~/temp when that folder exists and into the home otherwise. The folder
	// must therefore be made before Open, after which the window's path is read and checked.
	std::string folder = c.temp ? env.Path("temp") : env.home;
	std::filesystem::create_directories(env.Path("docs"));
	if (c.temp)
		std::filesystem::create_directories(folder);
	// Names well-formed beyond ASCII show as they are; one that is not UTF-8 keeps its bytes.
	const std::pair<std::string, bool> names[] = {
		{"Zo\xc3\xab r\xc3\xa9sum\xc3\xa9.pdf", true},
		{"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", true},
		{"caf\xe9 latin1.txt", false},
		{"plain.txt", false},
	};
	// The files are put below whichever folder is sent: in temp/ when it exists, which the home
	// contains as well, otherwise in docs/.
	std::string filesAt = c.temp ? "temp/" : "docs/";
	for (const auto& [name, utf8] : names)
		env.MakeFile(filesAt + name, "content of " + name);
	Open();
	std::string archive = ArchivePath();
	ASSERT_EQ(std::filesystem::path(archive).parent_path().string(), folder);

	Fill("bob@example.org", "Files", true, {c.sendHome ? env.home : folder});
	EXPECT_TRUE(Send());
	window = nullptr;
	EXPECT_EQ(Alerts(), std::vector<std::string>{});
	EXPECT_FALSE(Exists(archive));
	// The lock that kept other windows off the archive is gone with it.
	for (const auto& entry : std::filesystem::directory_iterator(env.Path(".cache/tessolt")))
		EXPECT_NE(entry.path().extension(), ".lock") << "lock file left: " << entry.path();

	ParsedMail mail = Received();
	ASSERT_EQ(mail.parts.size(), 1u);
	std::string crc;
	std::vector<std::pair<bool, std::string>> members = ShownMembers(env, mail.parts[0].payload, &crc);
	EXPECT_EQ(crc, "ok");
	std::map<std::string, bool> utf8Names;
	for (const auto& [utf8, name] : members) {
		utf8Names[name] = utf8;
		// The archive lies inside the folder being packed, so it could end up as a member of
		// itself; no member may carry its file name.
		EXPECT_NE(std::filesystem::path(name).filename(), std::filesystem::path(archive).filename()) << name;
	}
	std::string prefix = env.home.substr(1) + "/" + filesAt;
	for (const auto& [name, utf8] : names) {
		SCOPED_TRACE(name);
		ASSERT_EQ(utf8Names.count(prefix + name), 1u);
		// The flag is expected only for names that are valid UTF-8 and go beyond ASCII.
		// "plain.txt" needs no flag, and the Latin-1 name with the single byte 0xe9 must not claim
		// to be UTF-8.
		EXPECT_EQ(utf8Names[prefix + name], utf8);
	}
	std::string payload = env.MakeFile("../received.zip", mail.parts[0].payload);
	// A second reader checks the same bytes, since Python's zipfile and unzip do not share their
	// code; -t tests every member without writing it to disk.
	RunResult test = env.Run({"unzip", "-tq", payload});
	EXPECT_EQ(test.status, 0) << test.output;
}

// The fourth combination, sending ~/temp when there is none, is left out because there would be no
// folder to send.
INSTANTIATE_TEST_SUITE_P(Folders, HoldingFolderSend, ::testing::Values(
	HoldingFolder{"temp", true, false},
	HoldingFolder{"home_with_temp", true, true},
	HoldingFolder{"home", false, true}),
	[](const ::testing::TestParamInfo<HoldingFolder>& info) { return std::string(info.param.what); });
