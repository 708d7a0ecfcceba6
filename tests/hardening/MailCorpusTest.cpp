#include "FuzzInputs.h"
#include "MailFuzzCase.h"
#include "MailReadBack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <strings.h>

namespace {

// The mails of the composition fuzzer's seeds and kept crashes, read back by Python's mail
// parser: the same subject, recipients and file names, no defect and no field but those the
// mail service writes; or a refusal with a reason.
TEST(MailCorpus, EveryQueuedMailReadsBackToItsValues)
{
	MailTestEnv env;
	env.UseSmtpServer(MailTestEnv::ClosedPort());
	std::filesystem::create_directories(env.Path("files"));
	std::vector<std::filesystem::path> grown;
	// scripts/fuzz adds the corpus that the fuzzer has grown.
	if (const char* folder = getenv("TESSOLT_GROWN_MAIL_CORPUS"))
		grown.push_back(folder);
	int sent = 0;
	for (const std::filesystem::path& input : FuzzInputs("mail-compose", grown)) {
		SCOPED_TRACE(input.string());
		std::string bytes = FuzzInputBytes(input);
		MailFuzzCase test(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), env.Path("files"));
		if (test.Send() != B_OK) {
			EXPECT_FALSE(test.error.empty());
			continue;
		}
		sent++;
		ASSERT_FALSE(test.mailPath.empty());
		MailReadBack mail = MailReadBack::Read(env, test.mailPath);
		EXPECT_EQ(mail.defects, 0);
		EXPECT_EQ(mail.subject, test.subject);
		EXPECT_EQ(mail.files, test.shown);
		EXPECT_EQ(mail.names, test.shown);
		EXPECT_EQ(mail.to, test.entry.fRecipients);
		for (const std::string& name : mail.headers) {
			static const char* kWritten[] = {"From", "To", "Subject", "Date", "Message-ID",
				"MIME-Version", "Content-Type", "Content-Transfer-Encoding"};
			EXPECT_TRUE(std::any_of(std::begin(kWritten), std::end(kWritten), [&](const char* written) {
				return strcasecmp(written, name.c_str()) == 0;
			})) << name;
		}
	}
	EXPECT_GT(sent, 0);
}

} // namespace
