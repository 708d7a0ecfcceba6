// Delivery that must not turn into a storm, against Postfix's smtp-sink: a daemon killed again
// and again while the server holds its reply to the mail, a QUIT never answered, a server that
// refuses at its greeting and comes back, and many mails for a healthy one. Copies are counted
// per mail on the server's side.

#include "DeliveryFaults.h"
#include "../support/SmtpSink.h"

#include <Outbox.h>
#include <OutboxEntry.h>

#include <chrono>
#include <csignal>
#include <map>

namespace {

bool Has(const std::string& text, const std::string& part)
{
	return text.find(part) != std::string::npos;
}

#define START_SINK(sink) \
	if (!(sink).Problem().empty()) \
		TESSOLT_SKIP() << (sink).Problem()

// The Message-IDs of the mails in the outbox, by subject.
std::map<std::string, std::string> QueuedIds(const MailTestEnv& env)
{
	std::map<std::string, std::string> ids;
	for (const std::string& mail : env.OutboxMails()) {
		std::string id = MessageIdOf(mail);
		for (const OutboxEntry& entry : Outbox().Entries()) {
			if (mail.find(entry.fId) != std::string::npos)
				ids[entry.fSubject] = id;
		}
	}
	return ids;
}

// Whether each mail of the outbox is waiting for a later try or held, none being sent.
bool Idle()
{
	std::vector<OutboxEntry> entries = Outbox().Entries();
	time_t now = time(NULL);
	for (const OutboxEntry& entry : entries) {
		bool later = entry.fState == OutboxEntry::kWaiting && entry.fNextAttempt > now;
		if (!later && entry.fState != OutboxEntry::kHeld)
			return false;
	}
	return true;
}

// The copies of each mail the server holds, whole, by subject.
std::map<std::string, int> Copies(const SmtpSink& sink,
	const std::map<std::string, std::string>& ids)
{
	std::map<std::string, int> copies;
	for (const auto& [subject, id] : ids)
		copies[subject] = sink.Copies(id);
	return copies;
}

int Total(const std::map<std::string, int>& copies)
{
	int total = 0;
	for (const auto& [subject, count] : copies)
		total += count;
	return total;
}

TEST(DeliveryStorm, CrashLoopWhileTheServerHoldsItsReplySendsNoMailMoreThanTwice)
{
	MailTestEnv env;
	// Takes each mail whole and sits on the reply to its final dot.
	SmtpSink sink({"-W", ".:120"});
	START_SINK(sink);
	env.UseSmtpServer(sink.Port(), "retry-delay = 5\n");
	const int kMails = 3;
	for (int i = 0; i < kMails; i++)
		ASSERT_EQ(SendOne(env, "loop " + std::to_string(i), 3000 + 1000 * i, false), B_OK);
	std::map<std::string, std::string> ids = QueuedIds(env);
	ASSERT_EQ(ids.size(), (size_t)kMails);

	// Killed at every start once the server holds a mail, or once it has nothing to send.
	const int kKills = 10;
	for (int kill = 0; kill < kKills; kill++) {
		int before = Total(Copies(sink, ids));
		ASSERT_EQ(env.Maild("start").status, 0);
		pid_t daemon = MailDaemonControl::RunningPid();
		ASSERT_GT(daemon, 0);
		ASSERT_TRUE(MailTestEnv::WaitFor([&] {
			return Total(Copies(sink, ids)) > before || Idle();
		})) << Listing(env);
		::kill(daemon, SIGKILL);
		ASSERT_TRUE(DaemonEnded());
	}
	std::map<std::string, int> cutOff = Copies(sink, ids);
	EXPECT_LE(Total(cutOff), kKills);

	// The server answers again: each mail goes after its wait, once more at most.
	ASSERT_TRUE(sink.Start({}));
	RunResult run = env.Maild("run");
	EXPECT_EQ(run.status, 0) << run.output;
	EXPECT_TRUE(env.OutboxMails().empty()) << Listing(env);
	std::map<std::string, int> copies = Copies(sink, ids);
	for (const auto& [subject, count] : copies) {
		EXPECT_GE(count, 1) << subject;
		EXPECT_LE(count, 2) << subject << " " << ::testing::PrintToString(copies);
	}
	EXPECT_EQ(env.SentMails().size(), (size_t)kMails);
	RecordProperty("copies", Total(copies));
}

TEST(DeliveryStorm, ThreeCutOffTriesHoldTheMailUntilRetry)
{
	MailTestEnv env;
	env.RecordNotifications();
	SmtpSink sink({"-W", ".:120"});
	START_SINK(sink);
	env.UseSmtpServer(sink.Port(), "retry-delay = 1\n");
	ASSERT_EQ(SendOne(env, "cut", 3000, false), B_OK);
	std::map<std::string, std::string> ids = QueuedIds(env);

	for (int kill = 1; kill <= OutboxEntry::kMostCutOffs; kill++) {
		ASSERT_EQ(env.Maild("start").status, 0);
		pid_t daemon = MailDaemonControl::RunningPid();
		ASSERT_TRUE(MailTestEnv::WaitFor([&] { return sink.Copies(ids["cut"]) == kill; }))
			<< Listing(env);
		::kill(daemon, SIGKILL);
		ASSERT_TRUE(DaemonEnded());
	}
	// The next start holds it, and sends it no more.
	ASSERT_TRUE(sink.Start({}));
	RunResult run = env.Maild("run");
	EXPECT_EQ(run.status, 0) << run.output;
	std::string listing = Listing(env);
	EXPECT_TRUE(Has(listing, "held")) << listing;
	EXPECT_TRUE(Has(listing, "tries were cut off")) << listing;
	EXPECT_EQ(sink.Copies(ids["cut"]), OutboxEntry::kMostCutOffs);
	// The notice goes out from a process of its own, which may end after the daemon.
	std::vector<std::string> notices;
	EXPECT_TRUE(MailTestEnv::WaitFor([&] {
		notices = env.Notifications();
		return !notices.empty();
	}));
	ASSERT_EQ(notices.size(), 1u) << ::testing::PrintToString(notices);
	EXPECT_TRUE(Has(notices[0], "held")) << notices[0];

	RunResult retry = env.Run({TESSOLT_MAILD, "run", "--retry-failed"});
	EXPECT_EQ(retry.status, 0) << retry.output;
	EXPECT_TRUE(env.OutboxMails().empty()) << Listing(env);
	EXPECT_EQ(sink.Copies(ids["cut"]), OutboxEntry::kMostCutOffs + 1);
}

TEST(DeliveryStorm, UnansweredQuitHoldsNeitherTheRecordNorStop)
{
	MailTestEnv env;
	SmtpSink sink({"-W", "QUIT:300"});
	START_SINK(sink);
	env.UseSmtpServer(sink.Port());
	ASSERT_EQ(SendOne(env, "quit", 3000, false), B_OK);
	std::map<std::string, std::string> ids = QueuedIds(env);
	ASSERT_EQ(env.Maild("start").status, 0);
	// Recorded and moved while the server still owes the reply to QUIT.
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return env.OutboxMails().empty(); })) << Listing(env);
	EXPECT_EQ(env.SentMails().size(), 1u);
	auto start = std::chrono::steady_clock::now();
	RunResult stop = env.Maild("stop");
	EXPECT_EQ(stop.status, 0) << stop.output;
	EXPECT_TRUE(DaemonEnded());
	RecordProperty("stop-ms", (int)std::chrono::duration_cast<std::chrono::milliseconds>(
		std::chrono::steady_clock::now() - start).count());
	EXPECT_EQ(sink.Copies(ids["quit"]), 1);
}

