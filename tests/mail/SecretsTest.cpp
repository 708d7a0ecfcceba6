// Where the mail password is kept (the desktop keyring, else the settings file) and how the
// login gets its secret: from the keyring, a password command, or an OAuth2 access token.

#include "KeyringSession.h"
#include "MailTestEnv.h"
#include "PostfixServer.h"
#include "Skip.h"

#include <MailDaemon.h>
#include <KitExtensions.h>
#include <MailMessage.h>
#include <MailSettings.h>

#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

std::string SettingsText(const MailTestEnv& env)
{
	return MailTestEnv::ReadFile(env.home + "/.config/tessolt/mail.conf");
}

void Send(MailTestEnv& env, const char* to = "friend@example.org")
{
	BMailMessage mail;
	mail.AddHeaderField("To: ", to);
	mail.AddHeaderField("Subject: ", "secrets");
	mail.AddEnclosure(env.MakeFile("report.txt", "the report\n").c_str());
	ASSERT_EQ(mail.Send(true), B_OK) << mail_error_text(mail);
}

// The server can hold the mail a moment before it leaves the outbox, so both are asked; a count of
// exactly one also rules out a second delivery up to then.
bool Delivered(const MailTestEnv& env)
{
	return MailTestEnv::WaitFor([&] {
		return env.ReceivedMails().size() == 1 && env.OutboxMails().empty();
	});
}

// The outbox listing once the mail is in state (failed or waiting).
std::string ListingOnceIn(const MailTestEnv& env, const std::string& state)
{
	std::string listing;
	// The result of the wait is dropped: after a time-out the last listing is returned, and the
	// caller's check fails with it in the message.
	MailTestEnv::WaitFor([&] {
		listing = env.Maild("list").output;
		return listing.find("  " + state) != std::string::npos;
	});
	return listing;
}

void SetUpServer(const MailTestEnv& env, int port)
{
	// Goes through the settings tool, one value per run, and leaves the password to the caller. A
	// failed ASSERT in the loop ends only this helper.
	for (std::vector<std::string> setting : std::vector<std::vector<std::string>>{
			{"address", "sender@example.org"}, {"server", "127.0.0.1"},
			{"port", std::to_string(port)}, {"security", "none"}, {"login", "jane"}}) {
		RunResult result = env.Settings({"set", setting[0], setting[1]});
		ASSERT_EQ(result.status, 0) << result.output;
	}
}

TEST(KeyringTest, PasswordGoesIntoTheKeyringAndLogsIn)
{
	MailTestEnv env;
	// With true the session gets a keyring; a test further down passes false for a bus without
	// one.
	KeyringSession session(env, true);
	if (!session.Fault().empty())
		TESSOLT_SKIP() << "no Secret Service for the test: " << session.Fault();
	// The blanks at both ends and the dollar signs must survive: of the input, password plus line
	// end, only the line end may go.
	const std::string password = " pa$$ word ";
	int port = env.StartServer({}, 0, "jane:" + password);
	SetUpServer(env, port);

	RunResult set = env.Settings({"set", "password"}, password + "\n");
	ASSERT_EQ(set.status, 0) << set.output;
	EXPECT_NE(set.output.find("kept in the desktop keyring"), std::string::npos) << set.output;
	std::string stored;
	ASSERT_TRUE(session.Lookup("127.0.0.1", "jane", &stored));
	EXPECT_EQ(stored, password);
	// Neither the password nor its key may stand in the file once the keyring has it.
	EXPECT_EQ(SettingsText(env).find("password"), std::string::npos) << SettingsText(env);
	RunResult show = env.Settings({"show"});
	EXPECT_NE(show.output.find("password = (in the keyring)"), std::string::npos) << show.output;
	EXPECT_EQ(show.output.find("pa$$"), std::string::npos) << show.output;

	// It follows the server it belongs to.
	ASSERT_EQ(env.Settings({"set", "server", "127.0.0.2"}).status, 0);
	// Entries are found by server and login, so a changed server must move the entry: gone under
	// the old address, there with the same password under the new.
	EXPECT_FALSE(session.Lookup("127.0.0.1", "jane", &stored));
	ASSERT_TRUE(session.Lookup("127.0.0.2", "jane", &stored));
	EXPECT_EQ(stored, password);
	// Back to the address the test server is reached at; the keyring entry has to move along, or
	// the login below would find none.
	ASSERT_EQ(env.Settings({"set", "server", "127.0.0.1"}).status, 0);

	// The daemon reads it from the keyring to log in.
	Send(env);
	ASSERT_TRUE(Delivered(env)) << env.Maild("list").output;

	RunResult unset = env.Settings({"unset", "password"});
	EXPECT_EQ(unset.status, 0) << unset.output;
	// Unset has to clear the keyring entry as well as the setting, or the secret would stay behind
	// unseen.
	EXPECT_FALSE(session.Lookup("127.0.0.1", "jane", &stored));
	show = env.Settings({"show"});
	EXPECT_NE(show.output.find("password = (not set)"), std::string::npos) << show.output;
}

