// Faults on the way out: a full outbox file system, SMTP servers that drop, dawdle, stall,
// refuse or answer late, a mail daemon stopped or killed in the middle of a delivery, and a
// second daemon. Each ends with nothing lost, nothing sent twice and the fault said.

#include "DeliveryFaults.h"
#include "MailReadBack.h"
#include "Skip.h"

#include <MailSettings.h>
#include <Outbox.h>
#include <OutboxEntry.h>
#include <SmtpTransport.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>
#include <strings.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// The one mail the server kept, read back whole.
void ExpectKeptIntact(const MailTestEnv& env, const FaultyServer& server, const std::string& subject,
	size_t size)
{
	// Kept mails are counted from one whatever connection brought them, so this also finds a mail
	// that came at the second try.
	ParsedMail parsed = env.Parse(server.Kept(1));
	EXPECT_EQ(parsed.defects, 0);
	EXPECT_EQ(parsed.Header("Subject"), subject);
	// This guards parts[0] below. A failed ASSERT leaves only this helper, and the calling test
	// goes on.
	ASSERT_EQ(parsed.parts.size(), 1u);
	EXPECT_EQ(parsed.parts[0].payload.size(), size);
	EXPECT_EQ(MailReadBack::Structure(server.Kept(1), 1), "");
}

// The server's script has one word per connection: the first is dropped, the next is served
// normally.
TEST(DeliveryFaults, ConnectionDroppedMidMailIsTriedAgainAndDeliveredOnce)
{
	MailTestEnv env;
	FaultyServer server(env, "drop,ok");
	env.UseSmtpServer(server.port);
	ASSERT_EQ(SendOne(env, "dropped", 200000, true), B_OK);

	std::string listing;
	// Both conditions are needed, since the server notes the drop before the daemon has recorded
	// the mail as waiting again.
	ASSERT_TRUE(MailTestEnv::WaitFor([&] {
		listing = Listing(env);
		return server.Saw("dropped 0") && listing.find("waiting") != std::string::npos;
	})) << listing << server.Log();
	EXPECT_NE(listing.find("Last error: "), std::string::npos) << listing;
	EXPECT_EQ(env.OutboxMails().size(), 1u);

	// Asks for a try now; otherwise the mail would wait for the next try its record names.
	RunResult retry = env.Maild("retry");
	EXPECT_EQ(retry.status, 0) << retry.output;
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return env.OutboxMails().empty(); })) << Listing(env);
	ASSERT_TRUE(DaemonEnded());
	EXPECT_EQ(server.Count("kept"), 1) << server.Log();
	EXPECT_EQ(env.SentMails().size(), 1u);
	ExpectKeptIntact(env, server, "dropped", 200000);
}

TEST(DeliveryFaults, SlowServerIsWaitedFor)
{
	MailTestEnv env;
	FaultyServer server(env, "slow", 1.0);
	env.UseSmtpServer(server.port);
	ASSERT_EQ(SendOne(env, "slow", 5000, true), B_OK);
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return env.OutboxMails().empty(); }, 60))
		<< Listing(env) << server.Log();
	ASSERT_TRUE(DaemonEnded());
	// A single connection shows that the slow replies were waited for, not cut off and tried
	// again.
	EXPECT_EQ(server.Count("connect"), 1) << server.Log();
	EXPECT_EQ(server.Count("kept"), 1) << server.Log();
	ExpectKeptIntact(env, server, "slow", 5000);
}

