#include <AddressParser.h>

#include <gtest/gtest.h>

namespace {

// An address where only a name may stand, before the address in angle brackets: refused, and
// (under LeakSanitizer) without GMime losing the memory of its refused parse.
TEST(AddressParserInput, AnAddressInPlaceOfANameIsRefused)
{
	const char* refused[] = {
		"a@example.org <b@example.org>",
		"a.b@example.org <c@example.org>",
		"a@example.org<b@example.org>",
		"a@example.org (note) <b@example.org>",
		"\"q\"@example.org <b@example.org>",
		"x, a@example.org <b@example.org>",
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

} // namespace
