/*
 * Feeds MimeDatabase small hand-made databases and checks how it matches content by magic rules,
 * names by glob patterns, and both together with the text charset in Guess. Rule writes single
 * magic lines and the fixture's Folder writes a complete share folder, whose path goes to the
 * MimeDatabase constructor. The tests near the end use the installed system database and
 * MimeSniffer's fallback to libmagic. Most expectations sit in tables, where an empty type means
 * no match.
 */
#include "TempHome.h"

#include <MimeDatabase.h>
#include <MimeSniffer.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {

// The length is given because the data holds NUL bytes, at the first of which a string made from
// the bare literal would end.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 29);

// One line of a magic file.
std::string Rule(int indent, uint32 offset, const std::string& value, const std::string& mask = "",
	int wordSize = 0, uint32 range = 0)
{
	// An indent of 0 is left out. Rule(1, 4, "A") gives "1>4=", the length bytes 0 and 1, "A" and
	// a newline.
	std::string line = (indent > 0 ? std::to_string(indent) : "") + ">" + std::to_string(offset) + "=";
	// The length takes two bytes, high byte first. With it a reader can step over a value that
	// itself holds newlines or NUL bytes.
	line += (char)(value.size() >> 8);
	line += (char)(value.size() & 0xff);
	line += value;
	// No length is written for the mask, so it must be as long as the value.
	if (!mask.empty())
		line += "&" + mask;
	if (wordSize > 0)
		line += "~" + std::to_string(wordSize);
	if (range > 0)
		line += "+" + std::to_string(range);
	return line + "\n";
}

class MimeDatabaseTest : public testing::Test {
protected:
	// A database folder of its own: <root>/share/mime/...
	std::string Folder(const std::string& magic, const std::string& globs, const std::string& subclasses = "")
	{
		// The counter gives every call a folder of its own, so one test can build several
		// databases.
		std::string share = temp.root + "/share" + std::to_string(++fFolders);
		mkdir(share.c_str(), 0755);
		mkdir((share + "/mime").c_str(), 0755);
		// The 12 counts the NUL inside the header. The stream is a temporary, so the file is
		// flushed and closed when the statement ends.
		std::ofstream(share + "/mime/magic", std::ios::binary) << std::string("MIME-Magic\0\n", 12) << magic;
		std::ofstream(share + "/mime/globs2") << "# a comment\n" << globs;
		std::ofstream(share + "/mime/subclasses") << subclasses;
		return share;
	}

	TempHome temp;
	int fFolders = 0;
};

TEST_F(MimeDatabaseTest, ContentRules)
{
	// Out of priority order on purpose, with lines a reader must pass over, and a chain of rules
	// nested deeper than a database has any reason to.
	std::string deep;
	// Each rule sits one level below the one before and they all match "D" at offset 0. Code that
	// called itself once per level could run out of stack.
	for (int i = 0; i < 100000; i++)
		deep += Rule(i, 0, "D");
	// "NEST" needs a child to match: "A", or "B" followed by "!". So "NESTB" alone fails here and
	// falls to x-high. "[garbage" has no closing bracket, and the last rule announces 9 bytes
	// where 5 are left.
	std::string magic = "[50:application/x-nested]\n" + Rule(0, 0, "NEST") + Rule(1, 4, "A") + Rule(1, 4, "B")
		+ Rule(2, 5, "!") + "[garbage\n"
		+ "[90:application/x-high]\n" + Rule(0, 0, "NESTB")
		+ "[80:application/x-range]\n" + Rule(0, 10, "ABC", "", 0, 20)
		+ "[70:application/x-masked]\n" + Rule(0, 0, "\xf0\x01", "\xf0\xff")
		+ "[60:application/x-word]\n" + Rule(0, 0, "\x12\x34", "", 2)
		+ "[40:application/x-late]\n" + Rule(0, 100000, "far")
		+ "[20:application/x-deep]\n" + deep
		+ "[30:application/x-cut]\n" + std::string(">0=\0\x09short", 10);
	MimeDatabase database({Folder(magic, "")});
	ASSERT_TRUE(database.HasMagic());
	EXPECT_GE(database.SniffBytes(), 4096u);
	// The rule at offset 100000 must not push the number of bytes to read past the 64 KiB cap.
	EXPECT_LE(database.SniffBytes(), 64u * 1024);
	// Offset 10 with range 20 allows starts from 10 to 29, so 29 dots match and 30 do not. Under
	// the mask, 0xf7 & 0xf0 is 0xf0 and matches, while 0x07 & 0xf0 is 0 and does not. The word
	// rule matches with its two bytes swapped, as a little-endian host stores them.
	struct Case {
		std::string data;
		const char* type;
	} cases[] = {
		{"NESTA", "application/x-nested"},
		{"NESTB", "application/x-high"},
		{"NESTC", ""},
		{"NEST", ""}, // children that do not match make the parent fail
		{std::string(10, '.') + "ABC", "application/x-range"},
		{std::string(29, '.') + "ABC", "application/x-range"},
		{std::string(30, '.') + "ABC", ""}, // one past the range
		{std::string(10, '.') + "AB", ""}, // the value runs past the data
		{"\xf7\x01", "application/x-masked"},
		{"\x07\x01", ""},
		{"\xf7\x02", ""},
		{"\x34\x12", "application/x-word"}, // a big-endian word read on this host
		{"short", ""},
		{"D", "application/x-deep"},
		{"", ""},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.data);
		EXPECT_EQ(database.MagicType((const uint8*)test.data.data(), test.data.size()), test.type);
	}
}