TEST(DeliveryFaults, SilentServerIsGivenUpAtTheStallTimeout)
{
	MailTestEnv env;
	FaultyServer server(env, "stall");
	env.UseSmtpServer(server.port);
	// With false no daemon takes the mail, so the test can hand the entry to a transport of its
	// own with a short timeout.
	ASSERT_EQ(SendOne(env, "stalled", 5000, false), B_OK);
	std::vector<OutboxEntry> entries = Outbox().Entries();
	ASSERT_EQ(entries.size(), 1u);

	MailSettings settings;
	std::string error;
	ASSERT_EQ(settings.Load(&error), B_OK) << error;
	SmtpTransport transport(settings);
	transport.SetStallTimeout(2);
	// Starts as true so that the check below passes only if Deliver itself cleared it.
	bool permanent = true;
	auto start = std::chrono::steady_clock::now();
	status_t status = transport.Deliver(entries[0], Outbox().MessagePath(entries[0].fId), &error,
		&permanent);
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	EXPECT_NE(status, B_OK);
	EXPECT_FALSE(permanent) << "a silent server may answer another time";
	EXPECT_NE(error.find("127.0.0.1"), std::string::npos) << error;
	// The bound is generous against the timeout of 2 so that a busy machine does not fail the
	// test, yet a transport that hangs does.
	EXPECT_LT(seconds, 15) << error;
	EXPECT_EQ(server.Count("data"), 1) << server.Log();
	// Deliver reports a result and leaves the queued mail where it is.
	EXPECT_EQ(env.OutboxMails().size(), 1u);
}

TEST(DeliveryFaults, SizeRefusalKeepsTheMailWithTheReason)
{
	MailTestEnv env;
	FaultyServer server(env, "size");
	env.UseSmtpServer(server.port);
	ASSERT_EQ(SendOne(env, "too big", 300000, true), B_OK);
	std::string listing;
	ASSERT_TRUE(MailTestEnv::WaitFor([&] {
		listing = Listing(env);
		return listing.find("failed") != std::string::npos && MailDaemonControl::RunningPid() == 0;
	})) << listing << server.Log();
	EXPECT_NE(listing.find("552"), std::string::npos) << listing;
	EXPECT_NE(listing.find("exceeds fixed maximum message size"), std::string::npos) << listing;
	EXPECT_EQ(env.OutboxMails().size(), 1u);
	EXPECT_EQ(server.Count("kept"), 0);
}

TEST(DeliveryFaults, DaemonKilledDuringDeliveryDeliversOnceAfterRestart)
{
	MailTestEnv env;
	// The first connection takes the whole mail and never says it has it.
	FaultyServer server(env, "stall,ok");
	env.UseSmtpServer(server.port, "retry-delay = 1\n");
	// One start: the one killed (a Send's second start could take over at once).
	ASSERT_EQ(SendOne(env, "killed", 100000, false), B_OK);
	ASSERT_EQ(env.Maild("start").status, 0);
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return server.Count("data") == 1; })) << server.Log();
	pid_t daemon = MailDaemonControl::RunningPid();
	ASSERT_GT(daemon, 0);
	ASSERT_EQ(kill(daemon, SIGKILL), 0);
	ASSERT_TRUE(DaemonEnded());
	ASSERT_EQ(env.OutboxMails().size(), 1u) << "the mail is lost\n" << Listing(env)
		<< server.Log();
	std::string queuedId = MessageIdOf(env.OutboxMails()[0]);
	ASSERT_FALSE(queuedId.empty());

	RunResult run = env.Maild("run");
	EXPECT_EQ(run.status, 0) << run.output;
	EXPECT_TRUE(env.OutboxMails().empty()) << Listing(env);
	EXPECT_EQ(server.Count("kept"), 1) << server.Log();
	EXPECT_EQ(env.SentMails().size(), 1u);
	ExpectKeptIntact(env, server, "killed", 100000);
	// The same mail, recognisable as such had the cut-off try arrived too.
	EXPECT_EQ(MessageIdOf(server.Kept(1)), queuedId);
}

TEST(DeliveryFaults, FullOutboxFileSystemRefusesTheMailAndKeepsTheOthers)
{
	MailTestEnv env;
	TestMount small = TestMount::Tmpfs(env.home + "/mail", "128k");
	if (!small.Mounted())
		TESSOLT_SKIP() << small.Reason();
	FaultyServer server(env, "ok");
	env.UseSmtpServer(server.port);

	ASSERT_EQ(SendOne(env, "fits", 20000, false), B_OK);
	std::vector<std::string> before = env.OutboxFiles();
	std::string error;
	EXPECT_NE(SendOne(env, "too much", 400000, false, &error), B_OK);
	EXPECT_NE(error.find("cannot be put into the outbox"), std::string::npos) << error;
	EXPECT_NE(error.find(strerror(ENOSPC)), std::string::npos) << error;
	EXPECT_EQ(env.OutboxFiles(), before) << "a part of the refused mail is left";

	// The mail that fitted still goes out whole.
	RunResult run = env.Maild("run");
	EXPECT_EQ(run.status, 0) << run.output;
	EXPECT_TRUE(env.OutboxMails().empty()) << Listing(env);
	EXPECT_EQ(server.Count("kept"), 1) << server.Log();
	ExpectKeptIntact(env, server, "fits", 20000);
}

