/*
 * Tests how the submission server for a mail address is found: from a provider table, then the
 * domain's service records, then its mail hosts, then guessed names. The first two tests need no
 * network. The others enter a private network, most with records in a DNS server of their own and
 * listeners on loopback addresses, and ask one source or the whole search. ExpectServer compares
 * the result, whose source field tells which step gave the answer. Listening sockets are enough as
 * mail servers, since nothing here speaks SMTP.
 */
#include "DnsServer.h"
#include "MailTestEnv.h"
#include "Skip.h"

#include <PrivateNetwork.h>
#include <ServerDiscovery.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

struct Expected {
	const char* host;
	uint16 port;
	const char* security;
	SubmissionServer::Source source;
};

// Uses EXPECT throughout so that one run shows each field that differs; the note is left to the
// caller.
void ExpectServer(const SubmissionServer& server, const Expected& expected)
{
	EXPECT_EQ(server.source, expected.source);
	EXPECT_EQ(server.host, expected.host);
	EXPECT_EQ(server.port, expected.port);
	EXPECT_EQ(server.security, expected.security);
}

// A socket that takes connections (into its backlog) on address:port; -1 when it cannot.
int Listen(const char* address, uint16 port)
{
	// The kernel completes connections into the backlog without an accept, which is enough for a
	// probe that only connects.
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_in where = {};
	where.sin_family = AF_INET;
	where.sin_port = htons(port);
	inet_pton(AF_INET, address, &where.sin_addr);
	int on = 1;
	// Lets a later test bind the same address while old connections of it still linger.
	setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
	if (bind(fd, (struct sockaddr*)&where, sizeof(where)) != 0 || listen(fd, 8) != 0) {
		close(fd);
		return -1;
	}
	return fd;
}

} // namespace

TEST(ServerDiscoveryTest, AddressesGiveTheirDomain)
{
	const std::pair<const char*, const char*> cases[] = {
		{"jane@Example.ORG", "example.org"},
		{"Jane Doe <jane@example.org>", "example.org"},
		{"jane@example.org.", "example.org"},
		{"jane@sub.example.co.uk", "sub.example.co.uk"},
		{"a@b@example.org", "example.org"},
		{"jane", ""},
		{"jane@", ""},
		{"jane@localhost", ""},
		{"jane@exa mple.org", ""},
		{"jane@.org", ""},
	};
	for (const auto& [address, domain] : cases)
		EXPECT_EQ(ServerDiscovery::DomainOf(address), domain) << address;
}

TEST(ServerDiscoveryTest, LargeProvidersComeFromTheTable)
{
	const std::pair<const char*, Expected> cases[] = {
		{"jane@gmail.com", {"smtp.gmail.com", 465, "tls", SubmissionServer::kProviderTable}},
		{"jane@GoogleMail.com", {"smtp.gmail.com", 465, "tls", SubmissionServer::kProviderTable}},
		{"jane@hotmail.com", {"smtp-mail.outlook.com", 587, "starttls", SubmissionServer::kProviderTable}},
		{"jane@live.com", {"smtp-mail.outlook.com", 587, "starttls", SubmissionServer::kProviderTable}},
		{"jane@yahoo.com", {"smtp.mail.yahoo.com", 465, "tls", SubmissionServer::kProviderTable}},
		{"jane@me.com", {"smtp.mail.me.com", 587, "starttls", SubmissionServer::kProviderTable}},
		{"jane@gmx.de", {"mail.gmx.net", 587, "starttls", SubmissionServer::kProviderTable}},
		{"jane@gmx.at", {"mail.gmx.net", 587, "starttls", SubmissionServer::kProviderTable}},
		{"jane@gmx.com", {"mail.gmx.com", 587, "starttls", SubmissionServer::kProviderTable}},
		{"jane@web.de", {"smtp.web.de", 587, "starttls", SubmissionServer::kProviderTable}},
		{"jane@mail.ru", {"smtp.mail.ru", 465, "tls", SubmissionServer::kProviderTable}},
		{"jane@yandex.ru", {"smtp.yandex.ru", 465, "tls", SubmissionServer::kProviderTable}},
		{"jane@fastmail.com", {"smtp.fastmail.com", 465, "tls", SubmissionServer::kProviderTable}},
		{"jane@proton.me", {"127.0.0.1", 1025, "starttls", SubmissionServer::kProviderTable}},
	};
	for (const auto& [address, expected] : cases) {
		SCOPED_TRACE(address);
		// Find goes no further than the table for these: no network is asked.
		ExpectServer(ServerDiscovery::Find(address), expected);
	}
	SubmissionServer server;
	// The table matches whole domains: a name that merely ends in gmail.com or begins with it is
	// not in it.
	for (const char* domain : {"gmx", "notgmail.com", "gmail.com.example.org", "example.org"})
		EXPECT_FALSE(ServerDiscovery::FromProviderTable(domain, &server)) << domain;
	ServerDiscovery::FromProviderTable("gmail.com", &server);
	EXPECT_NE(server.note, "");
}

