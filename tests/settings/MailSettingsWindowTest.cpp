#include "../mail/KeyringSession.h"
#include "../mail/MailTestEnv.h"
#include "HeadlessTest.h"
#include "MailSettingsWindowTestAccess.h"
#include "Skip.h"

#include <Alert.h>
#include <AppDefs.h>
#include <Application.h>
#include <Button.h>
#include <MailHost.h>
#include <KitExtensions.h>
#include <MailMessage.h>
#include <MailSettings.h>
#include <OtherUser.h>
#include <PostfixServer.h>
#include <Resources.h>
#include <Skip.h>
#include <SpawnedProcess.h>
#include <TypeConstants.h>
#include <XvfbServer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

typedef MailSettingsWindowTestAccess Access;

// PressKey takes the key as a string, so the tab character needs a terminator.
const char kTab[] = {B_TAB, 0};

class SettingsWindowTest : public ::testing::Test {
protected:
	// When Open was not called or the window has closed, the messenger has no target, the lock
	// fails and nothing is quit. Otherwise Quit deletes the locked window, so there is no unlock.
	void TearDown() override
	{
		// Through the messenger: the window may have closed and been deleted meanwhile.
		if (messenger.LockTarget() == B_OK)
			window->Quit();
	}

	void Open()
	{
		window = new CMailSettingsWindow();
		// Taken before the window is shown, so TearDown can find the window even if showing it
		// fails.
		messenger = BMessenger(window);
		id = ShowAndWait(window);
		ASSERT_GE(id, 0);
	}

	// The text is copied while on the window's side, because the pointer from Text() belongs to
	// the control and may not outlast the next change.
	std::string Text(const char* field)
	{
		std::string text;
		RunOnWindow(window, [&] { text = Access::Field(window, field)->Text(); });
		return text;
	}

	std::string Security()
	{
		std::string value;
		RunOnWindow(window, [&] { value = Access::SecurityValue(window); });
		return value;
	}

	// No focus and a focused view without a name both give an empty string.
	std::string Focus()
	{
		std::string name;
		RunOnWindow(window, [&] {
			BView* focus = window->CurrentFocus();
			name = focus != nullptr && focus->Name() != nullptr ? focus->Name() : "";
		});
		return name;
	}

	// The report's lines, each as "+ text", "- text" or "  text".
	std::vector<std::string> Report()
	{
		std::vector<std::string> lines;
		RunOnWindow(window, [&] {
			for (const CReportView::Line& line : Access::Report(window)->Lines()) {
				// Each mark is two characters wide, so a line that is neither good nor bad starts
				// with two spaces.
				const char* mark = line.kind == CReportView::kGood ? "+ "
					: line.kind == CReportView::kBad ? "- " : "  ";
				lines.push_back(mark + line.text);
			}
		});
		return lines;
	}

	std::string ReportText()
	{
		std::string text;
		for (const std::string& line : Report())
			text += line + "\n";
		return text;
	}

	// A point inside a view, in window coordinates.
	BPoint ClickPoint(BView* view)
	{
		// Going through screen coordinates works for a view at any depth. With the window's left
		// edge at 100 and the view's at 130, the frame starts at 30 and the click lands at 50.
		BRect frame;
		RunOnWindow(window, [&] { frame = view->ConvertToScreen(view->Bounds()).OffsetByCopy(
			-window->Frame().left, -window->Frame().top); });
		return BPoint(frame.left + 20, (frame.top + frame.bottom) / 2);
	}

	void ClickView(BView* view)
	{
		ASSERT_EQ(Display()->Click(id, ClickPoint(view)), B_OK);
		SyncWindow(window);
	}

	// Clicks a button that closes the window, and waits until the window is gone. Nothing may
	// be asked of the window after the click: its own thread deletes it as it closes.
	void ClickToClose(BView* view)
	{
		// The point is worked out before the click, while the window can still be asked. The
		// display drops the window first; the messenger turns invalid once the object itself is
		// gone.
		ASSERT_EQ(Display()->Click(id, ClickPoint(view)), B_OK);
		ASSERT_EQ(Display()->WaitForRemoval(id, kWait), B_OK);
		ASSERT_TRUE(MailTestEnv::WaitFor([&] { return !messenger.IsValid(); }, 10));
		// The pointer is dangling by now. TearDown relies on the messenger, which has no target
		// any more.
		window = nullptr;
	}

	void ClickField(const char* field)
	{
		BTextControl* control = nullptr;
		RunOnWindow(window, [&] { control = Access::Field(window, field); });
		BRect frame;
		// Frame is relative to the control's parent and is used here as window coordinates, so the
		// parent has to start at the window's corner.
		RunOnWindow(window, [&] { frame = control->Frame(); });
		// Into the box, past the label.
		ASSERT_EQ(Display()->Click(id, BPoint(frame.right - 10, (frame.top + frame.bottom) / 2)), B_OK);
		SyncWindow(window);
	}

	// The keys go to whatever has the focus, so a test has to click or tab to the field first.
	void Type(const char* text)
	{
		ASSERT_EQ(Display()->TypeText(id, text), B_OK);
		SyncWindow(window);
	}