// The tries a back-off of steps first, 2 first, 4 first... allows within elapsed seconds, each step
// up to a second short, as its end is kept in whole seconds.
int StepsWithin(double elapsed, int first)
{
	int tries = 1;
	double at = 0;
	for (int step = first;; step *= 2, tries++) {
		at += step - 1;
		if (at > elapsed)
			return tries;
	}
}

TEST(DeliveryStorm, RefusingServerGetsOneConnectionABackOffStepAndOneNotice)
{
	MailTestEnv env;
	env.RecordNotifications();
	SmtpSink sink({"-Q", "CONNECT"});
	START_SINK(sink);
	// Steps of 3, 6, 12 s: a slow machine may take more than one step for the Sends.
	env.UseSmtpServer(sink.Port(), "retry-delay = 3\n");
	const int kMails = 10;
	auto start = std::chrono::steady_clock::now();
	for (int i = 0; i < kMails; i++)
		ASSERT_EQ(SendOne(env, "refused " + std::to_string(i), 2000, true), B_OK);
	ASSERT_TRUE(MailTestEnv::WaitFor([&] {
		std::vector<OutboxEntry> entries = Outbox().Entries();
		for (const OutboxEntry& entry : entries) {
			if (entry.fState != OutboxEntry::kQueued && entry.fState != OutboxEntry::kWaiting)
				return false;
		}
		return entries.size() == (size_t)kMails && !env.Notifications().empty();
	})) << Listing(env);
	int connections = sink.Connections();
	double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	EXPECT_LE(connections, StepsWithin(elapsed, 3)) << elapsed << " s";
	std::vector<std::string> notices = env.Notifications();
	EXPECT_EQ(notices.size(), 1u) << ::testing::PrintToString(notices);
	std::string listing = Listing(env);
	EXPECT_TRUE(Has(listing, "Every mail waits for the mail server")) << listing;
	EXPECT_TRUE(Has(listing, "421")) << listing;
	ASSERT_EQ(env.Maild("stop").status, 0);
	ASSERT_TRUE(DaemonEnded());

	// Back: the mails go over one connection, once each.
	std::map<std::string, std::string> ids = QueuedIds(env);
	ASSERT_TRUE(sink.Start({}));
	int before = sink.Connections();
	// After the server's wait, without a retry.
	RunResult run = env.Maild("run");
	EXPECT_EQ(run.status, 0) << run.output;
	EXPECT_TRUE(env.OutboxMails().empty()) << Listing(env);
	EXPECT_LE(sink.Connections() - before, 2);
	for (const auto& [subject, id] : ids)
		EXPECT_EQ(sink.Copies(id), 1) << subject;
	EXPECT_FALSE(Has(Listing(env), "waits for the mail server")) << Listing(env);
}

