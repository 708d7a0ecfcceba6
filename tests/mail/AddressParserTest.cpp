/*
 * Feeds recipient texts to AddressParser and compares the plain addresses it extracts. Parsing is
 * all or nothing: a single bad entry refuses the whole text, with an error message and an empty
 * list. Text without an entry is no error and gives an empty list.
 */
#include <gtest/gtest.h>

#include <AddressParser.h>

namespace {

TEST(AddressParserTest, ReadsEveryAddressOrRefuses)
{
	// Accepted forms include quoted names, comments, groups, and commas or semicolons as
	// separators, where a separator inside quotes doesn't split. Empty entries are skipped. A
	// non-ASCII domain comes out in its ASCII form while the part before the @ stays as typed.
	struct Case {
		const char* text;
		std::vector<std::string> envelope; // empty: refused
	} cases[] = {
		{"a@example.org", {"a@example.org"}},
		{"  a@example.org  ", {"a@example.org"}},
		{"a@example.org,b@example.org", {"a@example.org", "b@example.org"}},
		{"\"Doe, John\" <john@example.org>, x@example.org", {"john@example.org", "x@example.org"}},
		{"John (the boss, really) <john@example.org>", {"john@example.org"}},
		{"Team: a@example.org, b@example.org;", {"a@example.org", "b@example.org"}},
		{"a@example.org,, b@example.org", {"a@example.org", "b@example.org"}},
		{"ünï@exämple.de", {"ünï@xn--exmple-cua.de"}},
		{"local", {"local"}},
		{"-oQ/tmp/x@example.org", {"-oQ/tmp/x@example.org"}},
		{"a@example.org, bad<<", {}},
		{"a@example.org; b@example.org", {"a@example.org", "b@example.org"}},
		{"a@example.org;b@example.org;", {"a@example.org", "b@example.org"}},
		{"Team: a@example.org, b@example.org;, c@example.org", {"a@example.org", "b@example.org",
			"c@example.org"}},
		{"\"Doe; John\" <john@example.org>; x@example.org", {"john@example.org", "x@example.org"}},
		{"a@example.org; foo bar", {}},
		{"a@example.org b@example.org", {}},
		{"foo bar", {}},
		{"a@@example.org", {}},
		{"\"open <a@example.org>", {}},
		{"<a@example.org", {}},
		{"a@example.org>", {}},
		{"x <a@example.org> trailing", {}},
		{"Team: a@example.org", {}},
		{"<>", {}},
		{"@example.org", {}},
	};
	for (const Case& test : cases) {
		std::vector<std::string> envelope;
		std::string error;
		status_t status = AddressParser::Parse(test.text, NULL, &envelope, &error);
		// An empty expected list means refusal here, so texts that are valid but hold no address
		// have a test of their own.
		if (test.envelope.empty()) {
			EXPECT_NE(status, B_OK) << test.text;
			EXPECT_FALSE(error.empty()) << test.text;
			EXPECT_TRUE(envelope.empty()) << test.text;
		} else {
			EXPECT_EQ(status, B_OK) << test.text << ": " << error;
			EXPECT_EQ(envelope, test.envelope) << test.text;
		}
	}
}

TEST(AddressParserTest, EmptyTextHasNoAddresses)
{
	std::vector<std::string> envelope;
	std::string error;
	EXPECT_EQ(AddressParser::Parse("", NULL, &envelope, &error), B_OK);
	// Separators and blanks alone count as no entries.
	EXPECT_EQ(AddressParser::Parse(" , ", NULL, &envelope, &error), B_OK);
	EXPECT_TRUE(envelope.empty());
}

} // namespace