// Everything below runs in a network of the test's own, with its DNS server on 127.0.0.1.
class PrivateDiscoveryTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		std::string why;
		// The listeners on ports below 1024 and the DNS server need this network, so without it
		// the test is skipped.
		if (!PrivateNetwork::Enter(&why))
			TESSOLT_SKIP() << why;
		entered = true;
	}

	void TearDown() override
	{
		// Runs after a skipped SetUp too, when the list is still empty.
		for (int fd : listeners)
			close(fd);
	}

	void ListenOn(const char* address, uint16 port)
	{
		int fd = Listen(address, port);
		ASSERT_GE(fd, 0) << address << ":" << port;
		listeners.push_back(fd);
	}

	// Members are destroyed in reverse order, so env outlives dns, which is started with env.root.
	MailTestEnv env;
	DnsServer dns;
	std::vector<int> listeners;
	bool entered = false;
};

TEST_F(PrivateDiscoveryTest, ServiceRecordsNameTheServer)
{
	struct Target {
		const char* name;
		const char* address;
		uint16 port;
	} targets[] = {
		{"mx.tls.test", "127.0.0.2", 465},
		{"submit.starttls.test", "127.0.0.3", 2587},
		{"plain.both.test", "127.0.0.4", 587},
		{"secure.both.test", "127.0.0.5", 465},
		{"third.order.test", "127.0.0.6", 465},
		{"second.order.test", "127.0.0.7", 465},
		{"first.order.test", "127.0.0.8", 1465},
		{"smtp.none.test", "127.0.0.9", 587},
		{"backup.down.test", "127.0.0.10", 465},
		{"mail.provider.test", "127.0.0.11", 465},
	};
	// Each target has a loopback address of its own, so several can listen on port 465 at once.
	for (const Target& target : targets) {
		dns.AddAddress(target.name, target.address);
		ListenOn(target.address, target.port);
	}
	// The numbers are priority, weight and port. _submissions stands for TLS from the first byte,
	// _submission for STARTTLS.
	dns.AddService("_submissions._tcp.tls.test", 0, 1, 465, "mx.tls.test.");
	dns.AddService("_submission._tcp.starttls.test", 0, 1, 2587, "submit.starttls.test.");
	// Both: implicit TLS is taken first.
	dns.AddService("_submission._tcp.both.test", 0, 1, 587, "plain.both.test.");
	// Its priority of 5 is worse than the 0 of the other record, so the service decides before the
	// priority does.
	dns.AddService("_submissions._tcp.both.test", 5, 1, 465, "secure.both.test.");
	// The lowest priority wins, then the highest weight.
	dns.AddService("_submissions._tcp.order.test", 20, 1, 465, "third.order.test.");
	dns.AddService("_submissions._tcp.order.test", 10, 1, 465, "second.order.test.");
	// Of the priorities 20, 10 and 10 the first drops out; between the two at 10, weight 50 beats
	// 1, which gives first.order.test on port 1465.
	dns.AddService("_submissions._tcp.order.test", 10, 50, 1465, "first.order.test.");
	// "." says there is no such service: the other record is used.
	dns.AddService("_submissions._tcp.none.test", 0, 0, 0, ".");
	dns.AddService("_submission._tcp.none.test", 0, 1, 587, "smtp.none.test.");
	// The first target does not exist, the second does not answer: the third is taken.
	dns.AddAddress("silent.down.test", "127.0.0.12");
	// The missing name has no address, and the silent one has an address but no listener. Both are
	// passed over, and the note has to name each with its reason.
	dns.AddService("_submissions._tcp.down.test", 0, 1, 465, "missing.down.test.");
	dns.AddService("_submissions._tcp.down.test", 1, 1, 465, "silent.down.test.");
	dns.AddService("_submissions._tcp.down.test", 2, 1, 465, "backup.down.test.");
	// A server of another domain is taken, and said.
	dns.AddService("_submissions._tcp.hosted.test", 0, 1, 465, "mail.provider.test.");
	// Only targets that do not exist: no server from the records.
	dns.AddService("_submissions._tcp.gone.test", 0, 1, 465, "missing.gone.test.");
	ASSERT_TRUE(dns.Start(env.root));

	struct Case {
		const char* domain;
		Expected expected;
		// Parts that the note must contain; an empty list demands an empty note.
		std::vector<const char*> notes;
	} cases[] = {
		{"tls.test", {"mx.tls.test", 465, "tls", SubmissionServer::kDnsRecord}, {}},
		{"starttls.test", {"submit.starttls.test", 2587, "starttls", SubmissionServer::kDnsRecord}, {}},
		{"both.test", {"secure.both.test", 465, "tls", SubmissionServer::kDnsRecord}, {}},
		{"order.test", {"first.order.test", 1465, "tls", SubmissionServer::kDnsRecord}, {}},
		{"none.test", {"smtp.none.test", 587, "starttls", SubmissionServer::kDnsRecord}, {}},
		{"down.test", {"backup.down.test", 465, "tls", SubmissionServer::kDnsRecord},
			{"missing.down.test that the domain's records name does not exist",
				"silent.down.test does not answer on port 465"}},
		{"hosted.test", {"mail.provider.test", 465, "tls", SubmissionServer::kDnsRecord},
			{"mail.provider.test is in another domain than hosted.test"}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.domain);
		SubmissionServer server;
		// Asks this source alone, so that a mail host or a guess cannot cover for a missing
		// record.
		EXPECT_TRUE(ServerDiscovery::FromDnsRecords(c.domain, &server));
		ExpectServer(server, c.expected);
		for (const char* note : c.notes)
			EXPECT_NE(server.note.find(note), std::string::npos) << server.note;
		if (c.notes.empty()) {
			EXPECT_EQ(server.note, "");
		}
	}
	for (const char* domain : {"unknown.test", "gone.test"}) {
		SubmissionServer server;
		// Records whose targets do not exist count like no records: both end in kNotFound, not
		// kNoAnswer.
		EXPECT_FALSE(ServerDiscovery::FromDnsRecords(domain, &server)) << domain;
		EXPECT_EQ(server.source, SubmissionServer::kNotFound) << domain;
	}
}

