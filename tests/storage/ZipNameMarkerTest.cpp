#include "SpawnedProcess.h"
#include "TestHome.h"

#include <Errors.h>
#include <ZipNameMarker.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/mman.h>

namespace {

std::string ReadAll(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What Python's zipfile, which trusts the flag, makes of each member: the flag, the name as
// it shows it (hex of its UTF-8), the name's bytes in the archive, then "crc ok" from testzip.
const char* kReadBack =
	"import sys, zipfile\n"
	"z = zipfile.ZipFile(sys.argv[1])\n"
	"for i in z.infolist():\n"
	"    utf8 = bool(i.flag_bits & 0x800)\n"
	"    raw = i.orig_filename.encode('utf-8' if utf8 else 'cp437')\n"
	"    print(int(utf8), i.filename.encode('utf-8', 'surrogateescape').hex(), raw.hex())\n"
	"print('crc', 'ok' if z.testzip() is None else 'bad')\n";

struct Member {
	bool utf8;
	std::string shown; // as the reader shows it
	std::string raw;   // the bytes in the archive
};

std::vector<Member> ReadBack(const std::string& archive, std::string* crc)
{
	std::string output;
	EXPECT_EQ(SpawnedProcess::Run({"/usr/bin/python3", "-c", kReadBack, archive}, {}, &output), 0) << output;
	std::vector<Member> members;
	std::istringstream lines(output);
	std::string first;
	while (lines >> first) {
		if (first == "crc") {
			lines >> *crc;
			break;
		}
		std::string shown, raw;
		lines >> shown >> raw;
		auto unhex = [](const std::string& hex) {
			std::string bytes;
			for (size_t i = 0; i + 1 < hex.size(); i += 2)
				bytes += (char)strtol(hex.substr(i, 2).c_str(), NULL, 16);
			return bytes;
		};
		members.push_back({first == "1", unhex(shown), unhex(raw)});
	}
	return members;
}

// The bytes that differ between two archives differ only in the UTF-8 flag: their count.
size_t FlagChanges(const std::string& before, const std::string& after)
{
	EXPECT_EQ(before.size(), after.size());
	size_t changes = 0;
	for (size_t i = 0; i < std::min(before.size(), after.size()); i++) {
		if (before[i] == after[i])
			continue;
		EXPECT_EQ((uint8)(before[i] ^ after[i]), 0x08) << "byte " << i;
		changes++;
	}
	return changes;
}

int MemoryFile(const std::string& bytes)
{
	int fd = memfd_create("archive", MFD_CLOEXEC);
	EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
	return fd;
}

std::string MemoryFileBytes(int fd)
{
	off_t size = lseek(fd, 0, SEEK_END);
	std::string bytes(size, '\0');
	EXPECT_EQ(pread(fd, &bytes[0], size, 0), (ssize_t)size);
	return bytes;
}

struct Name {
	const char* name;
	bool marked;
};

const Name kNames[] = {
	{"Zo\xc3\xab r\xc3\xa9sum\xc3\xa9.pdf", true},
	{"\xc3\xa9", true},
	{"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe6\x96\x87\xe6\x9b\xb8.txt", true},
	{"emoji \xf0\x9f\x93\x8e.txt", true},
	{"plain.txt", false},
	{"latin1 caf\xe9.txt", false},         // not UTF-8 at all
	{"overlong \xc0\xaf.txt", false},      // "/" in two bytes
	{"surrogate \xed\xa0\x80.txt", false}, // U+D800
	{"cut \xe6\x97.txt", false},           // a sequence that stops short
};

class ZipNameMarkerTest : public ::testing::Test {
protected:
	// An archive made by zip of every name above, a folder with a name beyond ASCII and a file
	// in it, with extra options for zip.
	std::string MakeArchive(const std::string& leaf, const std::vector<std::string>& options = {})
	{
		std::vector<std::string> argv = {"zip", "-q", "-ry"};
		argv.insert(argv.end(), options.begin(), options.end());
		std::string archive = home / leaf;
		argv.push_back(archive);
		for (const Name& name : kNames)
			argv.push_back(home.MakeFile(std::string("files/") + name.name, std::string(500, 'x') + name.name));
		home.MakeFile("files/dossier \xc3\xa9t\xc3\xa9/inner.txt", "inner");
		argv.push_back(home / "files/dossier \xc3\xa9t\xc3\xa9");
		std::string output;
		EXPECT_EQ(SpawnedProcess::Run(argv, {}, &output), 0) << output;
		return archive;
	}

	TestHome home;
};

} // namespace

TEST_F(ZipNameMarkerTest, WellFormedNamesBeyondAsciiAreMarkedAndTheArchiveStaysWhole)
{
	// Plain, forced Zip64 (end records and sizes in their extra fields), with a comment.
	struct Kind {
		const char* leaf;
		std::vector<std::string> options;
	} kinds[] = {{"plain.zip", {}}, {"zip64.zip", {"-fz"}}, {"stored.zip", {"-0"}}};
	for (const Kind& kind : kinds) {
		SCOPED_TRACE(kind.leaf);
		std::string archive = MakeArchive(kind.leaf, kind.options);
		std::string before = ReadAll(archive);

		ASSERT_EQ(ZipNameMarker::MarkFile(archive.c_str()), B_OK);
		std::string after = ReadAll(archive);
		// The folder, its file, and each name so marked, in both headers.
		size_t marked = 2;
		for (const Name& name : kNames)
			marked += name.marked;
		EXPECT_EQ(FlagChanges(before, after), 2 * marked);

		std::string crc;
		std::vector<Member> members = ReadBack(archive, &crc);
		EXPECT_EQ(crc, "ok");
		ASSERT_EQ(members.size(), std::size(kNames) + 2);
		std::string prefix = home.Path().substr(1) + "/files/";
		for (size_t i = 0; i < std::size(kNames); i++) {
			SCOPED_TRACE(kNames[i].name);
			EXPECT_EQ(members[i].raw, prefix + kNames[i].name);
			EXPECT_EQ(members[i].utf8, kNames[i].marked);
			if (kNames[i].marked) {
				EXPECT_EQ(members[i].shown, prefix + kNames[i].name);
			}
		}
		EXPECT_TRUE(members[std::size(kNames)].utf8);
		EXPECT_EQ(members[std::size(kNames) + 1].shown, prefix + "dossier \xc3\xa9t\xc3\xa9/inner.txt");
		std::string output;
		EXPECT_EQ(SpawnedProcess::Run({"unzip", "-tq", archive}, {}, &output), 0) << output;

		// Marked again, nothing changes.
		int fd = open(archive.c_str(), O_RDWR);
		ZipNameMarker again(fd);
		EXPECT_EQ(again.Mark(), B_OK);
		EXPECT_EQ(again.CountMarked(), 0);
		close(fd);
		EXPECT_EQ(ReadAll(archive), after);
	}
}

TEST_F(ZipNameMarkerTest, AnArchiveWithACommentIsMarked)
{
	std::string archive = MakeArchive("commented.zip");
	std::string comment = "PK\x05\x06 looks like an end record";
	SpawnedProcess zip({"zip", "-q", "-z", archive});
	zip.Write(comment + "\n.\n");
	zip.CloseInput();
	ASSERT_EQ(zip.Wait(20000), 0) << zip.Errors();
	std::string before = ReadAll(archive);
	ASSERT_NE(before.find(comment), std::string::npos);
	int fd = open(archive.c_str(), O_RDWR);
	ZipNameMarker marker(fd);
	EXPECT_EQ(marker.Mark(), B_OK);
	close(fd);
	EXPECT_EQ(marker.CountMarked(), 6);
	EXPECT_EQ(FlagChanges(before, ReadAll(archive)), 12u);
}

// Whatever is cut off or damaged, the marker never touches more than flag bits, and where the
// headers disagree it says so.
TEST_F(ZipNameMarkerTest, DamagedArchivesAreRefusedAndOnlyFlagsEverChange)
{
	std::string whole = ReadAll(MakeArchive("whole.zip"));
	size_t central = whole.find("PK\x01\x02");
	ASSERT_NE(central, std::string::npos);

	for (size_t length = 0; length < whole.size(); length++) {
		SCOPED_TRACE(length);
		std::string cut = whole.substr(0, length);
		int fd = MemoryFile(cut);
		EXPECT_NE(ZipNameMarker(fd).Mark(), B_OK);
		FlagChanges(cut, MemoryFileBytes(fd));
		close(fd);
	}

	auto patched = [&](size_t at, const std::string& bytes) {
		std::string damaged = whole;
		damaged.replace(at, bytes.size(), bytes);
		return damaged;
	};
	size_t end = whole.rfind("PK\x05\x06");
	size_t firstName = whole.find(kNames[0].name);
	// Untouched: refused at the first entry, before anything is written.
	struct Case {
		const char* what;
		std::string bytes;
		bool untouched;
	} cases[] = {
		{"a byte after the end", whole + "x", true},
		{"the directory past the end", patched(end + 16, std::string("\xff\xff\xff\x7f", 4)), true},
		{"more entries than the directory holds", patched(end + 8, std::string("\xff\x00\xff\x00", 4)), false},
		{"a name longer than the directory", patched(central + 28, std::string("\xff\xff", 2)), true},
		{"a local header elsewhere", patched(central + 42, std::string("\x01\x00\x00\x00", 4)), true},
		{"a local name that differs", patched(firstName, "Y"), true},
		{"a Zip64 offset without its field", patched(central + 42, std::string("\xff\xff\xff\xff", 4)), true},
		{"a split archive", patched(end + 4, std::string("\x01\x00", 2)), true},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		int fd = MemoryFile(c.bytes);
		EXPECT_EQ(ZipNameMarker(fd).Mark(), B_BAD_DATA);
		std::string after = MemoryFileBytes(fd);
		close(fd);
		size_t changes = FlagChanges(c.bytes, after);
		if (c.untouched)
			EXPECT_EQ(changes, 0u);
		else
			EXPECT_EQ(changes, 12u);
	}
}