TEST(KeyringTest, SubmissionWithStartTlsAndSaslLogsInWithThePasswordFromTheKeyring)
{
	MailTestEnv env;
	const std::string login = "jane@example.test";
	const std::string password = "  blanks at both ends  ";
	PostfixServer::Options options;
	// Each user is a pair of login and password; the blanks at both ends test the whole way
	// through keyring and SASL login.
	options.users = {{login, password}};
	PostfixServer server(options);
	if (!server.Running())
		TESSOLT_SKIP() << server.SkipReason();
	KeyringSession session(env, true);
	if (!session.Fault().empty())
		TESSOLT_SKIP() << "no Secret Service for the test: " << session.Fault();
	// Unlike SetUpServer this sets no security, so the default applies, and it names the CA file
	// against which the server's certificate is checked.
	for (std::vector<std::string> setting : std::vector<std::vector<std::string>>{
			{"address", login}, {"server", "127.0.0.1"},
			{"port", std::to_string(server.SubmissionPort())}, {"cafile", server.CaFile()},
			{"login", login}}) {
		RunResult result = env.Settings({"set", setting[0], setting[1]});
		ASSERT_EQ(result.status, 0) << result.output;
	}
	RunResult set = env.Settings({"set", "password"}, password + "\n");
	ASSERT_NE(set.output.find("kept in the desktop keyring"), std::string::npos) << set.output;
	// "blanks" is a word of the password, so finding it would mean the secret had reached the
	// file.
	EXPECT_EQ(SettingsText(env).find("blanks"), std::string::npos);

	Send(env, "box@example.test");
	EXPECT_TRUE(server.WaitForMailWith("Subject: secrets")) << env.Maild("list").output;
}

TEST(KeyringTest, WithoutSecretServiceThePasswordStaysInTheFile)
{
	struct Case {
		const char* name;
		bool bus;
		const char* why;
	} cases[] = {
		{"no session bus", false, "no desktop session runs"},
		{"a bus without a keyring", true, "no desktop keyring"},
	};
	for (const Case& test : cases) {
		MailTestEnv env;
		std::unique_ptr<KeyringSession> session;
		// Without a bus no session is made and the pointer stays null; with one, false leaves the
		// keyring out.
		if (test.bus) {
			session = std::make_unique<KeyringSession>(env, false);
			if (!session->Fault().empty()) {
				// A session that cannot start fails this case alone; continue goes on to the next.
				ADD_FAILURE() << test.name << ": " << session->Fault();
				continue;
			}
		}
		int port = env.StartServer({}, 0, "jane:s3cret");
		SetUpServer(env, port);
		RunResult set = env.Settings({"set", "password"}, "s3cret\n");
		// Falling back to the file is no error: the status is 0, and the output names the place
		// and the reason.
		EXPECT_EQ(set.status, 0) << test.name << ": " << set.output;
		EXPECT_NE(set.output.find("kept in the settings file"), std::string::npos)
			<< test.name << ": " << set.output;
		EXPECT_NE(set.output.find(test.why), std::string::npos) << test.name << ": " << set.output;
		EXPECT_NE(SettingsText(env).find("password = s3cret"), std::string::npos) << test.name;
		RunResult show = env.Settings({"show"});
		EXPECT_NE(show.output.find("password = (in the file)"), std::string::npos)
			<< test.name << ": " << show.output;
		EXPECT_EQ(show.output.find("s3cret"), std::string::npos) << test.name;

		Send(env);
		EXPECT_TRUE(Delivered(env)) << test.name << ": " << env.Maild("list").output;
		EXPECT_EQ(env.Settings({"unset", "password"}).status, 0);
		EXPECT_EQ(SettingsText(env).find("s3cret"), std::string::npos) << test.name;
	}
}

