// A mail whose password is in a locked keyring: gnome-keyring in a private session bus, its
// unlock prompt (gcr-prompter) on a private X server, cancelled and answered with xdotool.

#include "KeyringSession.h"
#include "MailTestEnv.h"
#include "SpawnedProcess.h"
#include "XvfbServer.h"

#include <KitExtensions.h>
#include <MailMessage.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

bool Has(const std::string& text, const std::string& part)
{
	return text.find(part) != std::string::npos;
}

const char* kWaiting = "Waiting for the keyring to be unlocked.";

// A server that wants jane's password, which is in the keyring, which is then locked.
int SetUpLockedKeyring(MailTestEnv& env, KeyringSession& session)
{
	int port = env.StartServer({}, 0, "jane:s3cret");
	env.WriteSettings("address = jane@example.org\nserver = 127.0.0.1\nport = "
		+ std::to_string(port) + "\nsecurity = none\nlogin = jane\n");
	RunResult set = env.Settings({"set", "password"}, "s3cret\n");
	EXPECT_TRUE(Has(set.output, "kept in the desktop keyring")) << set.output;
	EXPECT_TRUE(session.Lock());
	return port;
}

void Send(MailTestEnv& env)
{
	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.org");
	mail.AddHeaderField("Subject: ", "locked");
	mail.AddEnclosure(env.MakeFile("report.txt", "some text\n").c_str());
	ASSERT_EQ(mail.Send(true, false), B_OK) << mail_error_text(mail);
}

bool PromptShown(const XvfbServer& display)
{
	std::string tree;
	SpawnedProcess::Run({"/usr/bin/xwininfo", "-display", display.Display(), "-root", "-tree"},
		{}, &tree);
	return Has(tree, "\"Unlock Login Keyring\"");
}

// Types into the prompt, as the user would (over what its field holds, with over), then
// presses key.
void Answer(const XvfbServer& display, const std::string& typed, const std::string& key,
	bool over = false)
{
	std::vector<std::string> find = {"/usr/bin/xdotool", "search", "--onlyvisible", "--name",
		"^Unlock Login Keyring$", "windowfocus", "--sync"};
	std::vector<std::string> env = {"DISPLAY=" + display.Display()};
	if (over) {
		std::vector<std::string> all = find;
		all.insert(all.end(), {"key", "ctrl+a"});
		SpawnedProcess::Run(all, env, nullptr);
	}
	// "type" takes every word after it as text: the key goes in a command of its own.
	if (!typed.empty()) {
		std::vector<std::string> type = find;
		type.insert(type.end(), {"type", "--delay", "20", typed});
		SpawnedProcess::Run(type, env, nullptr);
	}
	std::vector<std::string> press = find;
	press.insert(press.end(), {"key", key});
	SpawnedProcess::Run(press, env, nullptr);
}

} // namespace

TEST(KeyringLock, WithNoWayToAskTheMailWaitsSayingWhy)
{
	MailTestEnv env;
	KeyringSession session(env, true);
	ASSERT_EQ(session.Fault(), "");
	env.RecordNotifications();
	SetUpLockedKeyring(env, session);
	Send(env);

	std::string listing;
	ASSERT_TRUE(MailTestEnv::WaitFor([&] {
		listing = env.Maild("list").output;
		return Has(listing, kWaiting);
	})) << listing;
	EXPECT_TRUE(Has(listing, "waiting")) << listing;
	EXPECT_FALSE(Has(listing, "failed")) << listing;
	EXPECT_FALSE(Has(listing, "No password")) << listing;
	EXPECT_TRUE(env.ReceivedMails().empty());
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return !env.Notices().empty(); }));
	MailTestEnv::Notice notice = env.Notices().back();
	EXPECT_TRUE(Has(notice.body, "waiting for the keyring to be unlocked")) << notice.body;
	EXPECT_EQ(notice.actions, "retry,settings");
}

TEST(KeyringLock, ACancelledPromptLeavesTheMailWaitingAndAnUnlockSendsIt)
{
	XvfbServer display;
	ASSERT_TRUE(display.IsRunning()) << display.Error();
	MailTestEnv env;
	KeyringSession session(env, true);
	ASSERT_EQ(session.Fault(), "");
	SetUpLockedKeyring(env, session);
	ASSERT_TRUE(session.StartPrompter(display.Display()));
	Send(env);

	// While the prompt is up the mail says what it waits for.
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return PromptShown(display); }))
		<< env.Maild("list").output;
	std::string listing = env.Maild("list").output;
	EXPECT_TRUE(Has(listing, kWaiting)) << listing;
	EXPECT_FALSE(Has(listing, "sending")) << listing;

	Answer(display, "", "Escape");
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return !PromptShown(display); }));
	ASSERT_TRUE(MailTestEnv::WaitFor([&] {
		listing = env.Maild("list").output;
		return Has(listing, kWaiting) && !Has(listing, "sending");
	})) << listing;
	EXPECT_FALSE(Has(listing, "failed")) << listing;
	EXPECT_FALSE(Has(listing, "No password")) << listing;
	EXPECT_TRUE(env.ReceivedMails().empty());

	// Tried again, the keyring asks again; unlocked, the mail goes.
	ASSERT_TRUE(session.StartPrompter(display.Display()));
	EXPECT_EQ(env.Maild("retry").status, 0);
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return PromptShown(display); }))
		<< env.Maild("list").output;
	// Keys that come before the prompt's field takes them are lost, and the prompt stays up
	// (it says the password was wrong): then it is answered again, as a user would.
	bool sent = false;
	for (int round = 0; round < 3 && !sent; round++) {
		if (round > 0 && !PromptShown(display))
			break;
		Answer(display, KeyringSession::kPassword, "Return", round > 0);
		sent = MailTestEnv::WaitFor([&] { return env.ReceivedMails().size() == 1; },
			round < 2 ? 8 : 20);
	}
	sent = sent || MailTestEnv::WaitFor([&] { return env.ReceivedMails().size() == 1; });
	EXPECT_TRUE(sent) << env.Maild("list").output
		<< (PromptShown(display) ? "the prompt is still up" : "");
	EXPECT_EQ(env.ReceivedMails().size(), 1u);
}

TEST(KeyringLock, ARefusedNewKeyringIsSaidAndThePasswordStaysWhereItIsSaid)
{
	// No keyring yet, and none can be made: its prompt cannot be shown, as if cancelled.
	MailTestEnv env;
	KeyringSession session(env, true, false);
	ASSERT_EQ(session.Fault(), "");
	env.WriteSettings("server = 127.0.0.1\nlogin = jane\n");
	RunResult set = env.Settings({"set", "password"}, "s3cret\n");
	EXPECT_EQ(set.status, 0) << set.output;
	EXPECT_TRUE(Has(set.output, "no keyring was made")) << set.output;
	std::string file = env.home + "/.config/tessolt/mail.conf";
	EXPECT_TRUE(Has(set.output, "kept in the settings file " + file + ", which only you can read"))
		<< set.output;
	struct stat st;
	ASSERT_EQ(stat(file.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	EXPECT_TRUE(Has(MailTestEnv::ReadFile(file), "password = s3cret"));
}
