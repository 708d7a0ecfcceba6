// Delivery by the mail daemon to a real SMTP server, through libcurl and through msmtp.

#include "MailTestEnv.h"
#include "SpawnedProcess.h"

#include <MailDaemon.h>
#include <KitExtensions.h>
#include <MailMessage.h>
#include <OS.h>
#include <OutboxEntry.h>
#include <SendmailTransport.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sends mails through BMailMessage into the outbox of a private MailTestEnv, lets the daemon
// deliver them to a local SMTP server, and compares what arrived with what was enclosed. A test
// first starts a server and writes settings, then calls Send, which records the enclosures in
// files, and then ExpectDelivered, which reads them back. ExpectDelivered waits for exactly one
// received mail, so it fits one delivered Send per test. Tests that cover both transports build a
// new environment per pass instead of using the fixture. Other tests break the server, the login
// or the daemon's lock, and check what the outbox and the daemon's listing then show.
class DeliveryTest : public ::testing::Test {
protected:
	// A mail with text, a copy and a blind copy, and three files in list order.
	void Send(const std::string& to = "friend@example.org", bool now = true,
		bool removeWhenSent = false)
	{
		// The names hold spaces, parentheses, a leading dash and characters a shell would expand.
		// The contents cover a line of 70000 characters, a line with a lone dot, which ends the
		// data in SMTP, and binary bytes. The last string needs its length of 9 given, because it
		// begins with a zero byte and would otherwise be empty.
		files = {{"report 2024 (final).pdf", std::string("%PDF-1.4\n") + std::string(70000, 'x')},
			{"Grüße; $HOME *.txt", "some text\nwith lines\n.\nand a dot line\n"},
			{"-data.bin", std::string("\0\1\2\r\n.\r\n\xff", 9)}};
		BMailMessage mail;
		mail.AddHeaderField("To: ", to.c_str());
		mail.AddHeaderField("Cc: ", "copy@example.org");
		mail.AddHeaderField("Bcc: ", "hidden@example.org");
		mail.AddHeaderField("Subject: ", "Übermittlung – files");
		for (const auto& file : files)
			mail.AddEnclosure(env.MakeFile(file.first, file.second).c_str());
		// A failed ASSERT leaves only this helper; the calling test goes on with its next line.
		ASSERT_EQ(mail.Send(now, removeWhenSent), B_OK) << mail_error_text(mail);
	}

	void ExpectDelivered(const std::vector<std::string>& recipients)
	{
		// Both conditions are needed: the server can have the mail before the daemon has taken it
		// out of the outbox.
		ASSERT_TRUE(MailTestEnv::WaitFor([&] {
			return env.ReceivedMails().size() == 1 && env.OutboxMails().empty();
		})) << env.Maild("list").output;
		// RunningPid gives 0 when no daemon runs. The daemon is expected to end by itself once
		// nothing is left to send.
		ASSERT_TRUE(MailTestEnv::WaitFor([] { return MailDaemonControl::RunningPid() == 0; }))
			<< "the daemon keeps running with an empty outbox";
		std::string mail = env.ReceivedMails()[0];
		std::vector<std::string> envelope = env.ReceivedEnvelope(mail);
		ASSERT_FALSE(envelope.empty());
		EXPECT_EQ(envelope[0], "sender@example.org");
		// The first element is the sender, the others are the recipients in the order To, Cc, Bcc;
		// a different order fails.
		EXPECT_EQ(std::vector<std::string>(envelope.begin() + 1, envelope.end()), recipients);

		// On the wire every line ends in CRLF.
		std::string raw = MailTestEnv::ReadFile(mail);
		size_t bare = 0;
		// Counts each line feed without a carriage return before it: "a\r\nb\n" gives 1. The test
		// for i == 0 keeps raw[i - 1] inside the string.
		for (size_t i = 0; i < raw.size(); i++)
			bare += raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r');
		EXPECT_EQ(bare, 0u);
		ParsedMail parsed = env.Parse(mail);
		EXPECT_EQ(parsed.defects, 0);
		EXPECT_EQ(parsed.Header("Subject"), "Übermittlung – files");
		// The caller has to put the To address first in recipients.
		EXPECT_EQ(parsed.Header("To"), recipients[0]);
		EXPECT_EQ(parsed.Header("Cc"), "copy@example.org");
		// The blind copy may appear in the envelope, checked above, but not in the headers that
		// all recipients see.
		EXPECT_EQ(parsed.CountHeader("Bcc"), 0);
		ASSERT_EQ(parsed.parts.size(), files.size());
		for (size_t i = 0; i < files.size(); i++) {
			EXPECT_EQ(parsed.parts[i].filename, files[i].first);
			// Compared inside EXPECT_TRUE, so a failure prints the file's name and not 70000 bytes
			// of content.
			EXPECT_TRUE(parsed.parts[i].payload == files[i].second) << files[i].first;
		}
		EXPECT_TRUE(env.OutboxFiles().empty());
	}

