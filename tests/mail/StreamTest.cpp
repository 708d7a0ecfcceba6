// Over SMTP the daemon sends a mail while Send still writes it into the outbox; the end of the
// data goes only once the mail is whole there.

#include "MailTestEnv.h"

#include <MailDaemon.h>
#include <KitExtensions.h>
#include <MailMessage.h>

#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const off_t kLarge = 8 << 20;

// Whether the running daemon has a mail of the outbox open.
bool DaemonReadsAMail(const MailTestEnv& env)
{
	pid_t pid = MailDaemonControl::RunningPid();
	if (pid <= 0)
		return false;
	std::string folder = "/proc/" + std::to_string(pid) + "/fd";
	DIR* dir = opendir(folder.c_str());
	if (dir == NULL)
		return false;
	bool found = false;
	while (struct dirent* entry = readdir(dir)) {
		char target[PATH_MAX];
		ssize_t length = readlink((folder + "/" + entry->d_name).c_str(), target, sizeof(target) - 1);
		if (length <= 0)
			continue;
		std::string path(target, length);
		found = found || (path.rfind(env.outbox + "/", 0) == 0 && path.size() > 4
			&& path.compare(path.size() - 4, 4, ".eml") == 0);
	}
	closedir(dir);
	return found;
}

// Called at Send's first report of progress: waits until the daemon reads the mail being written,
// then does what it is given.
struct During {
	const MailTestEnv* env;
	std::function<void()> then;
	bool reading = false;
	bool done = false;
};

void AtFirstProgress(off_t, off_t, void* cookie)
{
	During* during = static_cast<During*>(cookie);
	if (during->done)
		return;
	during->done = true;
	during->reading = MailTestEnv::WaitFor([&] { return DaemonReadsAMail(*during->env); });
	if (during->then)
		during->then();
}

class StreamTest : public ::testing::Test {
protected:
	void SetUp() override { env.UseSmtpServer(env.StartServer()); }

	void ExpectNothingArrives()
	{
		ASSERT_TRUE(MailTestEnv::WaitFor([] { return MailDaemonControl::RunningPid() == 0; }));
		EXPECT_TRUE(env.ReceivedMails().empty());
		EXPECT_TRUE(env.OutboxFiles().empty()) << env.Maild("list").output;
	}

	MailTestEnv env;
};

TEST_F(StreamTest, AMailSentWhileWrittenArrivesWholeAndOnce)
{
	// Sizes around a line of base64 (57 bytes) and an empty file; lines begun with a dot, which
	// the server hears doubled, in the text and in a file.
	std::vector<std::pair<std::string, std::string>> files = {{"empty", ""}, {"one", "x"},
		{"line", std::string(57, 'a')}, {"line and one", std::string(58, 'b')},
		{"dots.txt", ".\n..\n.x\nend\n"}, {"large.bin", MailTestEnv::RandomBytes(kLarge, 7)}};
	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.org");
	mail.AddHeaderField("Subject: ", "while written");
	mail.AddContent(".first\n.\nlast\n", 15);
	for (const auto& file : files)
		mail.AddEnclosure(env.MakeFile(file.first, file.second).c_str());
	// Meanwhile the outbox shows it being written, and it cannot be taken out.
	std::string listed, removal;
	During during = {&env, [&] {
		listed = env.Maild("list").output;
		std::vector<std::string> mails = env.OutboxMails();
		std::string id = mails.empty() ? "" : mails[0].substr(mails[0].rfind('/') + 1);
		removal = env.Run({TESSOLT_MAILD, "remove", id.substr(0, id.size() - 4)}).output;
	}};
	set_mail_progress_hook(mail, AtFirstProgress, &during);
	ASSERT_EQ(mail.Send(true), B_OK) << mail_error_text(mail);
	EXPECT_NE(listed.find("composing"), std::string::npos) << listed;
	EXPECT_NE(removal.find("is still being written right now"), std::string::npos) << removal;
	EXPECT_TRUE(during.reading) << "the daemon did not read the mail while it was written";

	ASSERT_TRUE(MailTestEnv::WaitFor([&] {
		return env.ReceivedMails().size() == 1 && env.OutboxMails().empty();
	})) << env.Maild("list").output;
	ASSERT_TRUE(MailTestEnv::WaitFor([] { return MailDaemonControl::RunningPid() == 0; }));
	EXPECT_EQ(env.ReceivedMails().size(), 1u);
	ParsedMail parsed = env.Parse(env.ReceivedMails()[0]);
	EXPECT_EQ(parsed.defects, 0);
	ASSERT_EQ(parsed.bodies.size(), 1u);
	EXPECT_EQ(parsed.bodies[0], ".first\n.\nlast\n");
	ASSERT_EQ(parsed.parts.size(), files.size());
	for (size_t i = 0; i < files.size(); i++) {
		EXPECT_EQ(parsed.parts[i].filename, files[i].first);
		EXPECT_TRUE(parsed.parts[i].payload == files[i].second) << files[i].first;
	}
	EXPECT_TRUE(env.OutboxFiles().empty());
	EXPECT_EQ(env.SentMails().size(), 1u);
}

TEST_F(StreamTest, AMailGivenUpWhileWrittenNeverArrives)
{
	std::string path = env.MakeFile("large.bin", MailTestEnv::RandomBytes(kLarge, 8));
	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.org");
	mail.AddHeaderField("Subject: ", "given up");
	mail.AddEnclosure(path.c_str());
	// Cut short while it is read: Send fails, and the daemon drops what it sent.
	During during = {&env, [&] { ASSERT_EQ(truncate(path.c_str(), kLarge / 2), 0); }};
	set_mail_progress_hook(mail, AtFirstProgress, &during);
	EXPECT_NE(mail.Send(true), B_OK);
	EXPECT_TRUE(during.reading);
	EXPECT_NE(std::string(mail_error_text(mail)).find("changed while it was being read"), std::string::npos)
		<< mail_error_text(mail);
	ExpectNothingArrives();
}

TEST_F(StreamTest, AWriterKilledWhileWritingLeavesNothingToSend)
{
	std::string path = env.MakeFile("large.bin", MailTestEnv::RandomBytes(kLarge, 9));
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		BMailMessage mail;
		mail.AddHeaderField("To: ", "friend@example.org");
		mail.AddHeaderField("Subject: ", "killed");
		mail.AddEnclosure(path.c_str());
		During during = {&env, [] { raise(SIGKILL); }};
		set_mail_progress_hook(mail, AtFirstProgress, &during);
		mail.Send(true);
		_exit(0);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
		<< "Send ended before the daemon read the mail";
	ExpectNothingArrives();
}

} // namespace