	// Replaces the whole text without focus or keystrokes, for tests about Save and Test where the
	// typing itself does not matter.
	void Set(const char* field, const std::string& text)
	{
		RunOnWindow(window, [&] { Access::Field(window, field)->SetText(text.c_str()); });
	}

	bool WaitUntil(const std::function<bool()>& condition)
	{
		return MailTestEnv::WaitFor(condition, 30);
	}

	// Presses Test and waits for its report.
	void RunTest()
	{
		// The run is over when the button is enabled again and the report no longer says
		// "Testing"; both are checked, so a half-finished report is not read.
		ClickView(Access::TestButton(window));
		ASSERT_TRUE(WaitUntil([&] {
			bool enabled = false;
			RunOnWindow(window, [&] { enabled = Access::TestButton(window)->IsEnabled(); });
			return enabled && ReportText().find("Testing") == std::string::npos;
		}));
	}

	// Loads from disk into a new object, so it shows what was stored and not what the window
	// holds. Loading has to succeed even when nothing was saved yet.
	MailSettings Saved()
	{
		MailSettings settings;
		std::string error;
		EXPECT_EQ(settings.Load(&error), B_OK) << error;
		return settings;
	}

	// Made before the window and destroyed after TearDown, so the window never outlives its
	// environment.
	MailTestEnv env;
	CMailSettingsWindow* window = nullptr;
	BMessenger messenger;
	int32 id = -1;
};

TEST_F(SettingsWindowTest, AProviderAddressFillsTheServerAndSaveStoresEveryField)
{
	Open();
	SaveFrame(window, "mail-settings-empty");
	EXPECT_EQ(Focus(), "address");
	EXPECT_EQ(Text("server"), "");

	// The capitals are deliberate: the provider is found regardless of case, while login and
	// address keep the spelling that was typed.
	Type("Jane@GMail.com");
	// The login follows the address as it is typed.
	EXPECT_EQ(Text("login"), "Jane@GMail.com");
	// Leaving the field looks the server up.
	ASSERT_EQ(Display()->PressKey(id, kTab), B_OK);
	SyncWindow(window);
	EXPECT_EQ(Focus(), "password");
	EXPECT_EQ(Text("server"), "smtp.gmail.com");
	EXPECT_EQ(Text("port"), "465");
	EXPECT_EQ(Security(), "tls");
	EXPECT_NE(ReportText().find("+ Addresses at gmail.com send through smtp.gmail.com, port 465."),
		std::string::npos) << ReportText();

	// No click is needed, as Tab has already moved the focus to the password.
	Type("secret word");
	EXPECT_EQ(Text("password"), "secret word");
	ClickField("name");
	Type("Jane Doe");
	SaveFrame(window, "mail-settings-gmail");

	ClickToClose(Access::SaveButton(window));
	MailSettings saved = Saved();
	// The test never enters a transport, so Save has to add that key itself; ResolveTransport
	// below then settles on SMTP.
	const std::pair<const char*, const char*> expected[] = {
		{"name", "Jane Doe"}, {"address", "Jane@GMail.com"}, {"server", "smtp.gmail.com"},
		{"port", "465"}, {"security", "tls"}, {"login", "Jane@GMail.com"},
		{"password", "secret word"}, {"transport", "smtp"},
	};
	for (const auto& [key, value] : expected)
		EXPECT_EQ(saved.Get(key), value) << key;
	std::string reason;
	EXPECT_EQ(saved.ResolveTransport(&reason), MailSettings::kSmtp) << reason;
}

TEST_F(SettingsWindowTest, TabWalksTheFieldsTopToBottomThenTheButtons)
{
	env.WriteSettings("address = jane@example.org\nserver = smtp.example.org\n");
	Open();
	std::vector<std::string> walked = {Focus()};
	for (int i = 0; i < 11; i++) {
		ASSERT_EQ(Display()->PressKey(id, kTab), B_OK);
		SyncWindow(window);
		walked.push_back(Focus());
	}
	// Trust certificate, shown only after a test that offers it, is passed over.
	EXPECT_EQ(walked, (std::vector<std::string>{"name", "address", "password", "server", "port",
		"security", "login", "cafile", "test", "cancel", "save", "name"}));
}

TEST_F(SettingsWindowTest, APauseInTypingLooksTheServerUp)
{
	Open();
	Type("jane@outlook.com");
	// The focus is still on the address, so the lookup that follows comes from the pause and not
	// from leaving the field.
	EXPECT_EQ(Focus(), "address");
	EXPECT_TRUE(WaitUntil([&] { return Text("server") == "smtp-mail.outlook.com"; }));
	EXPECT_EQ(Text("port"), "587");
	EXPECT_EQ(Security(), "starttls");
}