	MailTestEnv env;
	// Name and content of the enclosures in list order, set by Send and compared by
	// ExpectDelivered.
	std::vector<std::pair<std::string, std::string>> files;
};

// Settings for a server on port: SMTP through libcurl, or msmtp as the sendmail program.
void UseTransport(const MailTestEnv& env, bool smtp, int port)
{
	if (smtp) {
		env.UseSmtpServer(port);
		return;
	}
	// msmtp reads .msmtprc from the home directory, which is where MakeFile puts relative paths.
	// The server's port therefore stands here and not in the daemon's settings.
	env.MakeFile(".msmtprc", "defaults\nauth off\ntls off\naccount default\nhost 127.0.0.1\n"
		"port " + std::to_string(port) + "\nfrom sender@example.org\n", 0600);
	env.WriteSettings("address = sender@example.org\nsendmail = /usr/bin/msmtp\n");
}

const std::vector<std::string> kAll
	= {"friend@example.org", "copy@example.org", "hidden@example.org"};

TEST_F(DeliveryTest, SmtpDeliversAndKeepsACopy)
{
	env.UseSmtpServer(env.StartServer());
	Send();
	ExpectDelivered(kAll);
	ASSERT_EQ(env.SentMails().size(), 1u);
	// The kept copy has plain line feeds, unlike the mail on the wire. As -data.bin contains
	// carriage returns, this also shows that its bytes are not stored raw.
	EXPECT_EQ(MailTestEnv::ReadFile(env.SentMails()[0]).find('\r'), std::string::npos);
}

TEST_F(DeliveryTest, RemoveWhenSentKeepsNoCopy)
{
	env.UseSmtpServer(env.StartServer());
	Send("friend@example.org", true, true);
	ExpectDelivered(kAll);
	EXPECT_TRUE(env.SentMails().empty());
}

TEST_F(DeliveryTest, SendmailProgramDelivers)
{
	int port = env.StartServer();
	UseTransport(env, false, port);
	Send();
	ExpectDelivered(kAll);
}

TEST_F(DeliveryTest, SendmailOnPathDelivers)
{
	int port = env.StartServer();
	UseTransport(env, false, port);
	// Replaces the settings just written, now without a sendmail line, while .msmtprc stays. The
	// program can then be found only by its name, through the link made next.
	env.WriteSettings("address = sender@example.org\n");
	ASSERT_EQ(symlink("/usr/bin/msmtp", (env.bin + "/sendmail").c_str()), 0);
	Send();
	ExpectDelivered(kAll);
}

TEST_F(DeliveryTest, PendingMailGoesOutAtNextStart)
{
	env.UseSmtpServer(env.StartServer());
	// With now false the mail is only queued and no daemon starts, which the next two checks
	// confirm.
	Send("friend@example.org", false);
	EXPECT_EQ(MailDaemonControl::RunningPid(), 0);
	EXPECT_EQ(env.OutboxMails().size(), 1u);
	EXPECT_NE(env.Maild("list").output.find("queued"), std::string::npos);
	RunResult run = env.Maild("run");
	EXPECT_EQ(run.status, 0) << run.output;
	ExpectDelivered(kAll);
}

TEST_F(DeliveryTest, CutOffDeliveryIsSentAgainAfterRestart)
{
	// Tries are timed in whole seconds: a wait of 2 is more than 1 s whenever it began.
	env.UseSmtpServer(env.StartServer(), "retry-delay = 2\n");
	Send("friend@example.org", false);
	// As a daemon killed in the middle of a delivery leaves it.
	std::string mail = env.OutboxMails()[0];
	// Swaps the four-character extension of the mail's file for .state, as in x.eml to x.state.
	std::string state = mail.substr(0, mail.size() - 4) + ".state";
	std::string record = MailTestEnv::ReadFile(state);
	size_t at = record.find("state=queued");
	ASSERT_NE(at, std::string::npos);
	// 12 is the length of "state=queued"; the new text is one character longer and the rest of the
	// record moves along.
	record.replace(at, 12, "state=sending");
	// MakeFile takes a path relative to home, so home and the slash after it are cut off.
	env.MakeFile(state.substr(env.home.size() + 1), record, 0600);
	EXPECT_NE(env.Maild("list").output.find("sending"), std::string::npos);

	// A failed try: sent again after the first wait.
	auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(env.Maild("run").status, 0);
	// A try at 10.9 s counts as second 10, so a wait of 2 can end at 12.0, only 1.1 s later. The
	// bound of 900 ms stays below that.
	EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
	ExpectDelivered(kAll);
}

