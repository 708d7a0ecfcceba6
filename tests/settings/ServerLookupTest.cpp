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

TEST(ServerLookup, TheWindowLooksTheAddressUpInTheDomainsRecords)
{
	std::string why;
	if (!PrivateNetwork::Enter(&why))
		TESSOLT_SKIP() << why;
	MailTestEnv env;
	DnsServer dns;
	dns.AddService("_submissions._tcp.corp.test", 0, 1, 465, "submit.corp.test.");
	dns.AddAddress("submit.corp.test", "127.0.0.2");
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
	auto text = [&](const char* field) {
		std::string value;
		RunOnWindow(window, [&] { value = Access::Field(window, field)->Text(); });
		return value;
	};
	auto report = [&] {
		std::string lines;
		RunOnWindow(window, [&] {
			for (const CReportView::Line& line : Access::Report(window)->Lines())
				lines += line.text + "\n";
		});
		return lines;
	};
	const char tab[] = {B_TAB, 0};
	struct Case {
		const char* address;
		const char* server;
		const char* port;
		const char* report;
	} cases[] = {
		{"jane@corp.test", "submit.corp.test", "465",
			"The domain corp.test names submit.corp.test, port 465 as its server for sending mail.\n"},
		// What was found for the last address goes.
		{"jane@nowhere.test", "", "",
			"No mail server was found for nowhere.test. Enter the server for sending mail (SMTP) "
			"that your provider names.\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.address);
		RunOnWindow(window, [&] {
			Access::Field(window, "address")->MakeFocus(true);
			Access::Field(window, "address")->SelectAll();
		});
		ASSERT_EQ(Display()->TypeText(id, c.address), B_OK);
		ASSERT_EQ(Display()->PressKey(id, tab), B_OK);
		EXPECT_TRUE(MailTestEnv::WaitFor([&] { return report() == c.report; })) << report();
		EXPECT_EQ(text("server"), c.server);
		EXPECT_EQ(text("port"), c.port);
		RunOnWindow(window, [&] { EXPECT_EQ(Access::SecurityValue(window), "tls"); });
		if (c.address == cases[0].address)
			SaveFrame(window, "mail-settings-from-records");
	}
	QuitWindow(window);
	close(server);
}

} // namespace