TEST_F(MimeDatabaseTest, NamesByWeightThenLength)
{
	// The higher weight wins, then the longer pattern: "x.w" goes to the weight 60 and "x.tar.a"
	// to "*.tar.a". The "cs" flag makes a pattern case-sensitive. Two types that tie, as for
	// "*.two", give no answer, and __NOGLOBS__ is a marker and not a name to match.
	std::string globs = "50:text/x-a:*.a\n"
		"50:text/x-tar-a:*.tar.a\n"
		"60:text/x-heavy:*.w\n"
		"40:text/x-light:*.w\n"
		"50:text/x-upper:*.C:cs\n"
		"50:text/x-lower:*.c\n"
		"50:text/x-make:makefile\n"
		"50:application/x-backup:*~\n"
		"50:text/x-one:*.two\n"
		"50:text/x-other:*.two\n"
		"bad line\n"
		"50:text/x-nothing:__NOGLOBS__\n";
	MimeDatabase database({Folder("", globs)});
	// Folder still wrote a magic file, but a header without rules counts as no magic.
	EXPECT_FALSE(database.HasMagic());
	struct Case {
		const char* name;
		const char* type;
	} cases[] = {
		{"x.a", "text/x-a"},
		{"X.A", "text/x-a"},
		{"x.tar.a", "text/x-tar-a"},
		{"x.w", "text/x-heavy"},
		{"x.C", "text/x-upper"},
		{"x.c", "text/x-lower"},
		{"Makefile", "text/x-make"},
		{"notes.txt~", "application/x-backup"},
		{"x.two", ""},
		{"a", ""},
		{".a", "text/x-a"},
		{"__NOGLOBS__", ""},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		EXPECT_EQ(database.GlobType(test.name), test.type);
	}
}

TEST_F(MimeDatabaseTest, GuessTakesNameThenContentThenText)
{
	std::string magic = "[50:application/zip]\n" + Rule(0, 0, "PK\x03\x04") + "[50:image/png]\n"
		+ Rule(0, 0, "\x89PNG");
	std::string globs = "50:application/x-word:*.doc\n50:application/msword:*.doc\n50:text/x-note:*.note\n";
	MimeDatabase database({Folder(magic, globs, "application/x-word application/zip\n")});
	// "*.doc" has two types of equal weight, so the content settles it: zip data picks x-word,
	// declared a subclass of zip, while PNG data fits neither and wins itself. A character cut off
	// at the end passes as UTF-8 when complete is false. The split literal keeps the "e" from
	// being read as a further hex digit of \x9f.
	struct Case {
		const char* name;
		std::string data;
		bool complete;
		const char* type;
	} cases[] = {
		{"a.note", kPng, true, "text/x-note"}, // one name match wins over the content
		{"a.note", "plain", true, "text/x-note; charset=us-ascii"},
		{"a.doc", "PK\x03\x04rest", true, "application/x-word"}, // the name that is a kind of the content
		{"a.doc", kPng, true, "image/png"},
		{"picture", kPng, true, "image/png"},
		{"notes", "Gr\xc3\xbc\xc3\x9f" "e\n", true, "text/plain; charset=utf-8"},
		{"notes", "Gr\xc3", false, "text/plain; charset=utf-8"},
		{"notes", "caf\xe9\n", true, "text/plain; charset=iso-8859-1"},
		{"notes", "\x93quoted\x94", true, "text/plain"},
		{"noise", std::string("\x01\x02\x03", 3), true, "application/octet-stream"},
		{"empty", "", true, "application/octet-stream"},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(std::string(test.name) + " " + test.data);
		EXPECT_EQ(database.Guess(test.name, (const uint8*)test.data.data(), test.data.size(), test.complete),
			test.type);
	}
	EXPECT_TRUE(database.IsA("application/x-word", "application/zip"));
	EXPECT_TRUE(database.IsA("application/x-word", "application/octet-stream"));
	// Not in the subclasses file: text types count as text/plain without being listed, and the
	// check before shows the same for application/octet-stream. Inode types are left out, as the
	// last check shows.
	EXPECT_TRUE(database.IsA("text/x-note", "text/plain"));
	EXPECT_FALSE(database.IsA("application/zip", "application/x-word"));
	EXPECT_FALSE(database.IsA("inode/directory", "application/octet-stream"));
}

