/*
 * Checks how entry refs and entries behave on a real file system: when two refs are equal, when a
 * link is followed or kept, and what an entry answers once its file is gone, moved, removed or
 * renamed. Tests that touch files build a TempHome first, because it makes the folder their paths
 * point into and deletes it when the test ends. Paths mostly become refs through get_ref_for_path,
 * and refs are then handed to BEntry, BNode or BPath, whose status codes are compared. The last
 * test checks a lookup that carries a folder memo from path to path against the plain one.
 */
#include "TempHome.h"

#include <Directory.h>
#include <Entry.h>
#include <Path.h>

#include <cstring>
#include <string>
#include <vector>

#include "StoragePaths.h"

TEST(EntryRef, EqualWhenDeviceFolderAndNameMatch)
{
	TempHome temp;
	temp.MakeFile("a");
	temp.MakeFolder("sub");
	entry_ref first, again, other;
	ASSERT_EQ(get_ref_for_path(temp.Path("a").c_str(), &first), B_OK);
	// "sub/.." leads back to the home folder, so this path differs from the first only as text.
	// The refs can be equal only if the detour is resolved.
	ASSERT_EQ(get_ref_for_path((temp.home + "/sub/../a").c_str(), &again), B_OK);
	ASSERT_EQ(get_ref_for_path(temp.Path("sub").c_str(), &other), B_OK);
	EXPECT_EQ(first, again);
	EXPECT_NE(first, other);
	EXPECT_STREQ(first.name, "a");

	entry_ref copy(first);
	EXPECT_EQ(copy, first);
	entry_ref assigned;
	assigned = other;
	EXPECT_EQ(assigned, other);
	EXPECT_NE(entry_ref(), first);
	EXPECT_EQ(entry_ref(), entry_ref());
}

TEST(EntryRef, SymlinkAndTargetAreDistinct)
{
	TempHome temp;
	temp.MakeFile("target");
	ASSERT_EQ(symlink("target", temp.Path("link").c_str()), 0);
	entry_ref link, target;
	ASSERT_EQ(get_ref_for_path(temp.Path("link").c_str(), &link), B_OK);
	ASSERT_EQ(get_ref_for_path(temp.Path("target").c_str(), &target), B_OK);
	// The last name of a path is not followed: the ref stands for the link itself. Following it is
	// left to the true flag of BEntry below.
	EXPECT_NE(link, target);

	BEntry traversed(temp.Path("link").c_str(), true);
	entry_ref resolved;
	ASSERT_EQ(traversed.GetRef(&resolved), B_OK);
	EXPECT_EQ(resolved, target);

	BEntry plain(&link, false);
	EXPECT_TRUE(plain.IsSymLink());
	EXPECT_FALSE(BEntry(&link, true).IsSymLink());
}

TEST(EntryRef, FolderReachedThroughALinkGivesTheSameRef)
{
	TempHome temp;
	temp.MakeFolder("real");
	temp.MakeFile("real/f");
	ASSERT_EQ(symlink("real", temp.Path("alias").c_str()), 0);
	entry_ref direct, viaLink;
	ASSERT_EQ(get_ref_for_path(temp.Path("real/f").c_str(), &direct), B_OK);
	// Here the link is in the folder part, which is resolved, unlike a link in the last place.
	ASSERT_EQ(get_ref_for_path(temp.Path("alias/f").c_str(), &viaLink), B_OK);
	EXPECT_EQ(direct, viaLink);
}

TEST(EntryRef, MissingFolderIsNotFound)
{
	TempHome temp;
	entry_ref ref;
	// It is the folder "none" that makes this fail. A missing last name alone still gives a ref,
	// as SetToNeedsAnEntryThatOpens in NodeTest.cpp relies on.
	EXPECT_EQ(get_ref_for_path(temp.Path("none/file").c_str(), &ref), B_ENTRY_NOT_FOUND);
	temp.MakeFile("plain");
	EXPECT_NE(get_ref_for_path(temp.Path("plain/file").c_str(), &ref), B_OK);
	EXPECT_EQ(get_ref_for_path(NULL, &ref), B_BAD_VALUE);
}