TEST(DeliveryFaultTest, ServerDownAtSendThenRetryDeliversOnce)
{
	for (bool smtp : {true, false}) {
		SCOPED_TRACE(smtp ? "SMTP" : "sendmail");
		MailTestEnv local;
		// Nothing listens here during the first try. The server started later takes the same port,
		// so the settings stay valid.
		int port = MailTestEnv::FreePort();
		UseTransport(local, smtp, port);
		BMailMessage mail;
		mail.AddHeaderField("To: ", "friend@example.org");
		mail.AddHeaderField("Subject: ", "down");
		mail.AddEnclosure(local.MakeFile("a.txt", "payload").c_str());
		ASSERT_EQ(mail.Send(true), B_OK) << mail_error_text(mail);

		std::string listing;
		// The listing is kept outside the lambda so that the checks below look at the same output
		// that ended the wait.
		ASSERT_TRUE(MailTestEnv::WaitFor([&] {
			listing = local.Maild("list").output;
			return listing.find("waiting") != std::string::npos;
		})) << listing;
		EXPECT_NE(listing.find("Last error: "), std::string::npos) << listing;
		// Leaves out the first letter to match both "Connect" and "connect", as the two transports
		// word the error differently.
		EXPECT_NE(listing.find("onnect"), std::string::npos) << listing;
		EXPECT_NE(MailDaemonControl::RunningPid(), 0) << "the daemon waits to try again";
		EXPECT_EQ(local.OutboxMails().size(), 1u);

		local.StartServer({}, port);
		RunResult retry = local.Maild("retry");
		EXPECT_EQ(retry.status, 0) << retry.output;
		ASSERT_TRUE(MailTestEnv::WaitFor([&] {
			return local.OutboxMails().empty() && MailDaemonControl::RunningPid() == 0;
		})) << local.Maild("list").output;
		EXPECT_EQ(local.ReceivedMails().size(), 1u);
		// Nothing more arrives: another retry finds an empty outbox.
		EXPECT_EQ(local.Maild("retry").status, 0);
		// Waits for any daemon the second retry started to end, since a duplicate could still
		// arrive before that.
		ASSERT_TRUE(MailTestEnv::WaitFor([] { return MailDaemonControl::RunningPid() == 0; }));
		EXPECT_EQ(local.ReceivedMails().size(), 1u);
		EXPECT_EQ(local.SentMails().size(), 1u);
	}
}

TEST(DeliveryFaultTest, RejectedRecipientKeepsTheErrorAndTheMail)
{
	for (bool smtp : {true, false}) {
		SCOPED_TRACE(smtp ? "SMTP" : "sendmail");
		MailTestEnv local;
		// The server refuses the addresses in this list.
		int port = local.StartServer({"nobody@example.org"});
		UseTransport(local, smtp, port);
		BMailMessage mail;
		mail.AddHeaderField("To: ", "nobody@example.org");
		mail.AddHeaderField("Subject: ", "rejected");
		ASSERT_EQ(mail.Send(true), B_OK) << mail_error_text(mail);

		// Refused for good: the daemon keeps the mail with the reason and ends.
		ASSERT_TRUE(MailTestEnv::WaitFor([&] {
			return local.Maild("list").output.find("failed") != std::string::npos
				&& MailDaemonControl::RunningPid() == 0;
		})) << local.Maild("list").output;
		std::string listing = local.Maild("list").output;
		// 550 is a permanent SMTP refusal, so the mail ends as failed and not as waiting. The code
		// and the server's text must reach the listing through either transport.
		EXPECT_NE(listing.find("550"), std::string::npos) << listing;
		EXPECT_NE(listing.find("Recipient address rejected"), std::string::npos) << listing;
		EXPECT_NE(listing.find("To: nobody@example.org"), std::string::npos) << listing;
		EXPECT_NE(listing.find("Subject: rejected"), std::string::npos) << listing;
		EXPECT_EQ(local.OutboxMails().size(), 1u);
		EXPECT_TRUE(local.ReceivedMails().empty());
	}
}