// As the settings window keeps a password: in a program that does not link the keyring.
TEST(KeyringTest, AProgramWithoutLibsecretReachesItThroughTheSettingsTool)
{
	struct Case {
		const char* name;
		bool keyring;
		MailSettings::PasswordPlace place;
	} cases[] = {
		{"no session bus", false, MailSettings::kPasswordInFile},
		{"keyring", true, MailSettings::kPasswordInKeyring},
	};
	for (const Case& test : cases) {
		MailTestEnv env;
		std::unique_ptr<KeyringSession> session;
		if (test.keyring) {
			session = std::make_unique<KeyringSession>(env, true);
			if (!session->Fault().empty())
				TESSOLT_SKIP() << "no Secret Service for the test: " << session->Fault();
		}
		// Bytes outside ASCII and a blank have to come back unchanged from either store.
		const std::string password = "\xc3\xa9t\xc3\xa9 2024";
		MailSettings settings;
		std::string error;
		ASSERT_EQ(settings.Load(&error), B_OK) << error;
		ASSERT_EQ(settings.Set("server", "smtp.example.org", &error), B_OK);
		ASSERT_EQ(settings.Set("login", "jane", &error), B_OK);
		ASSERT_EQ(settings.Set("password", password, &error), B_OK);
		ASSERT_EQ(settings.Save(&error), B_OK) << error;
		EXPECT_EQ(settings.WherePassword(), test.place) << test.name << settings.StoreFault();
		std::string stored;
		if (test.keyring) {
			ASSERT_TRUE(session->Lookup("smtp.example.org", "jane", &stored));
			EXPECT_EQ(stored, password);
			EXPECT_EQ(SettingsText(env).find("password"), std::string::npos);
		} else {
			// Falling back still counts as B_OK in Save; the reason is kept in StoreFault.
			EXPECT_NE(settings.StoreFault().find("no desktop session"), std::string::npos)
				<< settings.StoreFault();
		}

		// A second object has nothing in memory from the first, so its password must come from the
		// file or the keyring.
		MailSettings again;
		ASSERT_EQ(again.Load(&error), B_OK) << error;
		bool lasting = false;
		ASSERT_EQ(again.Password(&stored, &error, &lasting), B_OK) << test.name << error;
		EXPECT_EQ(stored, password) << test.name;

		ASSERT_EQ(again.Unset("password", &error), B_OK);
		ASSERT_EQ(again.Save(&error), B_OK) << error;
		EXPECT_EQ(again.WherePassword(), MailSettings::kNoPassword) << test.name;
		// A missing password is an error to the caller, not an empty password with B_OK.
		EXPECT_NE(again.Password(&stored, &error, &lasting), B_OK) << test.name;
		if (test.keyring) {
			EXPECT_FALSE(session->Lookup("smtp.example.org", "jane", &stored));
		}
	}
}