// The failed steps the server's back-off has counted.
int ServerFailures(const MailTestEnv& env)
{
	std::string state = MailTestEnv::ReadFile(env.outbox + "/.server-state");
	size_t at = state.find("failures=");
	return at == std::string::npos ? 0 : atoi(state.c_str() + at + 9);
}

TEST(DeliveryStorm, AThousandWaitingMailsDoNotHammerARefusingServer)
{
	MailTestEnv env;
	env.RecordNotifications();
	SmtpSink sink({"-Q", "CONNECT"});
	START_SINK(sink);
	// Waits of 1, 2, 4 s: four steps stand for ten minutes of the usual ones.
	env.UseSmtpServer(sink.Port(), "retry-delay = 1\n");
	const int kMails = 1000;
	for (int i = 0; i < kMails; i++)
		ASSERT_EQ(SendOne(env, "many " + std::to_string(i), 200, false), B_OK);
	ASSERT_EQ(env.Maild("start").status, 0);
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return ServerFailures(env) >= 4; }, 120))
		<< sink.Connections() << " connections\n" << Listing(env).substr(0, 2000);
	EXPECT_LE(sink.Connections(), 5);
	std::vector<std::string> notices = env.Notifications();
	EXPECT_LE(notices.size(), 3u) << ::testing::PrintToString(notices);
	ASSERT_FALSE(notices.empty());
	EXPECT_TRUE(Has(notices[0], "1000 mails are waiting")) << notices[0];
	ASSERT_EQ(env.Maild("stop").status, 0);
	EXPECT_TRUE(DaemonEnded());
	EXPECT_EQ(env.OutboxMails().size(), (size_t)kMails);
	RecordProperty("connections", sink.Connections());
}

