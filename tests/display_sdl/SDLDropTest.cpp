// The message a drop of paths makes: one reference per file that is there, in the drop's order,
// each the same as a reference made from its path alone, however the folders alternate.

#include "SDLDrop.h"
#include "TestHome.h"

#include <AppDefs.h>
#include <Entry.h>
#include <Message.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

TEST(SDLDrop, FilesOfAlternatingFoldersGiveTheReferencesOfTheirPaths)
{
	TestHome home;
	std::filesystem::create_directories(home / "a/inner");
	std::filesystem::create_directories(home / "b");
	ASSERT_EQ(symlink((home / "a").c_str(), (home / "link").c_str()), 0);
	std::vector<std::string> there = {
		home.MakeFile("a/one"), home.MakeFile("b/two"), home.MakeFile("a/three"), home / "link/three",
		home / "a/inner/../one", home.MakeFile("a/inner/four"), home / "b", home.MakeFile("b/five")};
	SDLDrop drop;
	for (size_t i = 0; i < there.size(); i++) {
		drop.AddFile(there[i].c_str());
		if (i == 2)
			drop.AddFile((home / "a/gone").c_str());
		if (i == 5)
			drop.AddFile((home / "missing/six").c_str());
	}
	BMessage message;
	ASSERT_TRUE(drop.MakeMessage(BPoint(1, 2), &message));
	EXPECT_EQ(message.what, uint32(B_SIMPLE_DATA));
	entry_ref ref;
	int32 i = 0;
	for (; message.FindRef("refs", i, &ref) == B_OK; i++) {
		ASSERT_LT(size_t(i), there.size());
		entry_ref alone;
		ASSERT_EQ(get_ref_for_path(there[i].c_str(), &alone), B_OK) << there[i];
		EXPECT_EQ(ref, alone) << there[i];
		EXPECT_STREQ(ref.name, alone.name) << there[i];
		EXPECT_EQ(ref.dir_hint, alone.dir_hint) << there[i];
	}
	EXPECT_EQ(size_t(i), there.size());
}