// Settings for an OAuth2 login to the test server, the token printed by a script.
void UseOAuth2(const MailTestEnv& env, int port, const std::string& script)
{
	// The script lies outside the folder of the test's files, in ../bin, and needs mode 0755 to be
	// run as a command.
	std::string command = env.MakeFile("../bin/token", "#!/bin/sh\n" + script + "\n", 0755);
	// No password is set: the output of password-command is the token. The arguments after the
	// path belong to the command, so the script can check that they reach it.
	env.WriteSettings("address = sender@example.org\nserver = 127.0.0.1\nport = "
		+ std::to_string(port) + "\nsecurity = none\nlogin = jane@example.org\nauth = oauth2\n"
		"password-command = " + command + " --for jane@example.org\n");
}

TEST(OAuth2Test, TheBearerTokenOfThePasswordCommandLogsIn)
{
	struct Case {
		const char* offered;
		// The mechanism expected in the server's record: XOAUTH2 when it is alone, OAUTHBEARER
		// when both are offered.
		const char* used;
	} cases[] = {
		{"XOAUTH2", "XOAUTH2"},
		{"XOAUTH2,OAUTHBEARER", "OAUTHBEARER"},
	};
	for (const Case& test : cases) {
		MailTestEnv env;
		// The account follows --oauth2 as login:token. The dot, slash and equals sign of the token
		// have to come through unchanged.
		int port = env.StartServer({}, 0, "", {"--oauth2", "jane@example.org:ya29.a0-tok/en=",
			"--mechanisms", test.offered});
		// The script prints the token only when it got exactly these arguments; otherwise it
		// prints nothing and fails, and no mail is delivered.
		UseOAuth2(env, port, "[ \"$*\" = '--for jane@example.org' ] && echo 'ya29.a0-tok/en='");
		RunResult show = env.Settings({"show"});
		EXPECT_NE(show.output.find("as jane@example.org by OAuth2"), std::string::npos)
			<< show.output;
		EXPECT_EQ(show.output.find("ya29"), std::string::npos) << show.output;
		Send(env);
		ASSERT_TRUE(Delivered(env)) << test.offered << ": " << env.Maild("list").output;
		// The whole file is compared, so a further line or another mechanism would show up as
		// well.
		EXPECT_EQ(MailTestEnv::ReadFile(env.maildir + "/auth"),
			std::string(test.used) + " jane@example.org\n");
	}
}

TEST(OAuth2Test, RefusedTokenAndFailingCommandAreSaidInPlainWords)
{
	struct Case {
		const char* offered;
		const char* script;
		// A refused token puts the mail in failed; a command that exits with 1 leaves it waiting,
		// to be tried again.
		const char* state;
		const char* said;
	} cases[] = {
		{"XOAUTH2", "echo expired-token", "failed", "refused the OAuth2 access token"},
		{"OAUTHBEARER", "echo expired-token", "failed", "refused the OAuth2 access token"},
		{"XOAUTH2", "echo 'token refresh: network unreachable' >&2; exit 1", "waiting",
			"password command"},
	};
	for (const Case& test : cases) {
		MailTestEnv env;
		int port = env.StartServer({}, 0, "", {"--oauth2", "jane@example.org:right-token",
			"--mechanisms", test.offered});
		UseOAuth2(env, port, test.script);
		Send(env);
		std::string listing = ListingOnceIn(env, test.state);
		// Asked again because ListingOnceIn returns a listing even when the state never came.
		EXPECT_NE(listing.find("  " + std::string(test.state)), std::string::npos)
			<< test.script << ": " << listing;
		EXPECT_NE(listing.find(test.said), std::string::npos) << test.script << ": " << listing;
		EXPECT_EQ(listing.find("expired-token"), std::string::npos) << listing;
		EXPECT_TRUE(env.ReceivedMails().empty());
	}
}

} // namespace