TEST_F(SettingsWindowTest, SettingsAreShownAndAServerSetByHandStays)
{
	// The login differs from the address, which marks it as the user's own; the window must then
	// not overwrite it when the address changes.
	env.WriteSettings("name = Jane\naddress = jane@corp.example\nserver = mx.corp.example\n"
		"port = 2525\nsecurity = starttls\nlogin = jdoe\npassword = old secret\n");
	Open();
	const std::pair<const char*, const char*> shown[] = {
		{"name", "Jane"}, {"address", "jane@corp.example"}, {"server", "mx.corp.example"},
		{"port", "2525"}, {"login", "jdoe"}, {"password", "old secret"},
	};
	for (const auto& [field, text] : shown)
		EXPECT_EQ(Text(field), text) << field;
	RunOnWindow(window, [&] { EXPECT_TRUE(Access::Field(window, "password")->IsTypingHidden()); });

	// Another address leaves a server of the user's own alone, and a login of its own too.
	ClickField("address");
	Type("jane@gmail.com");
	ASSERT_EQ(Display()->PressKey(id, kTab), B_OK);
	SyncWindow(window);
	EXPECT_EQ(Text("server"), "mx.corp.example");
	EXPECT_EQ(Text("port"), "2525");
	EXPECT_EQ(Text("login"), "jdoe");

	// Emptying the server field hands it back to the lookup.
	ClickField("server");
	// Control-A selects the whole text and the backspace deletes it, so the field is emptied by
	// keys as a user would do it.
	ASSERT_EQ(Display()->PressKey(id, "a", B_CONTROL_KEY), B_OK);
	const char backspace[] = {B_BACKSPACE, 0};
	ASSERT_EQ(Display()->PressKey(id, backspace), B_OK);
	ClickField("address");
	Type("jane@yahoo.com");
	ASSERT_EQ(Display()->PressKey(id, kTab), B_OK);
	SyncWindow(window);
	EXPECT_EQ(Text("server"), "smtp.mail.yahoo.com");
	EXPECT_EQ(Text("port"), "465");
	EXPECT_EQ(Security(), "tls");
}

TEST_F(SettingsWindowTest, WrongValuesAreRefusedAtSaveAndNothingIsWritten)
{
	struct Case {
		const char* field;
		const char* value;
		const char* error;
	} cases[] = {
		{"address", "jane at example", "is not an e-mail address"},
		{"server", "smtp example org", "is not a host name"},
		{"port", "70000", "The port is a number from 1 to 65535"},
		{"port", "x", "The port is a number from 1 to 65535"},
	};
	Open();
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.field) + " = " + c.value);
		// All three fields are set to good values first, so the one bad value is the only possible
		// reason for the refusal, whatever the case before left behind.
		Set("address", "jane@example.org");
		Set("server", "smtp.example.org");
		Set("port", "587");
		Set(c.field, c.value);
		ClickView(Access::SaveButton(window));
		EXPECT_NE(ReportText().find(c.error), std::string::npos) << ReportText();
		// The focus moves to the field that has to be corrected, and the window stays open.
		EXPECT_EQ(Focus(), c.field);
		EXPECT_TRUE(messenger.IsValid());
		// The test starts without settings, so a stored address could only come from a refused
		// Save.
		EXPECT_FALSE(Saved().Has("address"));
	}
	SaveFrame(window, "mail-settings-refused");
}

// What Test reports: each expected line is the start of a report line, in order.
void ExpectReport(const std::vector<std::string>& report, const std::vector<std::string>& expected,
	const std::string& text)
{
	// Stops here on a different number of lines, as the loop indexes both lists.
	ASSERT_EQ(report.size(), expected.size()) << text;
	// rfind with position 0 only matches at the start. An expected line may therefore end early,
	// as the one ending in "535" does, and leave the rest of the server's reply open.
	for (size_t i = 0; i < expected.size(); i++)
		EXPECT_EQ(report[i].rfind(expected[i], 0), 0u) << expected[i] << "\n" << text;
}

TEST_F(SettingsWindowTest, TestSaysWhatWorkedAndWhatDidNot)
{
	int port = env.StartServer({}, 0, "jane:right pass");
	int closed = MailTestEnv::ClosedPort();
	std::string connected = "+ Connected to 127.0.0.1 on port " + std::to_string(port) + ".";
	struct Case {
		const char* name;
		int port;
		const char* password;
		std::vector<std::string> report;
	} cases[] = {
		{"the login is taken", port, "right pass",
			{connected, "  The connection is not encrypted.", "+ The login as jane was accepted.",
				"+ The server takes mail from jane@example.org.",
				"  Mail can be sent with these settings. Save keeps them."}},
		{"a wrong password", port, "wrong pass",
			{connected, "- The connection is not encrypted.", "- The login as jane was refused.",
				"- The mail server 127.0.0.1 refused the login \"jane\": 535"}},
		{"nothing listens", closed, "right pass",
			{"- The mail server 127.0.0.1 cannot be reached on port " + std::to_string(closed)}},
		// What is missing is asked for in the window, not through a command.
		{"no password", port, "",
			{"- No password is set for the login jane, and there is no keyring to hold one "
				"(no desktop session runs, so there is no keyring). In the mail settings, type "
				"it under Password."}},
	};
	Open();
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Set("address", "jane@example.org");
		Set("server", "127.0.0.1");
		Set("port", std::to_string(c.port));
		Set("login", "jane");
		Set("password", c.password);
		RunOnWindow(window, [&] { Access::SetSecurity(window, "none"); });
		RunTest();
		ExpectReport(Report(), c.report, ReportText());
		if (c.password == std::string("wrong pass"))
			SaveFrame(window, "mail-settings-test-refused");
	}
	// Testing stores nothing.
	EXPECT_FALSE(Saved().Has("server"));
}