TEST_F(PrivateDiscoveryTest, MailHostsOfLargeProvidersNameTheirServers)
{
	// A company at Google: the best preference decides, not the order of the records.
	dns.AddMailHost("company.test", 20, "alt1.aspmx.l.google.com.");
	dns.AddMailHost("company.test", 10, "ASPMX.L.Google.com.");
	dns.AddMailHost("office.test", 0, "office-test.mail.protection.outlook.com.");
	dns.AddMailHost("own.test", 10, "mx.own.test.");
	// Only the look of the name counts: google.com itself is no host of it.
	dns.AddMailHost("lookalike.test", 10, "mx.notgoogle.com.");
	ASSERT_TRUE(dns.Start(env.root));

	const std::pair<const char*, Expected> cases[] = {
		{"company.test", {"smtp.gmail.com", 465, "tls", SubmissionServer::kMailHost}},
		{"office.test", {"smtp.office365.com", 587, "starttls", SubmissionServer::kMailHost}},
	};
	for (const auto& [domain, expected] : cases) {
		SCOPED_TRACE(domain);
		SubmissionServer server;
		// No listener is open here and the DNS server does not know smtp.gmail.com, so the answer
		// comes from the mail host's name without a connection.
		EXPECT_TRUE(ServerDiscovery::FromMailHosts(domain, &server));
		ExpectServer(server, expected);
	}
	for (const char* domain : {"own.test", "lookalike.test", "unknown.test"}) {
		SubmissionServer server;
		EXPECT_FALSE(ServerDiscovery::FromMailHosts(domain, &server)) << domain;
	}
}

