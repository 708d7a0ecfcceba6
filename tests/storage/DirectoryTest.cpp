/*
 * Checks BDirectory and the entries it hands out against real files, folders and links. Each test
 * builds its own tree in a TempHome, so none leans on another's. Reading moves a position kept in
 * the directory object, which is why a test calls Rewind before it reads the same object again.
 * Cases about a folder closed by its mode run through RunWithoutPrivileges.
 */
#include "TempHome.h"

#include <Directory.h>
#include <Entry.h>
#include <File.h>
#include <Path.h>

#include <map>
#include <set>
#include <vector>

TEST(Directory, SetToResults)
{
	TempHome temp;
	temp.MakeFolder("folder");
	temp.MakeFile("plain");
	temp.MakeFolder("closed");
	// Mode 0 shuts out the owner too, but not root, so the check on this folder below drops
	// privileges first.
	chmod(temp.Path("closed").c_str(), 0);
	// The target is relative and resolves from the folder that holds the link.
	ASSERT_EQ(symlink("folder", temp.Path("alias").c_str()), 0);
	struct Case {
		std::string path;
		status_t status;
	} cases[] = {
		{temp.Path("folder"), B_OK},
		{temp.Path("alias"), B_OK},
		{temp.Path("missing"), B_ENTRY_NOT_FOUND},
		{temp.Path("missing/deeper"), B_ENTRY_NOT_FOUND},
		{temp.Path("plain"), B_NOT_A_DIRECTORY},
		{temp.Path("plain/x"), B_NOT_A_DIRECTORY},
	};
	// The constructor has already tried the path, so SetTo runs on an object that is set or has
	// failed, and must give the status of the path either way.
	for (const Case& c : cases)
		EXPECT_EQ(BDirectory(c.path.c_str()).SetTo(c.path.c_str()), c.status) << c.path;
	// The cast picks the path constructor; a bare NULL would fit several pointer overloads.
	EXPECT_EQ(BDirectory((const char*)NULL).InitCheck(), B_BAD_VALUE);
	RunWithoutPrivileges([&] {
		EXPECT_EQ(BDirectory(temp.Path("closed").c_str()).InitCheck(), B_PERMISSION_DENIED);
	});
}