// Test against Postfix with Dovecot's login and a test CA, as a real provider runs it.
TEST_F(SettingsWindowTest, TestTriesEncryptionAndLoginOnARealSubmissionServer)
{
	PostfixServer::Options options;
	options.users = {{"jane@example.test", "s3cret word"}};
	PostfixServer server(options);
	if (!server.Running())
		TESSOLT_SKIP() << server.SkipReason();
	env.WriteSettings("address = jane@example.test\ncafile = " + server.CaFile() + "\n");
	auto on = [](int port) { return "+ Connected to 127.0.0.1 on port " + std::to_string(port) + "."; };
	struct Case {
		const char* name;
		int port;
		const char* security;
		const char* password;
		std::vector<std::string> report;
	} cases[] = {
		{"STARTTLS and the login", server.SubmissionPort(), "starttls", "s3cret word",
			{on(server.SubmissionPort()), "+ The connection is encrypted (STARTTLS).",
				"+ The login as jane@example.test was accepted.",
				"+ The server takes mail from jane@example.test.", "+ The server takes mails of up to ",
				"  Mail can be sent with these settings."}},
		{"TLS and the login", server.TlsPort(), "tls", "s3cret word",
			{on(server.TlsPort()), "+ The connection is encrypted (TLS).",
				"+ The login as jane@example.test was accepted.",
				"+ The server takes mail from jane@example.test.", "+ The server takes mails of up to ",
				"  Mail can be sent with these settings."}},
		{"a wrong password", server.SubmissionPort(), "starttls", "wrong",
			{on(server.SubmissionPort()), "+ The connection is encrypted (STARTTLS).",
				"- The login as jane@example.test was refused.", "+ The server takes mails of up to ",
				"- The mail server 127.0.0.1 refused the login \"jane@example.test\""}},
		{"STARTTLS where there is none", server.SmtpPort(), "starttls", "s3cret word",
			{on(server.SmtpPort()), "- The connection is not encrypted.",
				"- The login as jane@example.test could not be tried.", "+ The server takes mails of up to ",
				"- The mail server 127.0.0.1 offers no encryption (STARTTLS) on port "}},
	};
	Open();
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Set("server", "127.0.0.1");
		Set("port", std::to_string(c.port));
		Set("login", "jane@example.test");
		Set("password", c.password);
		RunOnWindow(window, [&] { Access::SetSecurity(window, c.security); });
		RunTest();
		ExpectReport(Report(), c.report, ReportText());
		if (c.port == server.TlsPort())
			SaveFrame(window, "mail-settings-test-good");
	}
	// Saved, the settings that worked keep the trusted authority and send through the server.
	Set("port", std::to_string(server.TlsPort()));
	Set("password", "s3cret word");
	RunOnWindow(window, [&] { Access::SetSecurity(window, "tls"); });
	ClickToClose(Access::SaveButton(window));
	MailSettings saved = Saved();
	EXPECT_EQ(saved.Get("cafile"), server.CaFile());
	EXPECT_EQ(saved.Get("security"), "tls");
	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.test");
	mail.AddHeaderField("Subject: ", "First mail");
	ASSERT_EQ(mail.Send(true), B_OK) << mail_error_text(mail);
	EXPECT_TRUE(MailTestEnv::WaitFor([&] { return server.Mails().size() == 1; }, 60)) << server.Log();
}