// Text with anything a terminal or a notification server would act on.
bool HasHiddenCharacters(const std::string& text)
{
	for (size_t i = 0; i < text.size(); i++) {
		// As a signed char, the bytes of UTF-8 text would be negative and count as control
		// characters below.
		unsigned char c = text[i];
		if ((c < ' ' && c != '\n') || c == 0x7f)
			return true;
		// The control characters U+0080 to U+009F are c2 80 to c2 9f in UTF-8. So c2 9b, which
		// terminals may take as the start of an escape sequence, is reported, and c2 a0, a
		// no-break space, is not.
		if (c == 0xc2 && i + 1 < text.size() && (unsigned char)text[i + 1] < 0xa0)
			return true;
		// These three bytes are U+202E, which makes the text after it run from right to left and
		// can disguise what it says.
		if (text.compare(i, 3, "\xe2\x80\xae") == 0)
			return true;
	}
	return false;
}

TEST(DeliveryFaults, StopWhileTheServerWritesItsFinalReplyWaitsForIt)
{
	for (bool command : {true, false}) {
		SCOPED_TRACE(command ? "tessolt-maild stop" : "SIGTERM");
		MailTestEnv env;
		// It has the whole mail and takes two seconds to say so.
		FaultyServer server(env, "late", 2.0);
		env.UseSmtpServer(server.port);
		ASSERT_EQ(SendOne(env, "stopped", 50000, true), B_OK);
		ASSERT_TRUE(MailTestEnv::WaitFor([&] { return server.Count("data") == 1; }))
			<< server.Log();
		pid_t daemon = MailDaemonControl::RunningPid();
		ASSERT_GT(daemon, 0);
		if (command) {
			RunResult stop = env.Maild("stop");
			EXPECT_EQ(stop.status, 0) << stop.output;
		} else {
			ASSERT_EQ(kill(daemon, SIGTERM), 0);
		}
		ASSERT_TRUE(DaemonEnded());
		EXPECT_TRUE(server.Saw("replied 0")) << "the stop cut the reply off: " << server.Log();
		EXPECT_TRUE(env.OutboxMails().empty()) << Listing(env);
		EXPECT_EQ(env.SentMails().size(), 1u);

		RunResult run = env.Maild("run");
		EXPECT_EQ(run.status, 0) << run.output;
		EXPECT_EQ(server.Count("kept"), 1) << server.Log();
		EXPECT_NE(Listing(env).find("is empty"), std::string::npos) << Listing(env);
	}
}