TEST(DeliveryStorm, MailsForAHealthyServerShareAConnection)
{
	MailTestEnv env;
	SmtpSink sink;
	START_SINK(sink);
	env.UseSmtpServer(sink.Port());
	const int kMails = 25;
	for (int i = 0; i < kMails; i++)
		ASSERT_EQ(SendOne(env, "shared " + std::to_string(i), 1000 + 10 * i, false), B_OK);
	std::map<std::string, std::string> ids = QueuedIds(env);
	RunResult run = env.Maild("run");
	EXPECT_EQ(run.status, 0) << run.output;
	EXPECT_TRUE(env.OutboxMails().empty()) << Listing(env);
	EXPECT_EQ(sink.Connections(), 1);
	for (const auto& [subject, id] : ids)
		EXPECT_EQ(sink.Copies(id), 1) << subject;
}

TEST(DeliveryStorm, MailsPerConnectionFollowTheServersOwnLimit)
{
	MailTestEnv env;
	env.RecordNotifications();
	FaultyServer server(env, "three");
	env.UseSmtpServer(server.port);
	const int kMails = 10;
	for (int i = 0; i < kMails; i++)
		ASSERT_EQ(SendOne(env, "limited " + std::to_string(i), 1000, false), B_OK);
	RunResult run = env.Maild("run");
	EXPECT_EQ(run.status, 0) << run.output;
	EXPECT_TRUE(env.OutboxMails().empty()) << Listing(env);
	EXPECT_EQ(server.Count("kept"), kMails) << server.Log();
	// The 421 of the first connection is heard once; then three mails a connection.
	EXPECT_EQ(server.Count("limit"), 1) << server.Log();
	EXPECT_EQ(server.Count("connect"), 4) << server.Log();
	EXPECT_TRUE(env.Notifications().empty()) << ::testing::PrintToString(env.Notifications());
}

TEST(DeliveryStorm, ANextTrySetWhileTheClockWasAheadIsBroughtWithinTheLongestWait)
{
	MailTestEnv env;
	SmtpSink sink;
	START_SINK(sink);
	env.UseSmtpServer(sink.Port());
	ASSERT_EQ(SendOne(env, "clock", 2000, false), B_OK);
	// As a try made while the clock was a year ahead leaves it.
	OutboxEntry entry = Outbox().Entries().at(0);
	entry.fState = OutboxEntry::kWaiting;
	entry.fAttempts = 1;
	entry.fNextAttempt = time(NULL) + 365 * 86400;
	entry.fFailingSince = entry.fNextAttempt - 60;
	ASSERT_EQ(Outbox().Save(entry), B_OK);
	std::string listing = Listing(env);
	EXPECT_FALSE(Has(listing, "8760 h")) << listing;

	ASSERT_EQ(env.Maild("start").status, 0);
	OutboxEntry now;
	ASSERT_TRUE(MailTestEnv::WaitFor([&] {
		return now.Load(Outbox().StatePath(entry.fId))
			&& now.fNextAttempt <= time(NULL) + OutboxEntry::LongestDelay();
	})) << Listing(env);
	EXPECT_EQ(now.fState, OutboxEntry::kWaiting);
	EXPECT_LE(now.fFailingSince, time(NULL));
	ASSERT_EQ(env.Maild("stop").status, 0);
	EXPECT_TRUE(DaemonEnded());
}

} // namespace
