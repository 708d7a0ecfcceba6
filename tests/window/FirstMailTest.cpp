// A first mail as a new desktop user sends it: from the alert that no mail can be sent, through
// the mail settings window, to a mail delivered by a server whose certificate a private
// authority signed, with nothing typed into a terminal.

#include "PostfixServer.h"
#include "SendFixture.h"
#include "Skip.h"

namespace {

TEST_F(SendFixture, AFirstMailGoesFromTheNoTransportAlertToAServerOfAPrivateAuthority)
{
	PostfixServer::Options options;
	options.users = {{"jane@example.test", "s3cret word"}};
	PostfixServer server(options);
	if (!server.Running())
		TESSOLT_SKIP() << server.SkipReason();
	// Set up mail… on the alert.
	BAlert::SetObserver([&](BAlert* alert) {
		BMessage key(B_KEY_DOWN);
		key.AddString("bytes", "\n");
		BMessenger(alert).SendMessage(&key);
	});
	Open();
	Fill("box@example.test", "First mail", true, {env.MakeFile("report.txt", "the report\n")});
	EXPECT_FALSE(Send());
	int32 id = Display()->WaitForSurface("Mail settings", kWait);
	ASSERT_GE(id, 0);
	ASSERT_EQ(Display()->WaitForFrame(id, 0, kWait), B_OK);
	// Typed as the user would: the address has the focus, Tab goes to the next field.
	const char tab[] = {B_TAB, 0};
	auto next = [&] { ASSERT_EQ(Display()->PressKey(id, tab), B_OK); };
	ASSERT_EQ(Display()->TypeText(id, "jane@example.test"), B_OK);
	next();
	ASSERT_EQ(Display()->TypeText(id, "s3cret word"), B_OK);
	next();
	ASSERT_EQ(Display()->TypeText(id, "127.0.0.1"), B_OK);
	next();
	ASSERT_EQ(Display()->TypeText(id, std::to_string(server.SubmissionPort()).c_str()), B_OK);
	// Security stays STARTTLS; the login follows the address; then the authority's file.
	next();
	next();
	next();
	ASSERT_EQ(Display()->TypeText(id, server.CaFile().c_str()), B_OK);

	// Enter saves and closes; the composing window kept its files and sends them now.
	ASSERT_EQ(Display()->KeyDown(id, "\n"), B_OK);
	ASSERT_EQ(Display()->WaitForRemoval(id, kWait), B_OK);
	EXPECT_EQ(Rows(), std::vector<std::string>{"report.txt"});
	EXPECT_TRUE(Send());
	window = nullptr;
	EXPECT_TRUE(server.WaitForMailWith("Subject: First mail")) << env.Maild("list").output;
}

} // namespace