// A server whose certificate no authority trusted here signed: Test shows it, Trust
// certificate keeps it for that server by its fingerprint, and a CA file typed in the window
// trusts a private authority; nothing sends the user to a terminal.
TEST_F(SettingsWindowTest, TestShowsAnUntrustedCertificateToTrustOrAnAuthorityToName)
{
	PostfixServer::Options options;
	options.users = {{"jane@example.test", "s3cret word"}};
	options.selfSigned = true;
	PostfixServer server(options);
	if (!server.Running())
		TESSOLT_SKIP() << server.SkipReason();
	env.WriteSettings("address = jane@example.test\nserver = 127.0.0.1\nport = "
		+ std::to_string(server.SelfSignedPort()) + "\nlogin = jane@example.test\n"
		"password = s3cret word\n");
	Open();
	auto trustShown = [&] {
		bool shown = false;
		RunOnWindow(window, [&] { shown = !Access::TrustButton(window)->IsHidden(); });
		return shown;
	};
	EXPECT_FALSE(trustShown());
	RunTest();
	std::string report = ReportText();
	EXPECT_NE(report.find("No authority trusted here vouches for the server's certificate."),
		std::string::npos) << report;
	EXPECT_NE(report.find("Issued by: CN = localhost"), std::string::npos) << report;
	EXPECT_NE(report.find("For: localhost, 127.0.0.1"), std::string::npos) << report;
	EXPECT_NE(report.find("Valid until: 20"), std::string::npos) << report;
	EXPECT_NE(report.find("SHA-256 fingerprint: "), std::string::npos) << report;
	EXPECT_NE(report.find("under CA file"), std::string::npos) << report;
	EXPECT_EQ(report.find("tessolt-mail-settings"), std::string::npos) << report;
	EXPECT_FALSE(Access::HasChanges(window));
	ASSERT_TRUE(trustShown());
	SaveFrame(window, "mail-settings-untrusted-certificate");
	size_t at = report.find("SHA-256 fingerprint: ") + strlen("SHA-256 fingerprint: ");
	std::string fingerprint = report.substr(at, 95);

	// Trusted, it is tried again at once and carries the login; Save keeps it.
	ClickView(Access::TrustButton(window));
	ASSERT_TRUE(WaitUntil([&] {
		return ReportText().find("Mail can be sent with these settings.") != std::string::npos;
	})) << ReportText();
	EXPECT_NE(ReportText().find("+ The login as jane@example.test was accepted."),
		std::string::npos) << ReportText();
	EXPECT_FALSE(trustShown());
	EXPECT_TRUE(Access::HasChanges(window));
	ClickToClose(Access::SaveButton(window));
	EXPECT_EQ(Saved().Get("trusted-certificate"), MailSettings::TrustValue("127.0.0.1",
		std::to_string(server.SelfSignedPort()), fingerprint));

	// The trust held for another server's certificate: the one shown is refused, said and
	// shown, and offered to trust in its place.
	env.WriteSettings("address = jane@example.test\nserver = 127.0.0.1\nport = "
		+ std::to_string(server.SubmissionPort()) + "\nlogin = jane@example.test\n"
		"password = s3cret word\ntrusted-certificate = \"" + MailSettings::TrustValue(
		"127.0.0.1", std::to_string(server.SubmissionPort()), fingerprint) + "\"\n");
	Open();
	RunTest();
	EXPECT_NE(ReportText().find("- The server showed another certificate than the one trusted "
		"for it."), std::string::npos) << ReportText();
	EXPECT_NE(ReportText().find("Issued by: CN = Tessolt test authority ca"), std::string::npos)
		<< ReportText();
	EXPECT_EQ(ReportText().find("Mail can be sent"), std::string::npos) << ReportText();
	EXPECT_TRUE(trustShown());
	BView* cancel = nullptr;
	RunOnWindow(window, [&] { cancel = window->FindView("cancel"); });
	ASSERT_NE(cancel, nullptr);
	ClickToClose(cancel);

	// The port of the private authority's certificate: refused until its file is named.
	env.WriteSettings("address = jane@example.test\nserver = 127.0.0.1\nport = "
		+ std::to_string(server.SubmissionPort()) + "\nlogin = jane@example.test\n"
		"password = s3cret word\n");
	Open();
	RunTest();
	EXPECT_NE(ReportText().find("Issued by: CN = Tessolt test authority ca"), std::string::npos)
		<< ReportText();
	Set("cafile", server.CaFile());
	RunTest();
	EXPECT_NE(ReportText().find("Mail can be sent with these settings."), std::string::npos)
		<< ReportText();
	EXPECT_FALSE(trustShown());
	ClickToClose(Access::SaveButton(window));
	EXPECT_EQ(Saved().Get("cafile"), server.CaFile());
	EXPECT_FALSE(Saved().Has("trusted-certificate"));
}

// Where the login takes an OAuth2 token, the password's place holds the program that prints
// it: shown, tried by Test, changed and saved like any field, and never left empty by Save.
TEST_F(SettingsWindowTest, OAuth2SettingsShowTheTokenCommandInThePasswordsPlace)
{
	int port = env.StartServer({}, 0, "", {"--oauth2", "jane@example.org:right-token",
		"--mechanisms", "XOAUTH2"});
	std::string wrong = env.MakeFile("../bin/wrong-token", "#!/bin/sh\necho wrong-token\n", 0755);
	std::string right = env.MakeFile("../bin/right-token", "#!/bin/sh\necho right-token\n", 0755);
	env.WriteSettings("address = jane@example.org\nserver = 127.0.0.1\nport = "
		+ std::to_string(port) + "\nsecurity = none\nlogin = jane@example.org\nauth = oauth2\n"
		"password-command = " + wrong + "\n");
	Open();
	bool passwordHidden = false;
	BTextControl* token = nullptr;
	RunOnWindow(window, [&] {
		passwordHidden = Access::Field(window, "password")->IsHidden();
		token = dynamic_cast<BTextControl*>(window->FindView("password-command"));
	});
	EXPECT_TRUE(passwordHidden);
	ASSERT_NE(token, nullptr);
	RunOnWindow(window, [&] {
		EXPECT_FALSE(token->IsHidden());
		EXPECT_STREQ(token->Label(), "Token command:");
		EXPECT_EQ(std::string(token->Text()), wrong);
	});
	SaveFrame(window, "mail-settings-oauth2");
	RunTest();
	EXPECT_NE(ReportText().find("refused the OAuth2 access token"), std::string::npos)
		<< ReportText();

	RunOnWindow(window, [&] { token->SetText(right.c_str()); });
	RunTest();
	EXPECT_NE(ReportText().find("Mail can be sent with these settings."), std::string::npos)
		<< ReportText();

	// Emptied, it is refused at Save with where to give it.
	RunOnWindow(window, [&] { token->SetText(""); });
	ClickView(Access::SaveButton(window));
	EXPECT_NE(ReportText().find("under Token command"), std::string::npos) << ReportText();
	EXPECT_EQ(Saved().Get("password-command"), wrong);
	RunOnWindow(window, [&] { token->SetText(right.c_str()); });
	ClickToClose(Access::SaveButton(window));
	EXPECT_EQ(Saved().Get("password-command"), right);
	EXPECT_EQ(Saved().Get("auth"), "oauth2");
}

} // namespace

