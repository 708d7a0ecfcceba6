#include "TempHome.h"

#include <FindDirectory.h>
#include <Path.h>

#include <pwd.h>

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
	unsetenv("XDG_DATA_HOME");
	ASSERT_EQ(find_directory(B_USER_DATA_DIRECTORY, &path), B_OK);
	EXPECT_EQ(std::string(path.Path()), temp.home + "/.local/share");
	setenv("XDG_CACHE_HOME", "relative/ignored", 1);
	ASSERT_EQ(find_directory(B_USER_CACHE_DIRECTORY, &path, true), B_OK);
	EXPECT_EQ(std::string(path.Path()), temp.home + "/.cache");
	EXPECT_EQ(access(path.Path(), F_OK), 0);
	ASSERT_EQ(find_directory(B_USER_RUNTIME_DIRECTORY, &path), B_OK);
	EXPECT_EQ(std::string(path.Path()), temp.root + "/run");
	EXPECT_EQ(find_directory(B_USER_DIRECTORY, NULL), B_BAD_VALUE);
}