TEST(Entry, PathAndNameOfAnExistingFile)
{
	TempHome temp;
	temp.MakeFile("name with blank");
	BEntry entry(temp.Path("name with blank").c_str());
	ASSERT_EQ(entry.InitCheck(), B_OK);
	EXPECT_TRUE(entry.Exists());
	BPath path;
	ASSERT_EQ(entry.GetPath(&path), B_OK);
	EXPECT_STREQ(path.Path(), temp.Path("name with blank").c_str());
	char name[B_FILE_NAME_LENGTH];
	ASSERT_EQ(entry.GetName(name), B_OK);
	EXPECT_STREQ(name, "name with blank");

	BEntry parent;
	ASSERT_EQ(entry.GetParent(&parent), B_OK);
	ASSERT_EQ(parent.GetPath(&path), B_OK);
	EXPECT_STREQ(path.Path(), temp.home.c_str());
}

TEST(Entry, RelativePathIsMadeAbsolute)
{
	TempHome temp;
	temp.MakeFile("rel");
	char cwd[4096];
	// The working directory belongs to the whole process, so it is saved here and put back at the
	// end. The checks in between are EXPECTs: a failing ASSERT would return early and leave later
	// tests in a folder that TempHome has deleted.
	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	ASSERT_EQ(chdir(temp.home.c_str()), 0);
	BEntry entry("rel");
	BPath path;
	EXPECT_EQ(entry.GetPath(&path), B_OK);
	EXPECT_STREQ(path.Path(), temp.Path("rel").c_str());
	ASSERT_EQ(chdir(cwd), 0);
}

TEST(Entry, GoneEntryHasNoPath)
{
	TempHome temp;
	temp.MakeFile("doomed");
	entry_ref ref;
	ASSERT_EQ(get_ref_for_path(temp.Path("doomed").c_str(), &ref), B_OK);
	ASSERT_EQ(unlink(temp.Path("doomed").c_str()), 0);

	BEntry entry;
	entry.SetTo(&ref, false);
	EXPECT_FALSE(entry.Exists());
	BPath path;
	EXPECT_EQ(entry.GetPath(&path), B_ENTRY_NOT_FOUND);
	// A failed GetPath leaves the path unset, so a caller can tell it from a usable one.
	EXPECT_EQ(path.InitCheck(), B_NO_INIT);
	EXPECT_EQ(BNode(&ref).InitCheck(), B_ENTRY_NOT_FOUND);

	// The same name made again is the same entry.
	temp.MakeFile("doomed");
	// The entry is not set again after the file returns, so GetPath has to look the name up when
	// it is called.
	EXPECT_EQ(entry.GetPath(&path), B_OK);
}