TEST_F(PrivateDiscoveryTest, GuessesTakeTheFirstNameAndPortThatAnswers)
{
	// smtp.one.test answers on 587 only; mail.one.test on 465, which comes later in the order.
	dns.AddAddress("smtp.one.test", "127.0.1.1");
	dns.AddAddress("mail.one.test", "127.0.1.2");
	// No smtp.two.test at all; mail.two.test on both ports.
	dns.AddAddress("mail.two.test", "127.0.2.2");
	// Names that exist but where nothing listens.
	dns.AddAddress("smtp.silent.test", "127.0.3.1");
	dns.AddAddress("mail.silent.test", "127.0.3.2");
	ASSERT_TRUE(dns.Start(env.root));
	// For one.test, smtp on 465 is refused, and smtp on 587 answers and is taken before mail on
	// 465 is reached. For two.test, smtp does not exist, and mail is taken on 465, which goes
	// before 587.
	ListenOn("127.0.1.1", 587);
	ListenOn("127.0.1.2", 465);
	ListenOn("127.0.2.2", 465);
	ListenOn("127.0.2.2", 587);

	const std::pair<const char*, Expected> cases[] = {
		{"one.test", {"smtp.one.test", 587, "starttls", SubmissionServer::kGuess}},
		{"two.test", {"mail.two.test", 465, "tls", SubmissionServer::kGuess}},
	};
	for (const auto& [domain, expected] : cases) {
		SCOPED_TRACE(domain);
		SubmissionServer server;
		EXPECT_TRUE(ServerDiscovery::FromGuesses(domain, &server));
		ExpectServer(server, expected);
	}
	for (const char* domain : {"silent.test", "unknown.test"}) {
		SubmissionServer server;
		EXPECT_FALSE(ServerDiscovery::FromGuesses(domain, &server)) << domain;
	}
}

TEST_F(PrivateDiscoveryTest, FindTriesTableThenRecordsThenMailHostsThenGuesses)
{
	// both.test has a record, a mail host and a name that could be guessed; hosted.test has the
	// last two and guess.test only the last. Each answer thus shows which source goes first.
	dns.AddService("_submission._tcp.both.test", 0, 1, 2525, "listed.both.test.");
	dns.AddAddress("listed.both.test", "127.0.1.2");
	dns.AddAddress("smtp.both.test", "127.0.1.1");
	dns.AddAddress("smtp.guess.test", "127.0.1.1");
	// Records first, then mail hosts, then guesses.
	dns.AddMailHost("both.test", 10, "aspmx.l.google.com.");
	dns.AddMailHost("hosted.test", 10, "aspmx.l.google.com.");
	dns.AddAddress("smtp.hosted.test", "127.0.1.1");
	ASSERT_TRUE(dns.Start(env.root));
	// Makes the guess for both.test and hosted.test a working one too, so it loses by order and
	// not for want of an answer.
	ListenOn("127.0.1.1", 465);
	ListenOn("127.0.1.2", 2525);

	const std::pair<const char*, Expected> cases[] = {
		{"jane@gmail.com", {"smtp.gmail.com", 465, "tls", SubmissionServer::kProviderTable}},
		{"jane@both.test", {"listed.both.test", 2525, "starttls", SubmissionServer::kDnsRecord}},
		{"jane@hosted.test", {"smtp.gmail.com", 465, "tls", SubmissionServer::kMailHost}},
		{"Jane <jane@GUESS.test>", {"smtp.guess.test", 465, "tls", SubmissionServer::kGuess}},
		{"jane@unknown.test", {"", 0, "", SubmissionServer::kNotFound}},
		{"not an address", {"", 0, "", SubmissionServer::kNotFound}},
	};
	for (const auto& [address, expected] : cases) {
		SCOPED_TRACE(address);
		ExpectServer(ServerDiscovery::Find(address), expected);
	}
}

TEST_F(PrivateDiscoveryTest, NameServersThatDoNotAnswerAreToldFromNoServer)
{
	// A name server that takes the questions and never answers.
	int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	struct sockaddr_in where = {};
	where.sin_family = AF_INET;
	where.sin_port = htons(53);
	inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
	// The dns member is not started in this test, so port 53 is free for this socket. Bound but
	// never read, it swallows the questions.
	ASSERT_EQ(bind(silent, (struct sockaddr*)&where, sizeof(where)), 0);

	SubmissionServer server;
	EXPECT_FALSE(ServerDiscovery::FromDnsRecords("corp.test", &server));
	// kNoAnswer means that the question stayed open; kNotFound would claim that the domain names
	// no server.
	EXPECT_EQ(server.source, SubmissionServer::kNoAnswer);
	// Nothing after the records is tried: each would wait for the name servers again.
	ExpectServer(ServerDiscovery::Find("jane@corp.test"), {"", 0, "", SubmissionServer::kNoAnswer});
	// Closed only after both lookups, since the system reports a closed port back at once, and
	// that is not silence.
	close(silent);
}
