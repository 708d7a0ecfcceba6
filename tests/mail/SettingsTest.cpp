// The settings command and how the mail service treats the settings file.

#include "MailTestEnv.h"
#include "SpawnedProcess.h"

#include <KitExtensions.h>
#include <MailMessage.h>
#include <MailSettings.h>

#include <sys/stat.h>

namespace {

// The path hangs on env.home, so each test touches only the file under its own environment. Tests
// use it to stat, read or delete the file directly, behind the command's back.
std::string SettingsPath(const MailTestEnv& env)
{
	return env.home + "/.config/tessolt/mail.conf";
}

TEST(SettingsTest, SetShowUnset)
{
	MailTestEnv env;
	// The steps run in order on one settings file, and later checks lean on that. Port 465 is set
	// first, then "0" and "x25" are refused, and show must still print 465: a refused value leaves
	// the earlier one in place.
	struct Step {
		std::vector<std::string> arguments;
		// Exit status expected: 0 when stored, 1 for a value or key that is refused, 2 when the
		// command itself is malformed, as in "set name" with no value.
		int status;
	} steps[] = {
		{{"set", "name", "Jörg Müller"}, 0},
		{{"set", "address", "joerg@example.org"}, 0},
		{{"set", "server", "smtp.example.org"}, 0},
		{{"set", "port", "465"}, 0},
		{{"set", "security", "tls"}, 0},
		{{"set", "login", "joerg"}, 0},
		{{"set", "queue-lifetime", "2.5"}, 0},
		{{"set", "queue-lifetime", "-1"}, 1},
		{{"set", "queue-lifetime", "soon"}, 1},
		{{"set", "auth", "password"}, 0},
		{{"set", "password-command", "pass show 'mail/example org'"}, 0},
		{{"set", "port", "0"}, 1},
		{{"set", "port", "x25"}, 1},
		{{"set", "security", "maybe"}, 1},
		{{"set", "transport", "pigeon"}, 1},
		{{"set", "address", "not an address"}, 1},
		{{"set", "sendmail", "sendmail"}, 1},
		{{"set", "colour", "blue"}, 1},
		{{"set", "auth", "kerberos"}, 1},
		{{"set", "password-command", "pass show 'mail"}, 1},
		{{"set", "password-command", ""}, 1},
		{{"set", "name"}, 2},
	};
	for (const Step& step : steps) {
		RunResult result = env.Settings(step.arguments);
		// Indexing arguments[1] needs at least two words in each row; a row of one word would read
		// past the end of the vector.
		EXPECT_EQ(result.status, step.status) << step.arguments[1] << ": " << result.output;
		if (step.status != 0) {
			EXPECT_FALSE(result.output.empty());
		}
	}
	RunResult show = env.Settings({"show"});
	EXPECT_EQ(show.status, 0);
	EXPECT_NE(show.output.find("Sender: Jörg Müller <joerg@example.org>"), std::string::npos)
		<< show.output;
	// The smtps scheme comes from security = tls. It also shows that the refused "maybe" did not
	// replace it.
	EXPECT_NE(show.output.find("smtps://smtp.example.org:465"), std::string::npos) << show.output;
	EXPECT_NE(show.output.find("as joerg"), std::string::npos) << show.output;

	struct stat st;
	// An assertion rather than an expectation, since st holds nothing usable when stat fails.
	ASSERT_EQ(stat(SettingsPath(env).c_str(), &st), 0);
	// The mask drops the file type bits, leaving the permissions: read and write for the owner,
	// nothing for group or others.
	EXPECT_EQ(st.st_mode & 0777, 0600u);

	EXPECT_EQ(env.Settings({"unset", "server"}).status, 0);
	EXPECT_EQ(env.Settings({"unset", "colour"}).status, 1);
	std::string text = MailTestEnv::ReadFile(SettingsPath(env));
	// This searches the whole file, so no other value or comment in it may contain the word
	// "server" either.
	EXPECT_EQ(text.find("server"), std::string::npos) << text;
	EXPECT_NE(text.find("port = 465"), std::string::npos) << text;
}

TEST(SettingsTest, PasswordComesFromStandardInputAndIsNeverShown)
{
	MailTestEnv env;
	// Arguments can be seen in the process list, so a password given there is a usage error, and
	// the message names standard input instead.
	RunResult onLine = env.Settings({"set", "password", "hunter2"});
	EXPECT_EQ(onLine.status, 2);
	EXPECT_NE(onLine.output.find("standard input"), std::string::npos) << onLine.output;
	// The newline only ends the input. The value loaded below has none, while the blank inside the
	// password is kept.
	EXPECT_EQ(env.Settings({"set", "password"}, "s3cret pass\n").status, 0);

	// The file is read here through MailSettings, because show does not print the password and so
	// cannot confirm what was stored.
	MailSettings settings;
	std::string error;
	ASSERT_EQ(settings.Load(&error), B_OK) << error;
	EXPECT_EQ(settings.Get("password"), "s3cret pass");
	RunResult show = env.Settings({"show"});
	// Looking for the first word alone also catches a password printed in part.
	EXPECT_EQ(show.output.find("s3cret"), std::string::npos) << show.output;
	EXPECT_NE(show.output.find("password = (in the file)"), std::string::npos) << show.output;
}

TEST(SettingsTest, ValuesKeepEveryByteThroughTheFile)
{
	MailTestEnv env;
	// Each value has something a simple "key = value" reader could lose or misread: outer blanks,
	// quotes, backslashes or an equals sign. "plain" is the ordinary case beside them.
	const char* passwords[] = {"  blanks at both ends  ", " blank first", "last blank ",
		"\"quoted\"", "\"", "back\\slash \\\"", "plain", "a = b"};
	for (const char* password : passwords) {
		SCOPED_TRACE(password);
		// Starting without a file keeps a value from the previous round from hiding a failed set.
		// The result is ignored, so a file that is not there does no harm.
		unlink(SettingsPath(env).c_str());
		// The same bytes enter by two routes, standard input for the password and an argument for
		// the name, and both must come back unchanged.
		EXPECT_EQ(env.Settings({"set", "password"}, std::string(password) + "\n").status, 0);
		EXPECT_EQ(env.Settings({"set", "name", password}).status, 0);
		MailSettings settings;
		std::string error;
		ASSERT_EQ(settings.Load(&error), B_OK) << error;
		EXPECT_EQ(settings.Get("password"), password);
		EXPECT_EQ(settings.Get("name"), password);
	}
	// Files written before values were quoted read as they did; an unclosed quote is named.
	env.WriteSettings("name =   Jane Doe  \npassword = s3cret\n");
	MailSettings old;
	std::string error;
	ASSERT_EQ(old.Load(&error), B_OK) << error;
	// Without quotes the blanks around a value are dropped, but the one between the words stays.
	EXPECT_EQ(old.Get("name"), "Jane Doe");
	EXPECT_EQ(old.Get("password"), "s3cret");
	env.WriteSettings("name = \"Jane\n");
	EXPECT_NE(old.Load(&error), B_OK);
	EXPECT_NE(error.find("quote"), std::string::npos) << error;
}

TEST(SettingsTest, PasswordInAFileOthersCanReadIsRefused)
{
	MailTestEnv env;
	// The modes open the file to group and others, to group alone, to others alone, and with 0620
	// to group for writing only. That last one is refused too, though nobody else can read the
	// file.
	for (mode_t mode : {0644, 0640, 0604, 0620}) {
		env.WriteSettings("server = 127.0.0.1\nsecurity = none\npassword = s3cret\n", mode);
		MailSettings settings;
		std::string error;
		EXPECT_NE(settings.Load(&error), B_OK) << std::oct << mode;
		EXPECT_NE(error.find("readable by you alone"), std::string::npos) << error;
		EXPECT_EQ(error.find("s3cret"), std::string::npos);
		// A refused load leaves no password behind, so a caller that went on despite the error
		// would find none.
		EXPECT_EQ(settings.Get("password"), "");
		// The settings tool, in a terminal, gives the command.
		RunResult show = env.Settings({"show"});
		EXPECT_EQ(show.status, 1);
		EXPECT_NE(show.output.find("chmod 600 " + SettingsPath(env)), std::string::npos)
			<< show.output;
		EXPECT_EQ(show.output.find("s3cret"), std::string::npos);
	}
	// Without a password such a file is fine.
	env.WriteSettings("server = 127.0.0.1\n", 0644);
	MailSettings settings;
	std::string error;
	EXPECT_EQ(settings.Load(&error), B_OK) << error;
}

TEST(SettingsTest, BrokenFileIsRefusedWithItsLine)
{
	MailTestEnv env;
	// Comment lines count, so the bad line is the third.
	env.WriteSettings("# comment\nserver = 127.0.0.1\nthis is no setting\n");
	MailSettings settings;
	std::string error;
	EXPECT_NE(settings.Load(&error), B_OK);
	EXPECT_NE(error.find("line 3"), std::string::npos) << error;
	// The command does not overwrite what it cannot read.
	EXPECT_EQ(env.Settings({"set", "port", "25"}).status, 1);
	EXPECT_NE(MailTestEnv::ReadFile(SettingsPath(env)).find("this is no setting"),
		std::string::npos);
}

TEST(SettingsTest, PasswordNeverGoesOutUnencrypted)
{
	MailTestEnv env;
	env.WriteSettings("server = smtp.example.org\nsecurity = none\nlogin = me\n"
		"password = s3cret\n");
	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.org");
	mail.AddHeaderField("Subject: ", "s");
	EXPECT_NE(mail.Send(false), B_OK);
	EXPECT_NE(std::string(mail_error_text(mail)).find("unencrypted"), std::string::npos)
		<< mail_error_text(mail);
	// The refusal comes from Send itself, and no mail stays in the outbox for a later try.
	EXPECT_TRUE(env.OutboxMails().empty());

	// try-starttls becomes a must when a password would cross the network.
	env.WriteSettings("server = smtp.example.org\nsecurity = try-starttls\nlogin = me\n"
		"password = s3cret\n");
	MailSettings settings;
	std::string error;
	ASSERT_EQ(settings.Load(&error), B_OK);
	EXPECT_TRUE(settings.RequiresStartTLS());
}

TEST(SettingsTest, TransportFollowsTheSettings)
{
	MailTestEnv env;
	// The first row has no settings at all and still expects a sendmail program, which this
	// executable script provides.
	env.MakeFile("../bin/sendmail", "#!/bin/sh\n", 0755);
	struct Case {
		const char* text;
		MailSettings::Transport transport;
		// Matched as a part of the text. The addresses show the defaults: no port gives 587,
		// security = tls gives 465, and an IPv6 address such as ::1 is put in brackets before its
		// port.
		const char* detail; // the sendmail program or the SMTP address
	} cases[] = {
		{"", MailSettings::kSendmail, "/bin/sendmail"},
		{"server = mail.example.org\n", MailSettings::kSmtp, "smtp://mail.example.org:587"},
		{"server = mail.example.org\nsecurity = tls\n", MailSettings::kSmtp,
			"smtps://mail.example.org:465"},
		{"server = ::1\nport = 2525\n", MailSettings::kSmtp, "smtp://[::1]:2525"},
		{"server = mail.example.org\ntransport = sendmail\n", MailSettings::kSendmail,
			"/bin/sendmail"},
		{"sendmail = /usr/bin/msmtp\n", MailSettings::kSendmail, "/usr/bin/msmtp"},
		{"sendmail = /no/such/program\n", MailSettings::kNoTransport, "does not exist"},
		{"transport = smtp\n", MailSettings::kNoTransport, "no server is set"},
		{"server = mail.example.org\nauth = oauth2\nlogin = me@example.org\n",
			MailSettings::kNoTransport, "no password-command"},
		{"server = mail.example.org\nauth = oauth2\npassword-command = token\n",
			MailSettings::kNoTransport, "no login"},
		{"server = mail.example.org\nsecurity = none\nlogin = me\npassword-command = pw\n",
			MailSettings::kNoTransport, "send the password unencrypted"},
		{"server = mail.example.org\nsecurity = none\nlogin = me\nauth = oauth2\n"
			"password-command = token\n", MailSettings::kNoTransport,
			"send the access token unencrypted"},
		{"server = mail.example.org\nlogin = me@example.org\nauth = oauth2\n"
			"password-command = token\n", MailSettings::kSmtp, "smtp://mail.example.org:587"},
	};
	for (const Case& test : cases) {
		env.WriteSettings(test.text);
		MailSettings settings;
		std::string error;
		// Loading succeeds even for rows that end in kNoTransport: a combination that cannot send
		// is found by ResolveTransport, not while the file is read.
		ASSERT_EQ(settings.Load(&error), B_OK) << test.text << error;
		std::string reason;
		MailSettings::Transport transport = settings.ResolveTransport(&reason);
		EXPECT_EQ(transport, test.transport) << test.text;
		// The text is picked by the transport actually returned, so when a row fails the output
		// shows what was chosen or why nothing was.
		std::string detail = transport == MailSettings::kSmtp ? settings.SmtpUrl()
			: transport == MailSettings::kSendmail ? settings.SendmailProgram() : reason;
		EXPECT_NE(detail.find(test.detail), std::string::npos) << test.text << detail;
	}
}

} // namespace

