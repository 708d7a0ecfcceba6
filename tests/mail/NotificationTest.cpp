// The mail daemon's notices on the desktop, shown by a notification server of the test's own
// on a private session bus.

#include "MailTestEnv.h"
#include "XvfbServer.h"

#include <MailDaemon.h>
#include <KitExtensions.h>
#include <MailMessage.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>

namespace {

// Compares whole std::strings, so a part with zero bytes in it is matched too, which
// WaitingNotices relies on.
bool Has(const std::string& text, const std::string& part)
{
	return text.find(part) != std::string::npos;
}

std::string Shown(const MailTestEnv& env)
{
	return ::testing::PrintToString(env.Notifications());
}

void Send(MailTestEnv& env, const std::string& to)
{
	BMailMessage mail;
	mail.AddHeaderField("To: ", to.c_str());
	mail.AddHeaderField("Subject: ", "files");
	mail.AddEnclosure(env.MakeFile("report.txt", "some text\n").c_str());
	// A failed ASSERT leaves only this helper; the calling test runs on and fails at its next
	// wait.
	ASSERT_EQ(mail.Send(true, false), B_OK) << mail_error_text(mail);
}

// The notice processes of this test's home that wait for a click.
int WaitingNotices(const MailTestEnv& env)
{
	int count = 0;
	DIR* proc = opendir("/proc");
	// When /proc cannot be opened the condition is null at once and the count stays 0.
	while (dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
		std::string folder = std::string("/proc/") + entry->d_name;
		std::ifstream command(folder + "/cmdline");
		// The kernel separates the arguments with zero bytes, and they are kept so that the end of
		// an argument can be matched.
		std::string arguments((std::istreambuf_iterator<char>(command)),
			std::istreambuf_iterator<char>());
		std::ifstream environment(folder + "/environ");
		// Begins with a zero byte, so that the first variable has one before it like the others.
		std::string variables(1, '\0');
		variables.append(std::istreambuf_iterator<char>(environment),
			std::istreambuf_iterator<char>());
		// The lengths are given because a plain C string would end at its zero byte: "notice" plus
		// the zero is 7, the zero plus "HOME=" is 6. The closing zero keeps a home of /tmp/a from
		// matching /tmp/ab.
		if (Has(arguments, std::string("notice\0", 7))
			&& Has(variables, std::string("\0HOME=", 6) + env.home + std::string("\0", 1)))
			count++;
	}
	if (proc != nullptr)
		closedir(proc);
	return count;
}

// No notice sends the user to a terminal.
void ExpectNoCommand(const MailTestEnv& env)
{
	for (const std::string& notice : env.Notifications()) {
		EXPECT_FALSE(Has(notice, "tessolt-")) << notice;
		EXPECT_FALSE(Has(notice, "run \"")) << notice;
	}
}

} // namespace

TEST(Notifications, TheFormFollowsWhatTheServerCanShow)
{
	struct Case {
		const char* capabilities;
		const char* recipient; // as the body shows it
		const char* actions;
	} cases[] = {
		{"body,actions", "<nobody@example.org>", "retry,settings"},
		{"body,body-markup,actions", "&lt;nobody@example.org&gt;", "retry,settings"},
		{"body", "<nobody@example.org>", ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.capabilities);
		MailTestEnv env;
		env.RecordNotifications(c.capabilities);
		int port = env.StartServer({"nobody@example.org"});
		env.WriteSettings("address = sender@example.org\nserver = 127.0.0.1\nport = "
			+ std::to_string(port) + "\nsecurity = none\nlogin = me\npassword = s3cret\n");
		Send(env, "nobody@example.org");
		// The daemon reports in its own time, so the first notice is waited for before it is read.
		ASSERT_TRUE(MailTestEnv::WaitFor([&] { return !env.Notices().empty(); }))
			<< env.Maild("list").output;
		MailTestEnv::Notice notice = env.Notices()[0];
		EXPECT_EQ(notice.title, "Mail not sent");
		EXPECT_TRUE(Has(notice.body, "550")) << notice.body;
		// With body-markup the server reads the body as markup, so an address in angle brackets
		// must arrive escaped or it would be taken for a tag.
		EXPECT_TRUE(Has(notice.body, c.recipient)) << notice.body;
		EXPECT_EQ(notice.actions, c.actions);
		EXPECT_FALSE(Has(notice.body, "s3cret")) << notice.body;
		EXPECT_GE(env.CapabilityQuestions(), 1);
		ExpectNoCommand(env);
	}
}