TEST_F(DeliveryTest, RequiredStartTlsIsNotDroppedSilently)
{
	int port = env.StartServer();
	// Without a security line, a server that offers no STARTTLS must make the delivery fail
	// instead of getting the mail unencrypted.
	env.WriteSettings("address = sender@example.org\nserver = 127.0.0.1\nport = "
		+ std::to_string(port) + "\n");
	Send();
	ASSERT_TRUE(MailTestEnv::WaitFor([&] {
		return env.Maild("list").output.find("failed") != std::string::npos;
	})) << env.Maild("list").output;
	EXPECT_NE(env.Maild("list").output.find("STARTTLS"), std::string::npos)
		<< env.Maild("list").output;
	EXPECT_TRUE(env.ReceivedMails().empty());
}

TEST_F(DeliveryTest, SmtpLogsIn)
{
	// The password has dollar signs and a space, so it must pass from the settings to the server
	// unchanged.
	int port = env.StartServer({}, 0, "joerg:pa$$ word");
	std::string settings = "address = sender@example.org\nserver = 127.0.0.1\nport = "
		+ std::to_string(port) + "\nsecurity = none\nlogin = joerg\n";
	env.WriteSettings(settings + "password = wrong\n");
	Send();
	ASSERT_TRUE(MailTestEnv::WaitFor([&] {
		return env.Maild("list").output.find("failed") != std::string::npos;
	})) << env.Maild("list").output;
	std::string listing = env.Maild("list").output;
	EXPECT_NE(listing.find("535"), std::string::npos) << listing;
	EXPECT_EQ(listing.find("wrong"), std::string::npos) << "the password shows: " << listing;

	// The retry has to take up a mail already marked failed and use the password as it now stands
	// in the settings.
	env.WriteSettings(settings + "password = pa$$ word\n");
	EXPECT_EQ(env.Maild("retry").status, 0);
	ExpectDelivered(kAll);
}

TEST_F(DeliveryTest, StopDuringASlowDeliveryKeepsTheMailQueued)
{
	// A server that takes the connection and never answers.
	int listener = socket(AF_INET, SOCK_STREAM, 0);
	struct sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	ASSERT_EQ(bind(listener, (struct sockaddr*)&address, sizeof(address)), 0);
	// The kernel completes connections to a listening socket without accept, so the client
	// connects and then waits for a greeting that never comes.
	ASSERT_EQ(listen(listener, 4), 0);
	socklen_t length = sizeof(address);
	// The address was bound with port 0, so the port the kernel chose is known only after this
	// call.
	getsockname(listener, (struct sockaddr*)&address, &length);
	env.UseSmtpServer(ntohs(address.sin_port));
	Send();
	// Connected: sending the mail, or the start of it while it was written.
	struct pollfd connected = {listener, POLLIN, 0};
	// A listening socket becomes readable when a connection is waiting to be accepted.
	ASSERT_EQ(poll(&connected, 1, 20000), 1) << env.Maild("list").output;
	RunResult stop = env.Run({TESSOLT_MAILD, "stop"}, "", 10);
	EXPECT_EQ(stop.status, 0) << stop.output;
	EXPECT_EQ(MailDaemonControl::RunningPid(), 0);
	std::string listing = env.Maild("list").output;
	EXPECT_NE(listing.find("queued"), std::string::npos) << listing;
	EXPECT_EQ(env.OutboxMails().size(), 1u);
	// Stays open until here; closing it earlier would end the delivery by itself and not through
	// the stop.
	close(listener);
}

TEST_F(DeliveryTest, OneDaemonAtATime)
{
	// A refused connection puts the mail in waiting, which keeps the first daemon alive while the
	// second one starts.
	env.UseSmtpServer(MailTestEnv::ClosedPort());
	Send();
	pid_t first = 0;
	ASSERT_TRUE(MailTestEnv::WaitFor([&] {
		first = MailDaemonControl::RunningPid();
		return first != 0 && env.Maild("list").output.find("waiting") != std::string::npos;
	}));
	RunResult second = env.Run({TESSOLT_MAILD, "run"}, "", 10);
	EXPECT_EQ(second.status, 0) << "a second daemon leaves at once";
	EXPECT_EQ(MailDaemonControl::RunningPid(), first);
	EXPECT_EQ(env.Maild("stop").status, 0);
	EXPECT_EQ(MailDaemonControl::RunningPid(), 0);
	EXPECT_EQ(env.OutboxMails().size(), 1u) << "stopping loses no mail";
}

