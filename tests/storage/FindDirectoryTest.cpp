/*
 * Checks which path find_directory gives for the home, config, data, cache and runtime folders as
 * the environment changes, and that a runtime folder under /tmp is refused when another user put
 * it there. The tests rely on TempHome to point HOME and the XDG variables into a private folder,
 * then change only what their case needs.
 */
#include "OtherUser.h"
#include "Skip.h"
#include "TempHome.h"

#include <FindDirectory.h>
#include <Path.h>

#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>

TEST(FindDirectory, HomeFromTheEnvironment)
{
	TempHome temp;
	BPath path;
	ASSERT_EQ(find_directory(B_USER_DIRECTORY, &path, false, NULL), B_OK);
	EXPECT_STREQ(path.Path(), temp.home.c_str());
	ASSERT_EQ(path.Append("people", false), B_OK);
	EXPECT_EQ(std::string(path.Path()), temp.home + "/people");
}

TEST(FindDirectory, HomeFromThePasswordDatabaseWhenUnsetOrEmpty)
{
	TempHome temp;
	struct passwd* entry = getpwuid(getuid());
	ASSERT_NE(entry, nullptr);
	BPath expected(entry->pw_dir);
	// An empty HOME has to count as unset, since taken literally it would name no folder.
	for (bool empty : {false, true}) {
		if (empty)
			setenv("HOME", "", 1);
		else
			unsetenv("HOME");
		BPath path;
		ASSERT_EQ(find_directory(B_USER_DIRECTORY, &path), B_OK);
		EXPECT_TRUE(path == expected) << path.Path();
	}
}

TEST(FindDirectory, XdgFolders)
{
	TempHome temp;
	BPath path;
	ASSERT_EQ(find_directory(B_USER_CONFIG_DIRECTORY, &path), B_OK);
	EXPECT_EQ(std::string(path.Path()), temp.home + "/.config");
	// TempHome sets this variable to the very path expected below, so only unsetting it puts the
	// built-in default to the test.
	unsetenv("XDG_DATA_HOME");
	ASSERT_EQ(find_directory(B_USER_DATA_DIRECTORY, &path), B_OK);
	EXPECT_EQ(std::string(path.Path()), temp.home + "/.local/share");
	// A relative value is passed over for the default. TempHome does not make .cache, so the
	// access check shows that the create flag did.
	setenv("XDG_CACHE_HOME", "relative/ignored", 1);
	ASSERT_EQ(find_directory(B_USER_CACHE_DIRECTORY, &path, true), B_OK);
	EXPECT_EQ(std::string(path.Path()), temp.home + "/.cache");
	EXPECT_EQ(access(path.Path(), F_OK), 0);
	ASSERT_EQ(find_directory(B_USER_RUNTIME_DIRECTORY, &path), B_OK);
	EXPECT_EQ(std::string(path.Path()), temp.root + "/run");
	EXPECT_EQ(find_directory(B_USER_DIRECTORY, NULL), B_BAD_VALUE);
}

// Without $XDG_RUNTIME_DIR the runtime folder is one under /tmp; what another user made there
// first is refused, never used and never silently taken for a folder of ours.
TEST(FindDirectory, ARuntimeFolderSquattedByAnotherUserIsRefused)
{
	OtherUser owner;
	OtherUser squatter;
	if (!owner.Made() || !squatter.Made())
		TESSOLT_SKIP() << (owner.Made() ? squatter : owner).Reason();
	TempHome temp;
	unsetenv("XDG_RUNTIME_DIR");
	const std::string runtime = "/tmp/tessolt-runtime-" + std::to_string(owner.Uid());
	// A folder of the owner's that the link below points at.
	const std::string target = temp.root + "/owners";
	ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
	ASSERT_EQ(chown(target.c_str(), owner.Uid(), owner.Gid()), 0);
	ASSERT_EQ(chmod(temp.root.c_str(), 0755), 0);

	// The umask cuts the mode given to mkdir, which is why the open folder needs a chmod too.
	struct Case {
		const char* name;
		std::function<int()> squat; // run as the squatter; 0 when done
	} cases[] = {
		{"a folder of the other user", [&] { return mkdir(runtime.c_str(), 0700); }},
		{"a folder open to everyone", [&] { return mkdir(runtime.c_str(), 0777) || chmod(runtime.c_str(), 0777); }},
		{"a link to a folder of the owner", [&] { return symlink(target.c_str(), runtime.c_str()); }},
		{"a file", [&] { int fd = open(runtime.c_str(), O_CREAT | O_WRONLY, 0666); return fd < 0 ? 1 : close(fd); }},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// Clears the previous case's leftover, on which mkdir and symlink would fail. For a link,
		// remove takes the link and not its target.
		remove(runtime.c_str());
		ASSERT_EQ(squatter.RunAs(c.squat), 0);
		for (bool create : {false, true}) {
			// In the link case the target does belong to the owner, so checking only what the link
			// leads to would accept it. The link itself has to be noticed.
			int result = owner.RunAs([&] {
				BPath path;
				status_t status = find_directory(B_USER_RUNTIME_DIRECTORY, &path, create);
				return status == B_NOT_ALLOWED && path.InitCheck() != B_OK ? 0 : 1;
			});
			EXPECT_EQ(result, 0) << (create ? "made" : "looked up");
		}
		struct stat st;
		ASSERT_EQ(lstat(target.c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 07777, 0700u);
	}
	remove(runtime.c_str());

	// Once it is gone, the owner makes it: the owner's own, closed to everyone else.
	EXPECT_EQ(owner.RunAs([&] {
		BPath path;
		return find_directory(B_USER_RUNTIME_DIRECTORY, &path, true) == B_OK && runtime == path.Path() ? 0 : 1;
	}), 0);
	struct stat st;
	ASSERT_EQ(lstat(runtime.c_str(), &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
	EXPECT_EQ(st.st_uid, owner.Uid());
	EXPECT_EQ(st.st_mode & 07777, 0700u);
	// The folder lies outside TempHome's root, whose clean-up would not reach it.
	rmdir(runtime.c_str());
}
