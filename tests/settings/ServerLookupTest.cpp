// The settings window looking the server up on the network: in a network of the test's own
// with its DNS server, entered before any window starts a thread.

#include "../mail/DnsServer.h"
#include "../mail/MailTestEnv.h"
#include "HeadlessTest.h"
#include "MailSettingsWindowTestAccess.h"
#include "PrivateNetwork.h"
#include "Skip.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

typedef MailSettingsWindowTestAccess Access;

std::string FieldText(CMailSettingsWindow* window, const char* field)
{
	std::string value;
	RunOnWindow(window, [&] { value = Access::Field(window, field)->Text(); });
	return value;
}

std::string ReportText(CMailSettingsWindow* window)
{
	std::string lines;
	RunOnWindow(window, [&] {
		for (const CReportView::Line& line : Access::Report(window)->Lines())
			lines += line.text + "\n";
	});
	return lines;
}

// Types address over the one shown and leaves the field, which looks the server up.
void EnterAddress(CMailSettingsWindow* window, int32 id, const char* address)
{
	RunOnWindow(window, [&] {
		Access::Field(window, "address")->MakeFocus(true);
		Access::Field(window, "address")->SelectAll();
	});
	const char tab[] = {B_TAB, 0};
	ASSERT_EQ(Display()->TypeText(id, address), B_OK);
	ASSERT_EQ(Display()->PressKey(id, tab), B_OK);
}

TEST(ServerLookup, TheWindowLooksTheAddressUpInTheDomainsRecords)
{
	std::string why;
	if (!PrivateNetwork::Enter(&why))
		TESSOLT_SKIP() << why;
	MailTestEnv env;
	DnsServer dns;
	dns.AddService("_submissions._tcp.corp.test", 0, 1, 465, "submit.corp.test.");
	dns.AddAddress("submit.corp.test", "127.0.0.2");
	// The first target does not exist; the next is another domain's.
	dns.AddService("_submissions._tcp.hosted.test", 0, 1, 465, "missing.hosted.test.");
	dns.AddService("_submissions._tcp.hosted.test", 1, 1, 465, "mail.provider.test.");
	dns.AddAddress("mail.provider.test", "127.0.0.2");
	ASSERT_TRUE(dns.Start(env.root));
	// The server the record names takes connections: only one that answers is taken.
	int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_in where = {};
	where.sin_family = AF_INET;
	where.sin_port = htons(465);
	inet_pton(AF_INET, "127.0.0.2", &where.sin_addr);
	ASSERT_EQ(bind(server, (struct sockaddr*)&where, sizeof(where)), 0);
	ASSERT_EQ(listen(server, 8), 0);

	CMailSettingsWindow* window = new CMailSettingsWindow();
	int32 id = ShowAndWait(window);
	ASSERT_GE(id, 0);
	struct Case {
		const char* address;
		const char* server;
		const char* port;
		const char* report;
	} cases[] = {
		{"jane@corp.test", "submit.corp.test", "465",
			"The domain corp.test names submit.corp.test, port 465 as its server for sending mail.\n"},
		{"jane@hosted.test", "mail.provider.test", "465",
			"The domain hosted.test names mail.provider.test, port 465 as its server for sending "
			"mail.\nThe server missing.hosted.test that the domain's records name does not exist. "
			"The server mail.provider.test is in another domain than hosted.test.\n"},
		// What was found for the last address goes.
		{"jane@nowhere.test", "", "",
			"No mail server was found for nowhere.test. Enter the server for sending mail (SMTP) "
			"that your provider names.\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.address);
		EnterAddress(window, id, c.address);
		EXPECT_TRUE(MailTestEnv::WaitFor([&] { return ReportText(window) == c.report; }))
			<< ReportText(window);
		EXPECT_EQ(FieldText(window, "server"), c.server);
		EXPECT_EQ(FieldText(window, "port"), c.port);
		RunOnWindow(window, [&] { EXPECT_EQ(Access::SecurityValue(window), "tls"); });
		if (c.address == cases[0].address)
			SaveFrame(window, "mail-settings-from-records");
	}
	QuitWindow(window);
	close(server);
}

TEST(ServerLookup, NameServersThatDoNotAnswerAreSaidSo)
{
	std::string why;
	if (!PrivateNetwork::Enter(&why))
		TESSOLT_SKIP() << why;
	MailTestEnv env;
	// The network's name server takes the questions and never answers.
	int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	struct sockaddr_in where = {};
	where.sin_family = AF_INET;
	where.sin_port = htons(53);
	inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
	ASSERT_EQ(bind(silent, (struct sockaddr*)&where, sizeof(where)), 0);

	CMailSettingsWindow* window = new CMailSettingsWindow();
	int32 id = ShowAndWait(window);
	ASSERT_GE(id, 0);
	EnterAddress(window, id, "jane@corp.test");
	const std::string said = "The name servers did not answer, so no mail server could be looked "
		"up for corp.test. Enter the server for sending mail (SMTP) that your provider names.\n";
	EXPECT_TRUE(MailTestEnv::WaitFor([&] { return ReportText(window) == said; }))
		<< ReportText(window);
	EXPECT_EQ(FieldText(window, "server"), "");
	QuitWindow(window);
	close(silent);
}

} // namespace
