#include "MailFuzzCase.h"
#include "MailReadBack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <strings.h>

namespace {

// The mails of the composition fuzzer's seeds and kept crashes, read back by Python's mail
// parser: the same subject, recipients and file names, no defect and no field but those the
// mail service writes; or a refusal with a reason.
TEST(MailCorpus, EveryQueuedMailReadsBackToItsValues)
{
	MailTestEnv env;
	env.UseSmtpServer(MailTestEnv::FreePort());
	std::filesystem::create_directories(env.Path("files"));
	std::vector<std::filesystem::path> folders;
	for (const char* kind : {"corpus", "regressions"})
		folders.push_back(std::filesystem::path(TESSOLT_SOURCE_DIR) / "fuzz" / kind / "mail-compose");
	// scripts/fuzz adds the corpus that the fuzzer has grown.
	if (const char* grown = getenv("TESSOLT_GROWN_MAIL_CORPUS"))
		folders.push_back(grown);
	std::vector<std::filesystem::path> inputs;
	for (const std::filesystem::path& folder : folders) {
		if (!std::filesystem::is_directory(folder))
			continue;
		for (const auto& file : std::filesystem::directory_iterator(folder)) {
			if (file.is_regular_file() && file.path().filename().string()[0] != '.')
				inputs.push_back(file.path());
		}
	}
	std::sort(inputs.begin(), inputs.end());
	int sent = 0;
	for (const std::filesystem::path& input : inputs) {
		SCOPED_TRACE(input.string());
		std::ifstream in(input, std::ios::binary);
		std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