TEST(Directory, GetNextEntryListsEachEntryThenEnds)
{
	TempHome temp;
	temp.MakeFolder("people");
	temp.MakeFile("people/Ann");
	temp.MakeFile("people/Bob");
	temp.MakeFolder("people/sub");
	// Lies one level down and must not show up: the listing does not descend.
	temp.MakeFile("people/sub/deeper");
	ASSERT_EQ(symlink("Ann", temp.Path("people/link").c_str()), 0);

	BDirectory dir(temp.Path("people").c_str());
	ASSERT_EQ(dir.InitCheck(), B_OK);
	std::set<std::string> names;
	BEntry entry;
	// With false a link is handed out as itself. Followed, it would come back as Ann and "link"
	// would be missing from the set.
	while (dir.GetNextEntry(&entry, false) == B_OK) {
		ASSERT_EQ(entry.InitCheck(), B_OK);
		char name[B_FILE_NAME_LENGTH];
		ASSERT_EQ(entry.GetName(name), B_OK);
		BPath path;
		ASSERT_EQ(entry.GetPath(&path), B_OK);
		EXPECT_EQ(std::string(path.Path()), temp.Path("people/") + name);
		names.insert(name);
		if (names.size() > 10)
			break;
	}
	EXPECT_EQ(names, (std::set<std::string>{"Ann", "Bob", "sub", "link"}));
	EXPECT_EQ(dir.GetNextEntry(&entry), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(dir.GetNextEntry(&entry), B_ENTRY_NOT_FOUND);
	// Reading past the end unsets the entry rather than leaving the last one in it.
	EXPECT_EQ(entry.InitCheck(), B_NO_INIT);
	// The count covers the whole folder, though the position is at its end.
	EXPECT_EQ(dir.CountEntries(), 4);

	// Entries from the folder equal references made from paths.
	ASSERT_EQ(dir.Rewind(), B_OK);
	entry_ref fromDir, fromPath;
	while (dir.GetNextRef(&fromDir) == B_OK && std::string(fromDir.name) != "link") {
	}
	// The reference must name the link itself and not its target Ann, or the two would differ.
	ASSERT_EQ(get_ref_for_path(temp.Path("people/link").c_str(), &fromPath), B_OK);
	EXPECT_EQ(fromDir, fromPath);
}

// Names made in a shuffled order, as a hashing file system hands them out in no order of
// theirs: every way of reading the folder gives them in the byte order of the names.
TEST(Directory, EntriesComeInTheByteOrderOfTheirNames)
{
	TempHome temp;
	temp.MakeFolder("people");
	// The Q names differ around the 8th and 16th bytes, in high bytes too.
	std::vector<std::string> sorted = {".hidden", "10", "9", "B", "Person 009", "Person 049", "Person 065",
		"Q123456789abcdef", "Q123456789abcdef0", "Q123456789abcdef0x", "Q123456789abcdef1", "Q123456789abcde~",
		"Q123456789abcde\xc3\xa9", "Qabcdefg", "Qabcdefg ", "Qabcdefga", "Qabcdef\xc3\xa9", "Z", "a", "a b", "ab",
		"b", "\xc3\x89mile", "\xc3\xa9mile"};
	// The same 24 names as in sorted. Bytes compare as unsigned: "10" comes before "9", and "~"
	// (0x7e) before a name going on with 0xc3.
	std::vector<std::string> made = {"Person 065", "Q123456789abcdef1", "ab", "Qabcdefga", "\xc3\xa9mile", "9",
		"Q123456789abcde\xc3\xa9", "B", "Person 009", "Qabcdef\xc3\xa9", "Q123456789abcdef0x", "a b", ".hidden", "b",
		"Qabcdefg ", "Q123456789abcdef", "10", "\xc3\x89mile", "Q123456789abcde~", "Z", "Qabcdefg",
		"Q123456789abcdef0", "Person 049", "a"};
	// Neither the order of making nor its reverse may be the sorted one, or a plain listing could
	// pass by luck.
	ASSERT_NE(made, sorted);
	ASSERT_NE(std::vector<std::string>(made.rbegin(), made.rend()), sorted);
	for (const std::string& name : made)
		temp.MakeFile("people/" + name);

	BDirectory dir(temp.Path("people").c_str());
	ASSERT_EQ(dir.InitCheck(), B_OK);
	for (int round = 0; round < 2; round++) {
		std::vector<std::string> entries, refs;
		BEntry entry;
		char name[B_FILE_NAME_LENGTH];
		// The size check ends a listing that repeats itself: at most one name more than expected
		// is collected, enough for the comparison to fail.
		while (dir.GetNextEntry(&entry) == B_OK && entries.size() <= sorted.size()) {
			ASSERT_EQ(entry.GetName(name), B_OK);
			entries.push_back(name);
		}
		EXPECT_EQ(entries, sorted) << "round " << round;
		ASSERT_EQ(dir.Rewind(), B_OK);
		entry_ref ref;
		while (dir.GetNextRef(&ref) == B_OK && refs.size() <= sorted.size())
			refs.push_back(ref.name);
		EXPECT_EQ(refs, sorted) << "round " << round;
		EXPECT_EQ(dir.CountEntries(), int32(sorted.size()));
		// A name made after a Rewind takes its place in the order.
		ASSERT_EQ(dir.Rewind(), B_OK);
		if (round == 0) {
			temp.MakeFile("people/Person 050");
			// Index 6 lies between "Person 049" (5) and "Person 065" (6), so round 1 expects 25
			// names.
			sorted.insert(sorted.begin() + 6, "Person 050");
		}
	}
}

// A loop that takes B_ENTRY_NOT_FOUND for the end would otherwise see an unreadable folder as an
// empty one.
TEST(Directory, UnusableFolderNeverReportsTheEnd)
{
	TempHome temp;
	temp.MakeFile("plain");
	temp.MakeFolder("closed");
	chmod(temp.Path("closed").c_str(), 0);
	std::string paths[] = {temp.Path("plain"), temp.Path("missing")};
	for (const std::string& path : paths) {
		BDirectory dir(path.c_str());
		BEntry entry;
		// Repeated reads show that the error stays and does not turn into the end after the first
		// call.
		for (int i = 0; i < 3; i++) {
			status_t status = dir.GetNextEntry(&entry);
			EXPECT_NE(status, B_OK) << path;
			EXPECT_NE(status, B_ENTRY_NOT_FOUND) << path;
		}
	}
	BDirectory never;
	BEntry entry;
	EXPECT_EQ(never.GetNextEntry(&entry), B_NO_INIT);
	RunWithoutPrivileges([&] {
		// Made inside the lambda, so that the folder is opened without privileges as well.
		BDirectory dir(temp.Path("closed").c_str());
		BEntry entry;
		EXPECT_EQ(dir.GetNextEntry(&entry), B_PERMISSION_DENIED);
	});
}

TEST(Directory, FindCreateAndContain)
{
	TempHome temp;
	BDirectory home(temp.home.c_str());
	ASSERT_EQ(home.InitCheck(), B_OK);
	BFile file;
	ASSERT_EQ(home.CreateFile("made", &file, true), B_OK);
	// The last argument makes an existing file an error; NULL asks for no file object back.
	EXPECT_EQ(home.CreateFile("made", NULL, true), B_FILE_EXISTS);
	BDirectory sub;
	ASSERT_EQ(home.CreateDirectory("sub", &sub), B_OK);
	EXPECT_TRUE(home.Contains("made", B_FILE_NODE));
	EXPECT_FALSE(home.Contains("made", B_DIRECTORY_NODE));
	EXPECT_TRUE(home.Contains(temp.Path("sub").c_str()));
	EXPECT_FALSE(home.Contains("/usr"));
	BEntry entry;
	EXPECT_EQ(home.FindEntry("made", &entry), B_OK);
	EXPECT_EQ(home.FindEntry("absent", &entry), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(create_directory(temp.Path("a/b/c").c_str(), 0755), B_OK);
	// Folders that are all there already count as success.
	EXPECT_EQ(create_directory(temp.Path("a/b/c").c_str(), 0755), B_OK);
	EXPECT_EQ(create_directory(temp.Path("made/x").c_str(), 0755), B_NOT_A_DIRECTORY);
}

TEST(Directory, EntriesFollowTheirFolderAndNotice)
{
	TempHome temp;
	temp.MakeFolder("people");
	// The attribute marks the first files, so that a later file of the same name can be told from
	// them.
	for (const char* name : {"moved", "replaced", "removed"})
		TempHome::SetAttr(temp.MakeFile(std::string("people/") + name), "META:email", name);
	BDirectory dir(temp.Path("people").c_str());
	std::map<std::string, BEntry> entries;
	BEntry entry;
	while (dir.GetNextEntry(&entry) == B_OK) {
		char name[B_FILE_NAME_LENGTH];
		entry.GetName(name);
		entries[name] = entry;
	}
	ASSERT_EQ(entries.size(), 3u);

	// The name stays but the file behind it is new. An entry stands for a name in a folder, so it
	// should still resolve.
	ASSERT_EQ(unlink(temp.Path("people/replaced").c_str()), 0);
	temp.MakeFile("people/replaced");
	ASSERT_EQ(unlink(temp.Path("people/removed").c_str()), 0);
	// Renamed only after the entries were taken: they must find the folder itself and not its old
	// path.
	ASSERT_EQ(rename(temp.Path("people").c_str(), temp.Path("elsewhere").c_str()), 0);

	BPath path;
	ASSERT_EQ(entries["moved"].GetPath(&path), B_OK);
	EXPECT_EQ(std::string(path.Path()), temp.Path("elsewhere/moved"));
	BFile file(&entries["moved"], B_READ_ONLY);
	ASSERT_EQ(file.InitCheck(), B_OK);
	attr_info info;
	// Finding the attribute shows that the entry opened the marked file at its new place.
	EXPECT_EQ(file.GetAttrInfo("META:email", &info), B_OK);
	ASSERT_EQ(entries["replaced"].GetPath(&path), B_OK);
	EXPECT_EQ(std::string(path.Path()), temp.Path("elsewhere/replaced"));
	EXPECT_EQ(entries["removed"].GetPath(&path), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(BFile(&entries["removed"], B_READ_ONLY).InitCheck(), B_ENTRY_NOT_FOUND);

	// A new folder in the old place is not the old one.
	temp.MakeFolder("people");
	// A decoy at the old path: an entry that had kept only the path would now lead here.
	temp.MakeFile("people/moved");
	ASSERT_EQ(entries["moved"].GetPath(&path), B_OK);
	EXPECT_EQ(std::string(path.Path()), temp.Path("elsewhere/moved"));
}