// The libraries each program links follow from its design (build/link-design.txt, written by
// cmake/LinkDesign.cmake from the link lines): the window program, the add-on and its host reach
// neither the transports nor the keyring, the settings tool shows its window with the interface
// kit and not the program, and only the daemon and the settings tool take libcurl and
// libsecret. The keyring and the SMTP library are reached through those two, and the mail,
// type and font matching libraries (with what they pull in) are opened at their first use.
TEST(KeyringTest, OnlyTheDaemonAndTheSettingsToolLinkItAndTheSmtpLibrary)
{
	std::map<std::string, std::set<std::string>> design;
	{
		std::ifstream file(TESSOLT_BINARY_DIR "/link-design.txt");
		ASSERT_TRUE(file.is_open());
		std::string line;
		while (std::getline(file, line)) {
			// The first colon ends the target name, so later ones, as in PkgConfig::CURL, stay
			// part of a library name. "TessoltAddOn: tessolt_core" gives the key TessoltAddOn and
			// a set with tessolt_core.
			size_t colon = line.find(':');
			ASSERT_NE(colon, std::string::npos) << line;
			std::istringstream libraries(line.substr(colon + 1));
			// The reference creates the entry, so a target without libraries is still known with
			// an empty set, and a target on several lines gathers them all.
			std::set<std::string>& of = design[line.substr(0, colon)];
			for (std::string library; libraries >> library;)
				of.insert(library);
		}
	}
	const std::vector<std::string> mailing = {"tessolt_transports", "tessolt_keyring",
		"tessolt_smtp_probe", "tessolt_maild", "PkgConfig::CURL", "PkgConfig::LIBSECRET"};
	struct Design {
		std::string target;
		std::vector<std::string> links;
		std::vector<std::string> never;
	} designs[] = {
		{"Tessolt", {"tessolt_core", "tessolt_interface", "tessolt_mail", "tessolt_outbox"},
			mailing},
		{"TessoltAddOn", {"tessolt_core"}, mailing},
		{"tessolt-addon-host", {"tessolt_interface", "tessolt_mail"}, mailing},
		{"tessolt-maild", {"tessolt_maild", "tessolt_transports", "tessolt_keyring"},
			{"tessolt_core", "tessolt_interface", "tessolt_settings_window"}},
		{"tessolt-mail-settings", {"tessolt_settings_window", "tessolt_interface",
			"tessolt_keyring", "tessolt_smtp_probe"}, {"tessolt_core", "tessolt_maild"}},
	};
	for (const Design& test : designs) {
		// Must come before design[...], which would add an empty set for an unknown target and let
		// each "never" check pass.
		ASSERT_EQ(design.count(test.target), 1u) << test.target;
		const std::set<std::string>& libraries = design[test.target];
		for (const std::string& library : test.links)
			EXPECT_EQ(libraries.count(library), 1u) << test.target << " without " << library;
		for (const std::string& library : test.never)
			EXPECT_EQ(libraries.count(library), 0u) << test.target << " and " << library;
	}

	struct Case {
		std::string program;
		std::vector<std::string> links;
		std::vector<std::string> never;
	} cases[] = {
		// Nor what the loader would map before SDL's start, though the first frame needs none of
		// it: FreeType, libpng and libresolv are opened at their first use.
		{TESSOLT_PROGRAM, {}, {"libsecret", "libcurl", "libgmime", "libglib", "libgobject", "libgio",
			"libgpgme", "libmagic", "libfontconfig", "libfreetype", "libpng", "libresolv"}},
		{TESSOLT_ADDON, {}, {"libsecret", "libcurl", "libgmime", "libglib", "libgobject", "libgio",
			"libgpgme", "libmagic", "libfontconfig"}},
		{TESSOLT_ADDON_HOST, {}, {"libsecret", "libcurl", "libgmime", "libglib", "libgobject",
			"libgio", "libgpgme", "libmagic", "libfontconfig"}},
		{TESSOLT_MAILD, {"libsecret", "libcurl"}, {}},
		{TESSOLT_MAIL_SETTINGS, {"libsecret", "libcurl"}, {}},
	};
	for (const Case& test : cases) {
		std::string output;
		// readelf -d lists the libraries the file itself asks for, not those that these pull in in
		// turn.
		ASSERT_EQ(SpawnedProcess::Run({"readelf", "-d", test.program}, {}, &output), 0)
			<< test.program;
		// Without this a program with no such entries would pass the "never" checks for want of
		// anything to find.
		ASSERT_NE(output.find("(NEEDED)"), std::string::npos) << test.program;
		for (const std::string& library : test.links) {
			// Names stand in brackets, as in [libcurl.so, so "[libcurl" matches from the start of
			// a name, whatever its version.
			EXPECT_NE(output.find("[" + library), std::string::npos)
				<< test.program << " without " << library << ":\n" << output;
		}
		for (const std::string& library : test.never) {
			EXPECT_EQ(output.find("[" + library), std::string::npos)
				<< test.program << " and " << library << ":\n" << output;
		}
	}

	// What the programs hold of the code: the settings tool the interface kit's window and
	// not the program's, the program none of the daemon's, transports' or keyring's.
	struct Holds {
		std::string program;
		std::vector<std::string> symbols;
		std::vector<std::string> never;
	} holds[] = {
		{TESSOLT_MAIL_SETTINGS, {"BWindow::", "CMailSettingsWindow::"}, {"CTessoltWindow::"}},
		{TESSOLT_PROGRAM, {"CTessoltWindow::", "BMailMessage::"},
			{"MailDaemon::", "SmtpSession::", "KeyringStore::", "SmtpProbe::"}},
	};
	for (const Holds& test : holds) {
		std::string output;
		// -C turns the symbols back into C++ names, so a member shows with its class and "::" in
		// front. nm lists undefined symbols too: a mere call into a class counts as holding it.
		ASSERT_EQ(SpawnedProcess::Run({"nm", "-C", test.program}, {}, &output), 0) << test.program;
		for (const std::string& symbol : test.symbols)
			EXPECT_NE(output.find(symbol), std::string::npos) << test.program << " without " << symbol;
		for (const std::string& symbol : test.never)
			EXPECT_EQ(output.find(symbol), std::string::npos) << test.program << " with " << symbol;
	}
}