namespace {

TEST(SettingsTest, TestCommandSaysWhetherMailCanBeSent)
{
	MailTestEnv env;
	int port = env.StartServer({}, 0, "jane:right pass");
	int closed = MailTestEnv::ClosedPort();
	// The blanks are part of the expected text: "ok", "note" and "failed" are padded to one
	// column.
	std::string connected = "  ok     Connected to 127.0.0.1 on port " + std::to_string(port) + ".\n";
	struct Case {
		const char* name;
		std::string settings;
		int status;
		// Each entry is searched for on its own, so order is not checked. Entries without a
		// closing newline match only the start of a line, as where the server's own words follow
		// 535.
		std::vector<std::string> lines;
	} cases[] = {
		{"the login is taken",
			"server = 127.0.0.1\nport = " + std::to_string(port) + "\nsecurity = none\nlogin = jane\n"
			"password = right pass\n", 0,
			{connected, "  note   The connection is not encrypted.\n",
				"  ok     The login as jane was accepted.\n", "Mail can be sent with these settings.\n"}},
		{"a wrong password",
			"server = 127.0.0.1\nport = " + std::to_string(port) + "\nsecurity = none\nlogin = jane\n"
			"password = wrong\n", 1,
			{connected, "  failed The login as jane was refused.\n",
				"  failed The mail server 127.0.0.1 refused the login \"jane\": 535",
				"Mail cannot be sent with these settings.\n"}},
		{"no server listens",
			"server = 127.0.0.1\nport = " + std::to_string(closed) + "\nsecurity = none\n", 1,
			{"  failed The mail server 127.0.0.1 cannot be reached on port " + std::to_string(closed)}},
		{"nothing set up", "sendmail = " + env.bin + "/sendmail\n", 1,
			{"No way to send mail is set up: the sendmail program"}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// The host's own mail domain must not decide the sender.
		env.WriteSettings("address = jane@example.test\n" + c.settings);
		RunResult result = env.Settings({"test"});
		EXPECT_EQ(result.status, c.status) << result.output;
		for (const std::string& line : c.lines)
			EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
	}
}

// The check for the window program: the settings to try come on standard input (the password
// typed and not saved with them), whatever the file says, and each finding is a line.
TEST(SettingsTest, ProbeTriesTheSettingsFromStandardInput)
{
	MailTestEnv env;
	int port = env.StartServer({}, 0, "jane:right pass");
	// The file names another port and a wrong password, so a probe that used it could not report a
	// login.
	env.WriteSettings("server = 127.0.0.1\nport = " + std::to_string(MailTestEnv::FreePort())
		+ "\nsecurity = none\nlogin = jane\npassword = wrong\n");
	// This has no "end" line. The rows add it, except the last, which sends the text bare as the
	// request cut short.
	std::string server = "server=127.0.0.1\nport=" + std::to_string(port)
		+ "\nsecurity=none\nlogin=jane\n";
	struct Case {
		const char* name;
		std::string request;
		// Unlike test, probe exits with 0 even when the login is refused, since the findings carry
		// the result. Status 2 means the request itself was not accepted.
		int status;
		std::vector<std::string> lines;
	} cases[] = {
		{"the typed password logs in", server + "password=right pass\nend\n", 0,
			{"connected 1\n", "encrypted 0\n", "tried-login 1\n", "logged-in 1\n",
				"status 0\n"}},
		{"a wrong one is refused", server + "password=wrong\nend\n", 0,
			{"connected 1\n", "logged-in 0\n", "error The mail server 127.0.0.1 refused the login"}},
		{"an unknown key", "server=127.0.0.1\ncolour=red\nend\n", 2,
			{"There is no setting \"colour\""}},
		{"a line that is no setting", "server 127.0.0.1\nend\n", 2, {"is not key=value"}},
		{"a request cut short", server, 2, {"before its line \"end\""}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		RunResult result = env.Settings({"probe", "--timeout", "10"}, c.request);
		EXPECT_EQ(result.status, c.status) << result.output;
		for (const std::string& line : c.lines)
			EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
		EXPECT_EQ(result.output.find("right pass"), std::string::npos) << result.output;
	}
}

TEST(SettingsTest, WithoutArgumentsTheWindowOpensOnADisplayElseTheSettingsShow)
{
	MailTestEnv env;
	env.WriteSettings("address = jane@example.org\n");
	SpawnedProcess plain({TESSOLT_MAIL_SETTINGS}, {"DISPLAY", "WAYLAND_DISPLAY", "TESSOLT_DISPLAY"}, true);
	EXPECT_EQ(plain.Wait(20000), 0);
	// rfind at position 0 matches only at the start, so this must be the first thing printed.
	EXPECT_EQ(plain.Output().rfind("Settings file: ", 0), 0u) << plain.Output();

	std::string inspect = env.Path("inspect");
	mkdir(inspect.c_str(), 0700);
	SpawnedProcess window({TESSOLT_MAIL_SETTINGS}, {"TESSOLT_DISPLAY=headless", "TESSOLT_INSPECT=" + inspect}, true);
	// The file name contains the process id, so it can be built only once the program has started,
	// while the folder is made before.
	std::string file = inspect + "/" + std::to_string(window.Pid()) + "-Mail settings.txt";
	EXPECT_TRUE(MailTestEnv::WaitFor([&] {
		return MailTestEnv::ReadFile(file).find("jane@example.org") != std::string::npos;
	})) << window.Output();
	// A wait of zero returning -1 means the program is still running: the window stays open, where
	// the run without a display ended with 0.
	EXPECT_EQ(window.Wait(0), -1) << window.Output();
}

} // namespace