// A daemon that takes the lock as the running one ends (one started at the same moment) is
// asked to end too: the stop leaves none running.
TEST_F(DeliveryTest, StopAlsoEndsADaemonThatTookTheLockMeanwhile)
{
	env.UseSmtpServer(MailTestEnv::ClosedPort());
	Send();
	pid_t first = 0;
	ASSERT_TRUE(MailTestEnv::WaitFor([&] {
		first = MailDaemonControl::RunningPid();
		return first != 0 && env.Maild("list").output.find("waiting") != std::string::npos;
	}));
	// Waits for the lock as a daemon does, then holds it, shown, until it is asked to end;
	// scheduled first (as root) so that it takes the lock the moment it is let go.
	SpawnedProcess next({"python3", "-c",
		"import fcntl, os, signal, sys\n"
		"try:\n"
		"    os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(1))\n"
		"except OSError:\n"
		"    pass\n"
		"fd = os.open(sys.argv[1], os.O_RDONLY)\n"
		"fcntl.flock(fd, fcntl.LOCK_EX)\n"
		"fcntl.lockf(fd, fcntl.LOCK_SH)\n"
		"signal.pause()\n", MailDaemonControl::LockPath()});
	ASSERT_TRUE(next.Started());
	// Linux marks a blocked waiter in /proc/locks with an arrow. The space at the end keeps
	// process 123 from matching 1234. Stopping before the script is in the queue would not test
	// the handover.
	std::string waiter = "-> FLOCK  ADVISORY  WRITE " + std::to_string(next.Pid()) + " ";
	ASSERT_TRUE(MailTestEnv::WaitFor([&] {
		return MailTestEnv::ReadFile("/proc/locks").find(waiter) != std::string::npos;
	})) << MailTestEnv::ReadFile("/proc/locks");
	EXPECT_EQ(MailDaemonControl::Stop(20), B_OK);
	// 128 + SIGTERM is 143, so the script was ended by the signal and not by an error of its own.
	EXPECT_EQ(next.Wait(10000), 128 + SIGTERM) << next.Errors();
	EXPECT_EQ(MailDaemonControl::RunningPid(), 0);
}

// The build tree's daemon for the build tree's programs; the one beside a program installed
// elsewhere; a file there that cannot run does not count.
TEST_F(DeliveryTest, DaemonIsTheOneOfTheRunningProgram)
{
	EXPECT_EQ(MailDaemonControl::ProgramFor(TESSOLT_BINARY_DIR "/Tessolt"), TESSOLT_MAILD);
	std::string bin = env.Path("moved/bin");
	std::filesystem::create_directories(bin);
	std::string daemon = env.MakeFile("moved/bin/tessolt-maild", "#!/bin/sh\n");
	// The file was made without execute permission, so it is passed over until the chmod below.
	EXPECT_NE(MailDaemonControl::ProgramFor(bin + "/Tessolt"), daemon);
	chmod(daemon.c_str(), 0755);
	EXPECT_EQ(MailDaemonControl::ProgramFor(bin + "/Tessolt"), daemon);
}

} // namespace

TEST(SendmailTransportTest, AProgramThatHangsIsKilledAtItsTimeLimit)
{
	MailTestEnv env;
	// It keeps its error output open and never ends.
	std::string program = env.MakeFile("../bin/hanging-sendmail", "#!/bin/sh\nexec sleep 600\n", 0755);
	std::string mail = env.MakeFile("mail.eml", "Subject: x\n\nbody\n");
	OutboxEntry entry;
	entry.fSender = "sender@example.org";
	entry.fRecipients = {"bob@example.org"};
	SendmailTransport transport(program);
	transport.SetTimeout(2);
	std::string error;
	// Starts as true, so the check for false below shows that Deliver set it: a timeout may be
	// tried again.
	bool permanent = true;
	bigtime_t start = system_time();
	EXPECT_NE(transport.Deliver(entry, mail, &error, &permanent), B_OK);
	// system_time counts microseconds, so the bound is 30 s: well above the limit of 2 s and far
	// below the 600 s of the sleep.
	EXPECT_LT(system_time() - start, 30000000);
	EXPECT_FALSE(permanent);
	EXPECT_NE(error.find("did not finish within 2 seconds"), std::string::npos) << error;
}
