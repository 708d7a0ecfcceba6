#include <AddressParser.h>

#include <gtest/gtest.h>

namespace {

// Mailboxes that GMime's strict parser refuses (and loses memory on, which LeakSanitizer must
// not count against this program) are refused with the item named.
TEST(AddressParserInput, MailboxesGMimeRefusesAreRefused)
{
	const char* refused[] = {
		"a@example.org <b@example.org>",
		"a.b@example.org <c@example.org>",
		"a@example.org<b@example.org>",
		"a@example.org (note) <b@example.org>",
		"\"q\"@example.org <b@example.org>",
		"x, a@example.org <b@example.org>",
		"T \"b,l>, \"b",
	};
	for (const char* text : refused) {
		std::vector<std::string> envelope;
		std::string error;
		EXPECT_NE(AddressParser::Parse(text, NULL, &envelope, &error), B_OK) << text;
		EXPECT_NE(error.find("is not an e-mail address"), std::string::npos) << text << ": " << error;
		EXPECT_TRUE(envelope.empty()) << text;
	}

	struct Case {
		const char* text;
		const char* envelope;
	} accepted[] = {
		{"\"a@example.org\" <b@example.org>", "b@example.org"},
		{"Name (a@example.org) <b@example.org>", "b@example.org"},
		{"Name <b@example.org>", "b@example.org"},
	};
	for (const Case& test : accepted) {
		std::vector<std::string> envelope;
		std::string error;
		EXPECT_EQ(AddressParser::Parse(test.text, NULL, &envelope, &error), B_OK)
			<< test.text << ": " << error;
		EXPECT_EQ(envelope, std::vector<std::string>{test.envelope}) << test.text;
	}
}

// An address past 254 bytes cannot be sent (RFC 5321) nor written on one header line.
TEST(AddressParserInput, AddressesPast254BytesAreRefused)
{
	std::string domain = "@" + std::string(63, 'd') + ".example.org";
	std::string longest = std::string(254 - domain.size(), 'a') + domain;
	std::vector<std::string> envelope;
	std::string error;
	EXPECT_EQ(AddressParser::Parse(longest, NULL, &envelope, &error), B_OK) << error;
	EXPECT_EQ(envelope, std::vector<std::string>{longest});
	envelope.clear();
	EXPECT_NE(AddressParser::Parse("a" + longest, NULL, &envelope, &error), B_OK);
	EXPECT_NE(error.find("is not an e-mail address"), std::string::npos) << error;
	EXPECT_TRUE(envelope.empty());
	EXPECT_FALSE(AddressParser::IsValidAddress(std::string(64 * 1024, 'a') + "@example.org"));
}

} // namespace