namespace {

// Another program changes the settings while the window is open: the window keeps what it
// does not show, follows the file in the fields nobody touched, and keeps what was typed.
TEST_F(SettingsWindowTest, SaveWritesTheChangedFieldsOntoTheFileAsItIsNow)
{
	env.WriteSettings("address = jane@example.org\nserver = smtp.example.org\nport = 2525\n"
		"login = jdoe\n");
	Open();
	ClickField("login");
	ASSERT_EQ(Display()->PressKey(id, "a", B_CONTROL_KEY), B_OK);
	Type("jane");
	RunResult set = env.Settings({"set", "cafile", "/etc/ssl/private-ca.pem"});
	ASSERT_EQ(set.status, 0) << set.output;
	for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
			{"set", "queue-lifetime", "2"}, {"set", "port", "2626"}, {"set", "login", "other"},
			{"set", "auth", "password"}}) {
		RunResult result = env.Settings(command);
		ASSERT_EQ(result.status, 0) << result.output;
	}
	// The untouched port follows; the login typed here stays.
	EXPECT_TRUE(WaitUntil([&] { return Text("port") == "2626"; })) << Text("port");
	EXPECT_EQ(Text("login"), "jane");
	EXPECT_EQ(Text("server"), "smtp.example.org");

	ClickToClose(Access::SaveButton(window));
	MailSettings saved = Saved();
	const std::pair<const char*, const char*> expected[] = {
		{"address", "jane@example.org"}, {"server", "smtp.example.org"}, {"port", "2626"},
		{"login", "jane"}, {"cafile", "/etc/ssl/private-ca.pem"}, {"queue-lifetime", "2"},
		{"auth", "password"},
	};
	for (const auto& [key, value] : expected)
		EXPECT_EQ(saved.Get(key), value) << key;
}

// The case of the private authority: its file is named while the window is open, and the
// next Test trusts it without the window being opened again.
TEST_F(SettingsWindowTest, TestTakesTheFilesSettingsThatTheWindowDoesNotShow)
{
	PostfixServer::Options options;
	options.users = {{"jane@example.test", "s3cret word"}};
	PostfixServer server(options);
	if (!server.Running())
		TESSOLT_SKIP() << server.SkipReason();
	env.WriteSettings("address = jane@example.test\nserver = 127.0.0.1\nport = "
		+ std::to_string(server.TlsPort()) + "\nsecurity = tls\nlogin = jane@example.test\n");
	Open();
	Set("password", "s3cret word");
	RunTest();
	EXPECT_NE(ReportText().find("not trusted"), std::string::npos) << ReportText();
	RunResult set = env.Settings({"set", "cafile", server.CaFile()});
	ASSERT_EQ(set.status, 0) << set.output;
	RunTest();
	EXPECT_NE(ReportText().find("Mail can be sent with these settings."), std::string::npos)
		<< ReportText();
	ClickToClose(Access::SaveButton(window));
	EXPECT_EQ(Saved().Get("cafile"), server.CaFile());
}