TEST(Notifications, RetryTriesAgainAndTheSentNoticeReplacesTheFailure)
{
	MailTestEnv env;
	env.RecordNotifications();
	// Nobody listens on the port yet.
	int port = MailTestEnv::FreePort();
	// A refused connection may pass, so the title below says "not sent yet", where the 550 of the
	// first test is final.
	env.UseSmtpServer(port);
	Send(env, "friend@example.org");
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return !env.Notices().empty(); }))
		<< env.Maild("list").output;
	MailTestEnv::Notice failure = env.Notices()[0];
	EXPECT_EQ(failure.title, "Mail not sent yet");
	EXPECT_EQ(failure.actions, "retry,settings");
	EXPECT_TRUE(Has(failure.body, "Retry")) << failure.body;

	// The server is there now; the next try is long off, but the user chooses Retry.
	ASSERT_EQ(env.StartServer({}, port), port);
	ASSERT_TRUE(env.InvokeAction(failure.id, "retry"));
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return env.ReceivedMails().size() == 1; }))
		<< env.Maild("list").output;
	// The server can have the mail before the second notice is out, so this needs a wait of its
	// own.
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return env.Notices().size() >= 2; })) << Shown(env);
	MailTestEnv::Notice sent = env.Notices().back();
	EXPECT_EQ(sent.title, "Mail sent");
	EXPECT_EQ(sent.replaces, failure.id) << Shown(env);
	EXPECT_EQ(sent.actions, "");
	EXPECT_EQ(env.Notices().size(), 2u) << Shown(env);
	ExpectNoCommand(env);
}

TEST(Notifications, MailSettingsOpensTheSettingsWindow)
{
	XvfbServer display;
	ASSERT_TRUE(display.IsRunning()) << display.Error();
	MailTestEnv env;
	// Set before the mail is sent, as processes started from here on inherit the display. The
	// variables removed below could point them at another display or its credentials.
	setenv("DISPLAY", display.Display().c_str(), 1);
	for (const char* other : {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XAUTHORITY"})
		unsetenv(other);
	env.RecordNotifications();
	int port = env.StartServer({"nobody@example.org"});
	env.UseSmtpServer(port);
	Send(env, "nobody@example.org");
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return !env.Notices().empty(); }))
		<< env.Maild("list").output;
	ASSERT_TRUE(env.InvokeAction(env.Notices()[0].id, "settings"));
	auto windowShown = [&] {
		RunResult tree = env.Run({"/usr/bin/xwininfo", "-display", display.Display(), "-root",
			"-tree"});
		return Has(tree.output, "\"Mail settings\"");
	};
	// An EXPECT, so that a window that never shows still leaves the steps below to run.
	EXPECT_TRUE(MailTestEnv::WaitFor(windowShown));
	env.Run({"/usr/bin/xdotool", "search", "--name", "^Mail settings$", "windowclose"});
	unsetenv("DISPLAY");
}

TEST(Notifications, ANoticeWaitsForAClickOnlyWhileItsServerIsThere)
{
	MailTestEnv env;
	env.RecordNotifications();
	int port = env.StartServer({"nobody@example.org"});
	env.UseSmtpServer(port);
	Send(env, "nobody@example.org");
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return !env.Notices().empty(); }))
		<< env.Maild("list").output;
	// Seeing one process first gives the later count of 0 its meaning: the notice was there and
	// ended.
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return WaitingNotices(env) == 1; }));
	env.StopNotifications();
	EXPECT_TRUE(MailTestEnv::WaitFor([&] { return WaitingNotices(env) == 0; }));
}