TEST(MimeDatabaseText, Charsets)
{
	// The three unknown-8bit samples are invalid UTF-8 and hold a byte from 0x80 to 0x9f, which
	// ISO 8859-1 keeps for control codes; 0xe9 lies above that range, so it passes as iso-8859-1.
	// An empty charset means the data is not text: NUL, DEL and bell rule it out, whereas escape,
	// backspace and form feed do not.
	struct Case {
		std::string data;
		bool complete;
		const char* charset;
	} cases[] = {
		{"plain\ttext\r\n\f\b\x1b[0m", true, "us-ascii"},
		{"\xe2\x82\xac and \xf0\x9f\x98\x80", true, "utf-8"},
		{"cut \xe2\x82", false, "utf-8"},
		{"cut \xe2\x82", true, "unknown-8bit"},
		{"\xc0\x80 overlong", true, "unknown-8bit"},
		{"\xed\xa0\x80 surrogate", true, "unknown-8bit"},
		{"\xe9t\xe9", true, "iso-8859-1"},
		{std::string("nul\0inside", 10), true, ""},
		{"delete\x7f", true, ""},
		{"bell\a", true, ""},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.data);
		EXPECT_EQ(MimeDatabase::TextCharset((const uint8*)test.data.data(), test.data.size(), test.complete),
			test.charset);
	}
}

// The desktop's own database, as installed.
TEST_F(MimeDatabaseTest, SystemDatabase)
{
	MimeDatabase database({"/usr/share"});
	ASSERT_TRUE(database.HasMagic()) << "no /usr/share/mime/magic (shared-mime-info)";
	std::string noise(4096, '\0');
	// A fixed seed makes the noise the same on every run, since the standard defines this
	// generator's output exactly.
	std::mt19937 random(5);
	for (char& c : noise)
		c = (char)random();
	struct Case {
		const char* name;
		std::string data;
		const char* type;
	} cases[] = {
		{"picture", kPng, "image/png"},
		{"paper", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", "application/pdf"},
		{"packed", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10), "application/gzip"},
		{"main.c", "int main(void) { return 0; }\n", "text/x-csrc; charset=us-ascii"},
		{"page", "<!DOCTYPE html>\n<html><body>x</body></html>\n", "text/html; charset=us-ascii"},
		{"file1.dat", noise, "application/octet-stream"},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		EXPECT_EQ(database.Guess(test.name, (const uint8*)test.data.data(), test.data.size(), true), test.type);
	}
	EXPECT_EQ(database.GlobType("report.odt"), "application/vnd.oasis.opendocument.text");
	EXPECT_FALSE(database.GenericIcon("application/vnd.oasis.opendocument.text").empty());
}

// Without a database in the data folders, libmagic decides; the descriptor is not moved.
TEST_F(MimeDatabaseTest, LibmagicWhereThereIsNoDatabase)
{
	setenv("XDG_DATA_DIRS", (temp.root + "/none").c_str(), 1);
	// Current has to follow the environment: the same call must find a database once the variable
	// points to /usr/share below.
	ASSERT_FALSE(MimeDatabase::Current().HasMagic());
	std::string path = temp.MakeFile("picture.txt", kPng);
	int fd = open(path.c_str(), O_RDONLY);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(MimeSniffer::TypeOf(fd, "picture.txt"), "image/png");
	// The caller's read position must be untouched, so that its next read still starts at the
	// first byte.
	EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
	close(fd);
	setenv("XDG_DATA_DIRS", "/usr/share", 1);
	ASSERT_TRUE(MimeDatabase::Current().HasMagic());
	fd = open(path.c_str(), O_RDONLY);
	// Same file, other answer: with a database the single match on ".txt" outranks the content,
	// where libmagic went by the content.
	EXPECT_EQ(MimeSniffer::TypeOf(fd, "picture.txt"), "text/plain");
	close(fd);
	unsetenv("XDG_DATA_DIRS");
}

} // namespace