TEST(DeliveryFaults, ASecondDaemonOnTheSameOutboxLeavesItToTheFirst)
{
	struct Case {
		const char* name;
		// A bare name takes the variable out of the second daemon's environment, NAME=value sets
		// it, and "@" stands for the root of the test environment.
		std::vector<std::string> environment; // of the second daemon
		bool remakeRuntime;                   // as logout and login do
	} cases[] = {
		{"without XDG_RUNTIME_DIR", {"XDG_RUNTIME_DIR"}, false},
		{"with a runtime folder of its own", {"XDG_RUNTIME_DIR=@/run2"}, false},
		{"after the runtime folder was made anew", {}, true},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		MailTestEnv env;
		FaultyServer server(env, "late", 1.5);
		env.UseSmtpServer(server.port);
		ASSERT_EQ(SendOne(env, "one daemon", 20000, true), B_OK);
		// The second daemon has to start while the first is still waiting for the late reply;
		// afterwards the outbox would be empty and prove nothing.
		ASSERT_TRUE(MailTestEnv::WaitFor([&] { return server.Count("data") == 1; }))
			<< server.Log();
		std::vector<std::string> environment;
		for (std::string variable : test.environment) {
			size_t at = variable.find('@');
			// "XDG_RUNTIME_DIR=@/run2" becomes the root followed by "/run2", and the part after
			// "=" is created as a folder for the owner alone.
			if (at != std::string::npos) {
				variable.replace(at, 1, env.root);
				mkdir(variable.substr(variable.find('=') + 1).c_str(), 0700);
			}
			environment.push_back(variable);
		}
		// The folder is replaced while the first daemon runs, so a lock file kept in it would no
		// longer hold the second one off.
		if (test.remakeRuntime) {
			std::filesystem::remove_all(env.root + "/run");
			mkdir((env.root + "/run").c_str(), 0700);
		}
		SpawnedProcess second({TESSOLT_MAILD, "run"}, environment, true);
		EXPECT_EQ(second.Wait(20000), 0) << second.Output();

		ASSERT_TRUE(MailTestEnv::WaitFor([&] { return env.OutboxMails().empty(); }))
			<< Listing(env);
		ASSERT_TRUE(DaemonEnded());
		// One connection in total means the second daemon did not even try the mail.
		EXPECT_EQ(server.Count("connect"), 1) << server.Log();
		EXPECT_EQ(server.Count("kept"), 1) << server.Log();
	}
}

// The mail as it goes over the wire: every line ending CRLF.
std::string OnTheWire(const std::string& text)
{
	std::string wire;
	for (size_t i = 0; i < text.size(); i++) {
		// Only a bare line feed gets a carriage return, so "a\nb\r\n" becomes "a\r\nb\r\n" and
		// endings that are already CRLF are not doubled.
		if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
			wire += '\r';
		wire += text[i];
	}
	return wire;
}

std::string SubjectOf(const std::string& mail)
{
	// The leading line break keeps header names that merely end in "Subject" from matching. A mail
	// without a match gives an empty subject.
	size_t at = mail.find("\nSubject: ");
	if (at == std::string::npos)
		return "";
	// Ten is the length of the text searched for, line break and blank included. The value then
	// runs to the first CR or LF, which suits both queued and received mails.
	at += 10;
	return mail.substr(at, mail.find_first_of("\r\n", at) - at);
}

// Whether the server on port has closed every connection made to it: until then it may
// still be reading a mail the dead daemon sent and keep it.
bool ServerIsDoneWithItsClients(int port)
{
	// Linux lists IPv4 sockets here, one to a line after a heading, with address and port in hex:
	// a local "0100007F:1F90" is port 8080 on 127.0.0.1.
	std::istringstream table(MailTestEnv::ReadFile("/proc/net/tcp"));
	std::string line;
	std::getline(table, line);
	while (std::getline(table, line)) {
		std::istringstream fields(line);
		std::string slot, local, remote, state;
		fields >> slot >> local >> remote >> state;
		size_t colon = local.find(':');
		if (colon == std::string::npos
			|| strtol(local.c_str() + colon + 1, nullptr, 16) != port)
			continue;
		// Established, not yet accepted or read to its end, or half-way up.
		if (state == "01" || state == "08" || state == "03")
			return false;
	}
	return true;
}

std::map<std::string, int> CopiesBySubject(const MailTestEnv& env)
{
	std::map<std::string, int> copies;
	for (const std::string& path : env.ReceivedMails())
		copies[SubjectOf(MailTestEnv::ReadFile(path))]++;
	return copies;
}

