#include "../mail/MailTestEnv.h"
#include "HeadlessTest.h"
#include "MailSettingsWindowTestAccess.h"
#include "Skip.h"

#include <Button.h>
#include <MailMessage.h>
#include <MailSettings.h>
#include <PostfixServer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef MailSettingsWindowTestAccess Access;

const char kTab[] = {B_TAB, 0};

class SettingsWindowTest : public ::testing::Test {
protected:
	void TearDown() override
	{
		// Through the messenger: the window may have closed and been deleted meanwhile.
		if (messenger.LockTarget() == B_OK)
			window->Quit();
	}

	void Open()
	{
		window = new CMailSettingsWindow();
		messenger = BMessenger(window);
		id = ShowAndWait(window);
		ASSERT_GE(id, 0);
	}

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
		ASSERT_EQ(Display()->Click(id, ClickPoint(view)), B_OK);
		ASSERT_EQ(Display()->WaitForRemoval(id, kWait), B_OK);
		ASSERT_TRUE(MailTestEnv::WaitFor([&] { return !messenger.IsValid(); }, 10));
		window = nullptr;
	}

	void ClickField(const char* field)
	{
		BTextControl* control = nullptr;
		RunOnWindow(window, [&] { control = Access::Field(window, field); });
		BRect frame;
		RunOnWindow(window, [&] { frame = control->Frame(); });
		// Into the box, past the label.
		ASSERT_EQ(Display()->Click(id, BPoint(frame.right - 10, (frame.top + frame.bottom) / 2)), B_OK);
		SyncWindow(window);
	}

	void Type(const char* text)
	{
		ASSERT_EQ(Display()->TypeText(id, text), B_OK);
		SyncWindow(window);
	}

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
		ClickView(Access::TestButton(window));
		ASSERT_TRUE(WaitUntil([&] {
			bool enabled = false;
			RunOnWindow(window, [&] { enabled = Access::TestButton(window)->IsEnabled(); });
			return enabled && ReportText().find("Testing") == std::string::npos;
		}));
	}

	MailSettings Saved()
	{
		MailSettings settings;
		std::string error;
		EXPECT_EQ(settings.Load(&error), B_OK) << error;
		return settings;
	}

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

	Type("secret word");
	EXPECT_EQ(Text("password"), "secret word");
	ClickField("name");
	Type("Jane Doe");
	SaveFrame(window, "mail-settings-gmail");

	ClickToClose(Access::SaveButton(window));
	MailSettings saved = Saved();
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
	for (int i = 0; i < 10; i++) {
		ASSERT_EQ(Display()->PressKey(id, kTab), B_OK);
		SyncWindow(window);
		walked.push_back(Focus());
	}
	EXPECT_EQ(walked, (std::vector<std::string>{"name", "address", "password", "server", "port",
		"security", "login", "test", "cancel", "save", "name"}));
}

TEST_F(SettingsWindowTest, APauseInTypingLooksTheServerUp)
{
	Open();
	Type("jane@outlook.com");
	EXPECT_EQ(Focus(), "address");
	EXPECT_TRUE(WaitUntil([&] { return Text("server") == "smtp-mail.outlook.com"; }));
	EXPECT_EQ(Text("port"), "587");
	EXPECT_EQ(Security(), "starttls");
}

TEST_F(SettingsWindowTest, SettingsAreShownAndAServerSetByHandStays)
{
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
		Set("address", "jane@example.org");
		Set("server", "smtp.example.org");
		Set("port", "587");
		Set(c.field, c.value);
		ClickView(Access::SaveButton(window));
		EXPECT_NE(ReportText().find(c.error), std::string::npos) << ReportText();
		EXPECT_EQ(Focus(), c.field);
		EXPECT_TRUE(messenger.IsValid());
		EXPECT_FALSE(Saved().Has("address"));
	}
	SaveFrame(window, "mail-settings-refused");
}

// What Test reports: each expected line is the start of a report line, in order.
void ExpectReport(const std::vector<std::string>& report, const std::vector<std::string>& expected,
	const std::string& text)
{
	ASSERT_EQ(report.size(), expected.size()) << text;
	for (size_t i = 0; i < expected.size(); i++)
		EXPECT_EQ(report[i].rfind(expected[i], 0), 0u) << expected[i] << "\n" << text;
}

TEST_F(SettingsWindowTest, TestSaysWhatWorkedAndWhatDidNot)
{
	int port = env.StartServer({}, 0, "jane:right pass");
	int closed = MailTestEnv::FreePort();
	std::string connected = "+ Connected to 127.0.0.1 on port " + std::to_string(port) + ".";
	struct Case {
		const char* name;
		int port;
		const char* password;
		std::vector<std::string> report;
	} cases[] = {
		{"the login is taken", port, "right pass",
			{connected, "- The connection is not encrypted.", "+ The login as jane was accepted.",
				"  Mail can be sent with these settings. Save keeps them."}},
		{"a wrong password", port, "wrong pass",
			{connected, "- The connection is not encrypted.", "- The login as jane was refused.",
				"- The mail server 127.0.0.1 refused the login \"jane\": 535"}},
		{"nothing listens", closed, "right pass",
			{"- The mail server 127.0.0.1 cannot be reached on port " + std::to_string(closed)}},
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
				"+ The login as jane@example.test was accepted.", "+ The server takes mails of up to ",
				"  Mail can be sent with these settings."}},
		{"TLS and the login", server.TlsPort(), "tls", "s3cret word",
			{on(server.TlsPort()), "+ The connection is encrypted (TLS).",
				"+ The login as jane@example.test was accepted.", "+ The server takes mails of up to ",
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
	ASSERT_EQ(mail.Send(true), B_OK) << mail.ErrorText();
	EXPECT_TRUE(MailTestEnv::WaitFor([&] { return server.Mails().size() == 1; }, 60)) << server.Log();
}

} // namespace