TEST(Entry, RefOfAMovedFolderCannotBeResolved)
{
	TempHome temp;
	temp.MakeFolder("before");
	temp.MakeFile("before/f");
	entry_ref ref;
	ASSERT_EQ(get_ref_for_path(temp.Path("before/f").c_str(), &ref), B_OK);
	// The rename takes the folder's inode along, and while that folder lives the new "before" must
	// have a different one. The ref was taken from the first folder.
	ASSERT_EQ(rename(temp.Path("before").c_str(), temp.Path("after").c_str()), 0);
	// Another folder now stands where the first one was.
	temp.MakeFolder("before");
	temp.MakeFile("before/f");

	BEntry entry(&ref);
	BPath path;
	// The first file still exists as after/f, yet the ref does not find it. What matters more is
	// that the new before/f is not returned: same path, but another file.
	EXPECT_EQ(entry.GetPath(&path), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(BNode(&ref).InitCheck(), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(BPath(&ref).InitCheck(), B_ENTRY_NOT_FOUND);
}

TEST(Entry, NotFollowingALinkKeepsTheLink)
{
	TempHome temp;
	temp.MakeFile("target");
	ASSERT_EQ(symlink("target", temp.Path("link").c_str()), 0);
	ASSERT_EQ(symlink("nowhere", temp.Path("dangling").c_str()), 0);
	BEntry link(temp.Path("link").c_str(), false);
	BPath path;
	ASSERT_EQ(link.GetPath(&path), B_OK);
	EXPECT_STREQ(path.Path(), temp.Path("link").c_str());
	ASSERT_EQ(BEntry(temp.Path("link").c_str(), true).GetPath(&path), B_OK);
	EXPECT_STREQ(path.Path(), temp.Path("target").c_str());

	BEntry dangling(temp.Path("dangling").c_str(), false);
	// Unfollowed, the entry is the link, which exists. Followed, it is "nowhere", which was never
	// made.
	EXPECT_TRUE(dangling.Exists());
	EXPECT_EQ(dangling.GetPath(&path), B_OK);
	EXPECT_FALSE(BEntry(temp.Path("dangling").c_str(), true).Exists());
}

TEST(Entry, RemoveDeletesFilesAndEmptyFolders)
{
	TempHome temp;
	temp.MakeFile("file");
	temp.MakeFolder("folder");
	EXPECT_EQ(BEntry(temp.Path("file").c_str()).Remove(), B_OK);
	EXPECT_EQ(BEntry(temp.Path("folder").c_str()).Remove(), B_OK);
	EXPECT_NE(access(temp.Path("file").c_str(), F_OK), 0);
	EXPECT_NE(access(temp.Path("folder").c_str(), F_OK), 0);
	EXPECT_EQ(BEntry(temp.Path("file").c_str()).Remove(), B_ENTRY_NOT_FOUND);
}

TEST(Entry, RenameRefusesToReplaceUnlessAsked)
{
	TempHome temp;
	temp.MakeFile("one", "1");
	temp.MakeFile("two", "2");
	BEntry entry(temp.Path("one").c_str());
	EXPECT_EQ(entry.Rename("two"), B_FILE_EXISTS);
	// The refused rename must leave the entry on "one", or this second attempt would have nothing
	// to move. Afterwards the entry goes by its new name without being set again.
	EXPECT_EQ(entry.Rename("three"), B_OK);
	char name[B_FILE_NAME_LENGTH];
	entry.GetName(name);
	EXPECT_STREQ(name, "three");
	EXPECT_EQ(entry.Rename("two", true), B_OK);
	EXPECT_NE(access(temp.Path("three").c_str(), F_OK), 0);
}

TEST(Entry, UninitialisedEntry)
{
	BEntry entry;
	EXPECT_EQ(entry.InitCheck(), B_NO_INIT);
	BPath path;
	EXPECT_NE(entry.GetPath(&path), B_OK);
	char name[B_FILE_NAME_LENGTH];
	EXPECT_NE(entry.GetName(name), B_OK);
	EXPECT_FALSE(entry.Exists());
	// The cast picks the path constructor, as a bare NULL could also match the one taking a ref
	// pointer.
	EXPECT_EQ(BEntry((const char*)NULL).InitCheck(), B_BAD_VALUE);
}

// A run of paths resolved with one folder memo, as a selection's and a drop's are, gives each
// the reference that the path alone gives, whatever the path looks like.
TEST(EntryRef, PathsResolvedWithAFolderMemoGiveTheirOwnRefs)
{
	TempHome temp;
	temp.MakeFolder("files");
	temp.MakeFolder("files/sub");
	temp.MakeFolder("other");
	temp.MakeFile("files/a");
	temp.MakeFile("files/b");
	temp.MakeFile("files/sub/c");
	temp.MakeFile("other/d");
	ASSERT_EQ(symlink("files", temp.Path("alias").c_str()), 0);
	std::string files = temp.Path("files");
	// The order matters: odd and failing paths are mixed with returns to files/a and files/b, so a
	// memo spoiled by one path shows up at the next.
	const std::vector<std::string> paths = {
		files + "/a", files + "/b", files + "/.", files + "/a", files + "/..", files + "/", files + "//b",
		files + "/sub/c", files + "/a", files + "/sub", files + "/missing", files + "/" + std::string(300, 'x'),
		files + "/a", temp.Path("other/d"), files + "/b", temp.Path("alias/a"), files + "/a", "/", "/tmp",
		files + "/a", temp.Path("none/e"), temp.Path("none/f"), files + "/b"};
	storage_paths::folder_memo memo;
	for (const std::string& path : paths) {
		entry_ref alone, withMemo;
		// The lookup without a memo supplies the expected status, so failures have to match as
		// well. The refs are compared only when both should be valid.
		status_t expected = get_ref_for_path(path.c_str(), &alone);
		EXPECT_EQ(storage_paths::ref_for_path(path.c_str(), &withMemo, &memo), expected) << path;
		if (expected != B_OK)
			continue;
		EXPECT_EQ(withMemo, alone) << path;
		EXPECT_EQ(withMemo.dir_hint, alone.dir_hint) << path;
	}
}