TEST(PasswordCommandDaemonTest, AHangingCommandDoesNotHoldUpTheDaemonsEnd)
{
	MailTestEnv env;
	int port = env.StartServer({}, 0, "jane:s3cret");
	std::string pid = env.root + "/command.pid";
	// The id is written to a side file and moved into place, so the test never reads half of it;
	// exec lets sleep keep the id of the shell.
	std::string command = env.MakeFile("../bin/hanging-password",
		"#!/bin/sh\necho $$ > " + pid + ".tmp\nmv " + pid + ".tmp " + pid + "\nexec sleep 600\n",
		0755);
	env.WriteSettings("address = sender@example.org\nserver = 127.0.0.1\nport = "
		+ std::to_string(port) + "\nsecurity = none\nlogin = jane\npassword-command = " + command
		+ "\n");
	Send(env);
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return access(pid.c_str(), F_OK) == 0; }))
		<< env.Maild("list").output;
	RunResult stop = env.Run({TESSOLT_MAILD, "stop"}, "", 10);
	EXPECT_EQ(stop.status, 0) << stop.output;
	EXPECT_EQ(MailDaemonControl::RunningPid(), 0);
	std::string listing = env.Maild("list").output;
	// The interrupted try costs the mail nothing: it is still queued, not failed.
	EXPECT_NE(listing.find("  queued"), std::string::npos) << listing;
	// The command went with it.
	pid_t commandPid = atoi(MailTestEnv::ReadFile(pid).c_str());
	// atoi gives 0 for text without a number, and kill with 0 would ask about the test's own
	// process group, which is there.
	ASSERT_GT(commandPid, 0);
	// Signal 0 sends nothing and only asks whether the process exists.
	EXPECT_TRUE(MailTestEnv::WaitFor([&] { return kill(commandPid, 0) != 0; }, 10));
}
