/*
 * Checks how PeopleFolder turns raw text into file names, addresses and groups; an empty result
 * means that nothing usable was left.
 */
#include <PeopleFolder.h>

#include <gtest/gtest.h>

TEST(PeopleFolder, SafeFileNameTable)
{
	std::string longAscii(300, 'a');
	std::string longUtf8;
	for (int i = 0; i < 100; i++)
		longUtf8 += "ü"; // two bytes each
	longUtf8 = "x" + longUtf8; // 201 bytes, odd so a cut at 255 falls inside a sequence
	longUtf8 += longUtf8;
	struct Case {
		std::string in;
		std::string out;
	} cases[] = {
		{"Ann Example", "Ann Example"},
		{"  padded\t ", "padded"},
		{"AC/DC", "AC-DC"},
		{std::string("nul\0here", 8), "nulhere"},
		{"line\nbreak", "line break"},
		{".", ""},
		{"..", ""},
		{" .. ", ""},
		{"...", "..."},
		{"", ""},
		{"   ", ""},
		{longAscii, std::string(255, 'a')},
	};
	for (const Case& c : cases)
		EXPECT_EQ(PeopleFolder::SafeFileName(c.in), c.out) << c.in;

	// In the 402 byte input the second "x" is at offset 201, so a two-byte "ü" starts at 254. It
	// would cross the 255 byte limit and is dropped whole.
	std::string cut = PeopleFolder::SafeFileName(longUtf8);
	EXPECT_LE(cut.size(), 255u);
	EXPECT_EQ(cut.size(), 254u);
	EXPECT_EQ(cut, longUtf8.substr(0, 254));
}

TEST(PeopleFolder, CleanAddressRefusesControlCharacters)
{
	EXPECT_EQ(PeopleFolder::CleanAddress(" a@b.example "), "a@b.example");
	EXPECT_EQ(PeopleFolder::CleanAddress("a@b.example\r\nBcc: c@d.example"), "");
	EXPECT_EQ(PeopleFolder::CleanAddress(""), "");
	// Unlike an address, a group with a line break is kept, with a space in its place.
	EXPECT_EQ(PeopleFolder::CleanGroup(" Work\nStuff "), "Work Stuff");
}