TEST_F(SettingsWindowTest, EnterSavesAndEscapeAsksBeforeDroppingWhatWasTyped)
{
	env.WriteSettings("address = jane@example.org\nserver = smtp.example.org\n");
	// Escape with nothing changed closes at once (the window may be gone before the key's
	// release, so only the press is given).
	Open();
	ASSERT_EQ(Display()->KeyDown(id, "\x1b"), B_OK);
	ASSERT_EQ(Display()->WaitForRemoval(id, kWait), B_OK);
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return !messenger.IsValid(); }, 10));

	// With a change, Escape asks: Cancel keeps the window and the typing, "Don't save" drops it.
	std::vector<std::string> asked;
	int32 answer = 0;
	BAlert::SetObserver([&](BAlert* alert) {
		asked.push_back(alert->Text());
		BMessage key(B_KEY_DOWN);
		key.AddString("bytes", answer == 0 ? "\x1b" : "d");
		if (answer == 1)
			alert->SetShortcut(1, 'd');
		BMessenger(alert).SendMessage(&key);
	});
	Open();
	ClickField("name");
	Type("Jane Doe");
	// The press only: input for the window is refused while its alert is up.
	ASSERT_EQ(Display()->KeyDown(id, "\x1b"), B_OK);
	SyncWindow(window);
	ASSERT_EQ(asked.size(), 1u);
	EXPECT_EQ(asked[0], "Save the changes to the mail settings?");
	EXPECT_TRUE(messenger.IsValid());
	EXPECT_EQ(Text("name"), "Jane Doe");
	answer = 1;
	ASSERT_EQ(Display()->KeyDown(id, "\x1b"), B_OK);
	ASSERT_EQ(Display()->WaitForRemoval(id, kWait), B_OK);
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return !messenger.IsValid(); }, 10));
	BAlert::SetObserver(nullptr);
	EXPECT_EQ(asked.size(), 2u);
	EXPECT_FALSE(Saved().Has("name"));

	// Enter in a field presses Save, the default button.
	Open();
	RunOnWindow(window, [&] { EXPECT_EQ(window->DefaultButton(), Access::SaveButton(window)); });
	ClickField("name");
	Type("Jane Doe");
	// The press only, as for Escape: the window may be gone before the release.
	ASSERT_EQ(Display()->KeyDown(id, "\n"), B_OK);
	ASSERT_EQ(Display()->WaitForRemoval(id, kWait), B_OK);
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return !messenger.IsValid(); }, 10));
	window = nullptr;
	EXPECT_EQ(Saved().Get("name"), "Jane Doe");
}

// The keyring's prompt for a new keyring on a private X server, as gcr-prompter shows it.
std::string NewKeyringPrompt(const XvfbServer& display)
{
	std::string found;
	SpawnedProcess::Run({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "gcr-prompter"},
		{"DISPLAY=" + display.Display()}, &found);
	return found.substr(0, found.find('\n'));
}

// Save puts a typed password into the keyring where one takes it, else into the file; when a
// keyring that runs refuses it, the window stays open and says where the password went.
TEST_F(SettingsWindowTest, SaveSaysWhereThePasswordWentWhenTheKeyringRefusesIt)
{
	XvfbServer display;
	ASSERT_TRUE(display.IsRunning()) << display.Error();
	enum Keyring { kNoBus, kNoKeyring, kLoginKeyring, kCannotAsk, kCancelled };
	struct Case {
		const char* name;
		Keyring keyring;
		bool inFile;
	} cases[] = {
		{"no session bus", kNoBus, true},
		{"a bus without a keyring", kNoKeyring, true},
		{"the login keyring", kLoginKeyring, false},
		// No keyring yet: the one asked for cannot be made as no prompt can be shown...
		{"no prompt for a new keyring", kCannotAsk, true},
		// ...or as the user cancels the prompt.
		{"a cancelled new keyring", kCancelled, true},
	};
	std::string file = env.home + "/.config/tessolt/mail.conf";
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		SpawnedProcess::Run({"/bin/rm", "-rf", env.home + "/.local/share/keyrings",
			env.root + "/run/bus"}, {}, nullptr);
		std::unique_ptr<KeyringSession> session;
		if (test.keyring != kNoBus) {
			session = std::make_unique<KeyringSession>(env, test.keyring != kNoKeyring,
				test.keyring == kLoginKeyring);
			ASSERT_EQ(session->Fault(), "");
		}
		if (test.keyring == kCancelled) {
			ASSERT_TRUE(session->StartPrompter(display.Display()));
		}
		env.WriteSettings("server = 127.0.0.1\nlogin = jane\n");
		Open();
		ClickField("password");
		Type("s3cret");
		bool refused = test.keyring == kCannotAsk || test.keyring == kCancelled;
		if (!refused) {
			ClickToClose(Access::SaveButton(window));
		} else {
			// The window waits for the keyring's answer: nothing is asked of it meanwhile.
			ASSERT_EQ(Display()->Click(id, ClickPoint(Access::SaveButton(window))), B_OK);
			if (test.keyring == kCancelled) {
				std::string prompt;
				ASSERT_TRUE(WaitUntil([&] { return !(prompt = NewKeyringPrompt(display)).empty(); }));
				// The window answers while the keyring asks, its Save taking no second click.
				std::atomic<int> saveEnabled{-1};
				std::thread probe([&] {
					RunOnWindow(window, [&] { saveEnabled = Access::SaveButton(window)->IsEnabled(); });
				});
				EXPECT_TRUE(WaitUntil([&] { return saveEnabled >= 0; }));
				EXPECT_EQ(saveEnabled, 0);
				SpawnedProcess::Run({"/usr/bin/xdotool", "windowfocus", "--sync", prompt, "key",
					"Escape"}, {"DISPLAY=" + display.Display()}, nullptr);
				probe.join();
			}
			EXPECT_TRUE(WaitUntil([&] {
				return ReportText().find("The settings are saved.") != std::string::npos;
			})) << ReportText();
			std::string report = ReportText();
			EXPECT_NE(report.find("The password is kept in the settings file " + file
				+ ", which only you can read, as the keyring did not take it: no keyring was "
				"made for it"), std::string::npos) << report;
			EXPECT_TRUE(messenger.IsValid());
			bool changes = true;
			RunOnWindow(window, [&] { changes = Access::HasChanges(window); });
			EXPECT_FALSE(changes);
			// Read, the note goes with the window at the next Save.
			ClickToClose(Access::SaveButton(window));
		}
		struct stat st;
		ASSERT_EQ(stat(file.c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 0777, 0600u);
		std::string text = MailTestEnv::ReadFile(file);
		EXPECT_EQ(text.find("password = s3cret") != std::string::npos, test.inFile) << text;
		std::string stored;
		if (test.keyring == kLoginKeyring) {
			EXPECT_TRUE(session->Lookup("127.0.0.1", "jane", &stored));
			EXPECT_EQ(stored, "s3cret");
		}
		EXPECT_EQ(Saved().Get("password"), test.inFile ? "s3cret" : "");
	}
}

