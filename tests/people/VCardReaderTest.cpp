/*
 * Feeds vCard text straight to VCardReader and compares the cards or the error it gives, with no
 * files involved. One table holds text that must be read, the other text that must be refused with
 * a message that helps to find the fault. Each row gets its own reader, card list and error
 * string, so nothing carries over.
 */
#include <VCardReader.h>

#include <gtest/gtest.h>

TEST(VCardReader, CardsTable)
{
	// Only the first non-empty EMAIL and the first category count. An escaped comma does not end a
	// category, so "A\\,B,C" gives "A,B". In a folded line only the first blank after the break
	// goes, which is why "Very Long" is followed by two spaces. One row ends without a final line
	// break, and one starts with a byte order mark.
	struct Case {
		const char* title;
		std::string text;
		std::vector<std::vector<std::string>> cards; // name, email, group
	} cases[] = {
		{"3.0 with CRLF", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Example\r\nN:Example;Ann;;;\r\n"
			"EMAIL;TYPE=INTERNET:ann@example.org\r\nCATEGORIES:Friends,Work\r\nEND:VCARD\r\n",
			{{"Ann Example", "ann@example.org", "Friends"}}},
		{"4.0 with LF and groups", "BEGIN:VCARD\nVERSION:4.0\nFN:Bob\nitem1.EMAIL;PREF=1:bob@example.org\n"
			"item2.EMAIL:other@example.org\nEND:VCARD\n",
			{{"Bob", "bob@example.org", ""}}},
		{"folded lines", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Very Long\r\n  Name\r\nEMAIL:fold@exa\r\n\tmple.org\r\nEND:VCARD",
			{{"Very Long Name", "fold@example.org", ""}}},
		{"escapes", "BEGIN:VCARD\nFN:Smith\\, John\\; Jr\nEMAIL:j@example.org\nCATEGORIES:A\\,B,C\nEND:VCARD\n",
			{{"Smith, John; Jr", "j@example.org", "A,B"}}},
		{"name from N", "BEGIN:VCARD\nN:Doe;Jane;Q;Dr.;PhD\nEMAIL:jane@example.org\nEND:VCARD\n",
			{{"Dr. Jane Q Doe PhD", "jane@example.org", ""}}},
		{"case-insensitive markers", "begin:vcard\nfn:low\nemail:low@example.org\nend:VCard\n",
			{{"low", "low@example.org", ""}}},
		{"no e-mail", "BEGIN:VCARD\nFN:Nobody\nEND:VCARD\n", {{"Nobody", "", ""}}},
		{"first non-empty EMAIL", "BEGIN:VCARD\nFN:X\nEMAIL:\nEMAIL:mailto:x@example.org\nEND:VCARD\n",
			{{"X", "x@example.org", ""}}},
		{"several cards and blank lines", "BEGIN:VCARD\nFN:One\nEMAIL:1@e.org\nEND:VCARD\n\n"
			"BEGIN:VCARD\nFN:Two\nEMAIL:2@e.org\nEND:VCARD\n",
			{{"One", "1@e.org", ""}, {"Two", "2@e.org", ""}}},
		{"non-ASCII", "\xEF\xBB\xBF" "BEGIN:VCARD\nFN:Zoë Åström 李\nEMAIL:z@e.org\nEND:VCARD\n",
			{{"Zoë Åström 李", "z@e.org", ""}}},
		{"2.1 quoted-printable and charset", "BEGIN:VCARD\r\nVERSION:2.1\r\n"
			"FN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:J=FCrgen M=\r\n=FCller\r\n"
			"EMAIL;INTERNET;PREF:j@example.de\r\nEND:VCARD\r\n",
			{{"Jürgen Müller", "j@example.de", ""}}},
		{"nested agent card ignored", "BEGIN:VCARD\nFN:Boss\nEMAIL:boss@e.org\nAGENT:BEGIN:VCARD\nFN:Helper\n"
			"EMAIL:helper@e.org\nEND:VCARD\nEND:VCARD\n",
			{{"Boss", "boss@e.org", ""}}},
		{"quoted parameter with colon", "BEGIN:VCARD\nFN:Q\nEMAIL;X-LABEL=\"a:b\":q@e.org\nEND:VCARD\n",
			{{"Q", "q@e.org", ""}}},
	};
	for (const Case& c : cases) {
		std::vector<VCard> cards;
		std::string error;
		ASSERT_TRUE(VCardReader().Read(c.text, &cards, &error)) << c.title << ": " << error;
		// Has to stop the test on a mismatch, since the loop below uses the same index for both
		// lists.
		ASSERT_EQ(cards.size(), c.cards.size()) << c.title;
		for (size_t i = 0; i < cards.size(); i++) {
			// The inner order is name, email, group; a field the card lacks is expected as an
			// empty string.
			EXPECT_EQ(cards[i].name, c.cards[i][0]) << c.title;
			EXPECT_EQ(cards[i].email, c.cards[i][1]) << c.title;
			EXPECT_EQ(cards[i].group, c.cards[i][2]) << c.title;
		}
	}
}

TEST(VCardReader, MalformedTextTable)
{
	struct Case {
		const char* text;
		const char* message;
	} cases[] = {
		{"", "no vCard"},
		{"\n\n", "no vCard"},
		{"hello world\n", "line 1"},
		{"BEGIN:VCARD\nFN:x\n", "no END:VCARD"},
		{"BEGIN:VCARD\nFN:x\nthis line has no colon\nEND:VCARD\n", "line 3"},
		{"END:VCARD\n", "outside"},
		{"BEGIN:VCARD\nEND:VCARD\nFN:stray\n", "line 3"},
	};
	for (const Case& c : cases) {
		std::vector<VCard> cards;
		std::string error;
		EXPECT_FALSE(VCardReader().Read(c.text, &cards, &error)) << c.text;
		// Only a part of the message is compared, so its wording can change around that part.
		EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
	}
}
