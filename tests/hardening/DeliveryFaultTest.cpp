// Faults on the way out: a full outbox file system, SMTP servers that drop, dawdle, stall or
// refuse the size, and a mail daemon killed in the middle of a delivery. Each ends with nothing
// lost and the fault said.

#include "DeliveryFaults.h"
#include "MailReadBack.h"

#include <MailSettings.h>
#include <Outbox.h>
#include <SmtpTransport.h>

#include <chrono>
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
	ParsedMail parsed = env.Parse(server.Kept(1));
	EXPECT_EQ(parsed.defects, 0);
	EXPECT_EQ(parsed.Header("Subject"), subject);
	ASSERT_EQ(parsed.parts.size(), 1u);
	EXPECT_EQ(parsed.parts[0].payload.size(), size);
	EXPECT_EQ(MailReadBack::Structure(server.Kept(1), 1), "");
}

TEST(DeliveryFaults, ConnectionDroppedMidMailIsTriedAgainAndDeliveredOnce)
{
	MailTestEnv env;
	FaultyServer server(env, "drop,ok");
	env.UseSmtpServer(server.port);
	ASSERT_EQ(SendOne(env, "dropped", 200000, true), B_OK);

	std::string listing;
	ASSERT_TRUE(MailTestEnv::WaitFor([&] {
		listing = Listing(env);
		return server.Saw("dropped 0") && listing.find("waiting") != std::string::npos;
	})) << listing << server.Log();
	EXPECT_NE(listing.find("Last error: "), std::string::npos) << listing;
	EXPECT_EQ(env.OutboxMails().size(), 1u);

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
	EXPECT_EQ(server.Count("connect"), 1) << server.Log();
	EXPECT_EQ(server.Count("kept"), 1) << server.Log();
	ExpectKeptIntact(env, server, "slow", 5000);
}

TEST(DeliveryFaults, SilentServerIsGivenUpAtTheStallTimeout)
{
	MailTestEnv env;
	FaultyServer server(env, "stall");
	env.UseSmtpServer(server.port);
	ASSERT_EQ(SendOne(env, "stalled", 5000, false), B_OK);
	std::vector<OutboxEntry> entries = Outbox().Entries();
	ASSERT_EQ(entries.size(), 1u);

	MailSettings settings;
	std::string error;
	ASSERT_EQ(settings.Load(&error), B_OK) << error;
	SmtpTransport transport(settings);
	transport.SetStallTimeout(2);
	bool permanent = true;
	auto start = std::chrono::steady_clock::now();
	status_t status = transport.Deliver(entries[0], Outbox().MessagePath(entries[0].fId), &error,
		&permanent);
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	EXPECT_NE(status, B_OK);
	EXPECT_FALSE(permanent) << "a silent server may answer another time";
	EXPECT_NE(error.find("127.0.0.1"), std::string::npos) << error;
	EXPECT_LT(seconds, 15) << error;
	EXPECT_EQ(server.Count("data"), 1) << server.Log();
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
		return listing.find("failed") != std::string::npos && MailDaemon::RunningPid() == 0;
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
	env.UseSmtpServer(server.port);
	ASSERT_EQ(SendOne(env, "killed", 100000, true), B_OK);
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return server.Count("data") == 1; })) << server.Log();
	pid_t daemon = MailDaemon::RunningPid();
	ASSERT_GT(daemon, 0);
	ASSERT_EQ(kill(daemon, SIGKILL), 0);
	ASSERT_TRUE(DaemonEnded());
	EXPECT_EQ(env.OutboxMails().size(), 1u) << "the mail is lost";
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
		GTEST_SKIP() << small.Reason();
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

} // namespace