// The composing window closes and asks the application to quit: a settings window with
// typing in it keeps the application, and ends it once it is closed itself.
TEST_F(SettingsWindowTest, UnsavedTypingKeepsTheApplicationRunning)
{
	Open();
	Type("jane@example.org");
	// As the application asks each window when it quits: from its own thread, the window locked.
	ASSERT_TRUE(window->Lock());
	bool quits = window->QuitRequested();
	window->Unlock();
	EXPECT_FALSE(quits);
	ASSERT_TRUE(messenger.IsValid());
	EXPECT_EQ(Text("address"), "jane@example.org");
	bool endsApp = false;
	RunOnWindow(window, [&] {
		endsApp = window->m_QuitAppOnClose;
		// This test's application goes on.
		window->m_QuitAppOnClose = false;
	});
	EXPECT_TRUE(endsApp);
}

TEST(SettingsAccountTest, TheNameComesFromTheAccountsFullName)
{
	OtherUser user;
	if (!user.Made())
		TESSOLT_SKIP() << user.Reason();
	struct passwd* entry = getpwuid(user.Uid());
	ASSERT_NE(entry, nullptr);
	std::string login = entry->pw_name;
	RunResult changed = MailTestEnv().Run({"/usr/sbin/usermod", "-c",
		"Zo\xc3\xab Example,Room 4,,", login});
	ASSERT_EQ(changed.status, 0) << changed.output;
	int pipes[2];
	ASSERT_EQ(pipe(pipes), 0);
	int ran = user.RunAs([&] {
		std::string name = MailHost::FullUserName();
		return write(pipes[1], name.data(), name.size()) == (ssize_t)name.size() ? 0 : 1;
	});
	close(pipes[1]);
	std::string name;
	char buffer[256];
	ssize_t got;
	while ((got = read(pipes[0], buffer, sizeof(buffer))) > 0)
		name.append(buffer, got);
	close(pipes[0]);
	EXPECT_EQ(ran, 0);
	EXPECT_EQ(name, "Zo\xc3\xab Example");
}

// The window of tessolt-mail-settings shows the program's icon.
TEST(SettingsToolTest, TheToolCarriesTheProgramsIcons)
{
	BResources tool(TESSOLT_MAIL_SETTINGS);
	BResources program(TESSOLT_PROGRAM);
	ASSERT_EQ(tool.InitCheck(), B_OK);
	ASSERT_EQ(program.InitCheck(), B_OK);
	for (const auto& [type, name] : {std::pair<type_code, const char*>{B_LARGE_ICON_TYPE,
			"BEOS:L:STD_ICON"}, {B_MINI_ICON_TYPE, "BEOS:M:STD_ICON"}}) {
		size_t toolSize = 0, programSize = 0;
		const void* toolIcon = tool.LoadResource(type, name, &toolSize);
		const void* programIcon = program.LoadResource(type, name, &programSize);
		ASSERT_NE(toolIcon, nullptr) << name;
		ASSERT_NE(programIcon, nullptr) << name;
		ASSERT_EQ(toolSize, programSize);
		EXPECT_EQ(memcmp(toolIcon, programIcon, toolSize), 0) << name;
	}
}

// What show and test print agree with what mail will do.
TEST(SettingsToolTest, ShowAndTestSayWhatHappens)
{
	MailTestEnv env;
	int port = env.StartServer();
	env.WriteSettings("transport = smtp\nserver = 127.0.0.1\nport = " + std::to_string(port)
		+ "\nsecurity = none\n");
	RunResult shown = env.Settings({"show"});
	EXPECT_EQ(shown.output.find("chosen by the local mail system"), std::string::npos)
		<< shown.output;

	env.WriteSettings("address = jane@example.org\ntransport = smtp\nserver = 127.0.0.1\n"
		"port = " + std::to_string(port) + "\nsecurity = none\n");
	RunResult tested = env.Settings({"test"});
	EXPECT_EQ(tested.status, 0) << tested.output;
	EXPECT_NE(tested.output.find("Mail can be sent"), std::string::npos) << tested.output;
	EXPECT_EQ(tested.output.find("failed"), std::string::npos) << tested.output;
	EXPECT_NE(tested.output.find("note   The connection is not encrypted."), std::string::npos)
		<< tested.output;
}

} // namespace