// Daemons killed at random points of a delivery again and again, on a home of the disk's or
// a FUSE one (bindfs, slower and without rename flags).
void KillAtRandomPoints(bool fuse)
{
	MailTestEnv env;
	std::string real = env.root + "/real-home";
	mkdir(real.c_str(), 0700);
	std::optional<TestMount> home;
	if (fuse) {
		home.emplace(TestMount::Bindfs(real, env.home));
		if (!home->Mounted())
			TESSOLT_SKIP() << home->Reason();
	}
	int port = env.StartServer();
	env.UseSmtpServer(port, "retry-delay = 1\n");
	const size_t kMails = 30;
	for (size_t i = 0; i < kMails; i++)
		ASSERT_EQ(SendOne(env, "mail " + std::to_string(i), 2000 + 4997 * i, false), B_OK);
	std::map<std::string, std::string> queued;
	for (const std::string& path : env.OutboxMails()) {
		std::string mail = MailTestEnv::ReadFile(path);
		queued[SubjectOf(mail)] = OnTheWire(mail);
	}
	ASSERT_EQ(queued.size(), kMails);

	// Kills that fell after the server had a mail and before its record said so: only
	// these may give a second copy.
	std::map<std::string, int> cutAfterTheData;
	// The rounds that brought copies of each mail, and what its record said after them.
	std::map<std::string, std::string> history;
	std::mt19937 random(std::random_device{}());
	auto start = std::chrono::steady_clock::now();
	int rounds = 0;
	int cutMidway = 0;
	int kills = 0;
	while (!env.OutboxMails().empty() && kills < 100
		&& std::chrono::steady_clock::now() - start < std::chrono::seconds(8)) {
		rounds++;
		std::map<std::string, int> before = CopiesBySubject(env);
		ASSERT_EQ(env.Maild("start").status, 0);
		pid_t daemon = MailDaemonControl::RunningPid();
		if (daemon > 0) {
			// Most kills within the first mail or two, some later.
			std::this_thread::sleep_for(std::chrono::microseconds(random() % 6000));
			kill(daemon, SIGKILL);
			kills++;
			ASSERT_TRUE(DaemonEnded());
		}
		// A copy the server keeps late belongs to this round, not the next.
		ASSERT_TRUE(MailTestEnv::WaitFor([&] { return ServerIsDoneWithItsClients(port); }));
		std::map<std::string, int> after = CopiesBySubject(env);
		std::vector<OutboxEntry> entries = Outbox().Entries();
		for (const auto& copiesNow : after) {
			if (copiesNow.second == before[copiesNow.first])
				continue;
			std::string state = "gone";
			for (const OutboxEntry& entry : entries) {
				if (entry.fSubject == copiesNow.first)
					state = OutboxEntry::StateName(entry.fState);
			}
			history[copiesNow.first] += "round " + std::to_string(rounds) + ": "
				+ std::to_string(copiesNow.second - before[copiesNow.first]) + " more, "
				+ state + "\n";
		}
		for (const OutboxEntry& entry : entries) {
			if (entry.fState != OutboxEntry::kDelivering)
				continue;
			cutMidway++;
			if (after[entry.fSubject] > before[entry.fSubject])
				cutAfterTheData[entry.fSubject]++;
		}
	}
	// Mails cut off three times in a row are held until a retry.
	RunResult run = env.Run({TESSOLT_MAILD, "run", "--retry-failed"});
	EXPECT_EQ(run.status, 0) << run.output;
	EXPECT_TRUE(env.OutboxFiles().empty())
		<< ::testing::PrintToString(env.OutboxFiles()) << Listing(env);
	EXPECT_EQ(env.SentMails().size(), queued.size());

	std::map<std::string, std::vector<std::string>> copies;
	for (const std::string& path : env.ReceivedMails()) {
		std::string mail = MailTestEnv::ReadFile(path);
		copies[SubjectOf(mail)].push_back(mail);
	}
	int duplicates = 0;
	for (const auto& mail : queued) {
		SCOPED_TRACE(mail.first);
		const std::vector<std::string>& arrived = copies[mail.first];
		ASSERT_GE(arrived.size(), 1u) << "lost";
		EXPECT_LE((int)arrived.size() - 1, cutAfterTheData[mail.first])
			<< "sent twice:\n" << history[mail.first];
		// Held after its third cut-off try, then sent once on the retry.
		EXPECT_LE((int)arrived.size(), OutboxEntry::kMostCutOffs + 1) << history[mail.first];
		for (const std::string& copy : arrived)
			EXPECT_TRUE(copy == mail.second) << "not what was queued";
		duplicates += (int)arrived.size() - 1;
	}
	EXPECT_EQ(copies.size(), queued.size());
	::testing::Test::RecordProperty("rounds", rounds);
	::testing::Test::RecordProperty("kills", kills);
	::testing::Test::RecordProperty("cut-midway", cutMidway);
	::testing::Test::RecordProperty("duplicates", duplicates);
}

