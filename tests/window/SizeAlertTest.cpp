// Send against a real submission server with a size limit: a mail it could never take is
// refused at the window, before anything is queued or uploaded.

#include "PostfixServer.h"
#include "SendFixture.h"
#include "Skip.h"

#include <random>

namespace {

TEST_F(SendFixture, AMailOverTheServersLimitIsRefusedAtTheWindow)
{
	PostfixServer::Options options;
	options.sizeLimit = 1000000;
	options.users = {{"jane@example.test", "secret"}};
	options.logSession = true;
	PostfixServer server(options);
	if (!server.Running())
		TESSOLT_SKIP() << server.SkipReason();
	env.WriteSettings("address = jane@example.test\nserver = 127.0.0.1\nport = "
		+ std::to_string(server.SubmissionPort()) + "\ncafile = " + server.CaFile()
		+ "\nlogin = jane@example.test\npassword = secret\n");
	// Bytes zip cannot make smaller: 900 kB, 1.2 MB in base64.
	std::mt19937 generator(7);
	std::string bytes(900000, '\0');
	for (char& c : bytes)
		c = (char)(generator() & 0xff);
	std::string large = env.MakeFile("large.bin", bytes);

	Open();
	for (bool zipped : {false, true}) {
		SCOPED_TRACE(zipped ? "zipped" : "as it is");
		size_t before = Alerts().size();
		Fill("box@example.test", "Too large", zipped, {large});
		EXPECT_FALSE(Send());
		ASSERT_EQ(Alerts().size(), before + 1);
		std::string alert = Alerts().back();
		EXPECT_EQ(alert.rfind("The message was not sent: ", 0), 0u) << alert;
		EXPECT_NE(alert.find("1.2 MB"), std::string::npos) << alert;
		EXPECT_NE(alert.find("at most 1.0 MB"), std::string::npos) << alert;
		EXPECT_EQ(Rows(), std::vector<std::string>{"large.bin"});
		EXPECT_TRUE(env.OutboxFiles().empty());
		EXPECT_EQ(server.Log().find("MAIL FROM"), std::string::npos) << "a mail went up";
		RunOnWindow(window, [&] {
			CFilelistView* list = TessoltWindowTestAccess::FileList(window);
			while (list->CountItems() > 0)
				delete list->RemoveItem(list->CountItems() - 1);
		});
	}

	// One that fits goes, with its size on MAIL FROM.
	Fill("box@example.test", "Fits", false, {env.MakeFile("small.txt", "small")});
	EXPECT_TRUE(Send());
	window = nullptr;
	ASSERT_TRUE(server.WaitForMailWith("Subject: Fits")) << server.Log();
	EXPECT_NE(server.Log().find("MAIL FROM:<jane@example.test> SIZE="), std::string::npos);
}

} // namespace