TEST(DeliveryFaults, KilledAtRandomPointsEveryMailArrivesWhole)
{
	KillAtRandomPoints(false);
}

TEST(DeliveryFaults, KilledAtRandomPointsOnAFuseHomeEveryMailArrivesWhole)
{
	KillAtRandomPoints(true);
}

TEST(DeliveryFaults, ServerTextsAreShownWithoutTheirEscapesAndMarkup)
{
	MailTestEnv env;
	// A notification server that reads markup: the texts go to it escaped.
	env.RecordNotifications("body,body-markup");
	FaultyServer server(env, "escape");
	env.UseSmtpServer(server.port);
	ASSERT_EQ(SendOne(env, "escaped", 1000, true), B_OK);
	ASSERT_TRUE(MailTestEnv::WaitFor([&] {
		return !env.Notifications().empty() && MailDaemonControl::RunningPid() == 0;
	})) << Listing(env);

	std::string listing = Listing(env);
	EXPECT_NE(listing.find("failed"), std::string::npos) << listing;
	EXPECT_NE(listing.find("5.7.1"), std::string::npos) << listing;
	EXPECT_NE(listing.find("<b>no</b>"), std::string::npos) << listing;
	EXPECT_FALSE(HasHiddenCharacters(listing)) << listing;

	std::vector<std::string> shown = env.Notifications();
	ASSERT_EQ(shown.size(), 1u);
	EXPECT_FALSE(HasHiddenCharacters(shown[0])) << shown[0];
	EXPECT_NE(shown[0].find("&lt;b&gt;no&lt;/b&gt; &amp;amp;"), std::string::npos) << shown[0];
	EXPECT_EQ(server.Count("kept"), 0);
}

TEST(DeliveryFaults, RefusedForNowIsTriedAgainUntilTheQueueLifetimeEnds)
{
	struct Case {
		const char* lifetime;
		const char* state;
	} cases[] = {
		{"", "waiting, 1 try, next try in "},
		{"queue-lifetime = 0\n", "failed, 1 try"},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.state);
		MailTestEnv env;
		env.RecordNotifications();
		FaultyServer server(env, "later");
		env.WriteSettings("address = sender@example.org\ntransport = smtp\nserver = 127.0.0.1\n"
			"port = " + std::to_string(server.port) + "\nsecurity = none\n" + test.lifetime);
		ASSERT_EQ(SendOne(env, "later", 1000, true), B_OK);
		std::string listing;
		ASSERT_TRUE(MailTestEnv::WaitFor([&] {
			listing = Listing(env);
			return listing.find(test.state) != std::string::npos;
		})) << listing;
		EXPECT_NE(listing.find("451 4.3.0 Try again later"), std::string::npos) << listing;

		if (std::string(test.state).rfind("waiting", 0) == 0) {
			// Each try is counted and waits longer; the user is told once.
			EXPECT_EQ(env.Maild("retry").status, 0);
			ASSERT_TRUE(MailTestEnv::WaitFor([&] {
				listing = Listing(env);
				return listing.find("waiting, 2 tries, next try in ") != std::string::npos;
			})) << listing;
		} else {
			EXPECT_NE(listing.find("could not be sent for 0 days"), std::string::npos) << listing;
			EXPECT_TRUE(DaemonEnded());
		}
		// The notice goes out from a process of its own, which may end after the daemon.
		EXPECT_TRUE(MailTestEnv::WaitFor([&] { return !env.Notifications().empty(); }));
		EXPECT_EQ(env.Notifications().size(), 1u) << ::testing::PrintToString(env.Notifications());
		EXPECT_EQ(server.Count("kept"), 0);
		EXPECT_EQ(env.OutboxMails().size(), 1u);
	}
}

} // namespace
