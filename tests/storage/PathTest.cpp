/*
 * Checks BPath on literal strings and on real folders that a TempHome makes for one test. The
 * first test is a table in which each row appends to a fresh home path, and the rest cover unset
 * paths, parents, equality and symbolic links.
 */
#include "TempHome.h"

#include <Path.h>

TEST(Path, AppendTable)
{
	TempHome temp;
	temp.MakeFolder("sub");
	struct Case {
		const char* component;
		bool normalize;
		status_t status;
		std::string expected; // relative to home; "" leaves the path as it was
	} cases[] = {
		{"people", false, B_OK, "/people"},
		{"a/b", false, B_OK, "/a/b"},
		{"trailing/", false, B_OK, "/trailing"},
		{"./dot", false, B_OK, "/dot"},
		{"sub/../x", false, B_OK, "/x"},
		{"sub/../x", true, B_OK, "/x"},
		{"none/../x", false, B_ENTRY_NOT_FOUND, ""},
		{"/absolute", false, B_BAD_VALUE, ""},
		{"", false, B_OK, ""},
		{"..", false, B_OK, "/.."},
	};
	for (const Case& c : cases) {
		BPath path(temp.home.c_str());
		ASSERT_EQ(path.InitCheck(), B_OK);
		status_t status = path.Append(c.component, c.normalize);
		EXPECT_EQ(status, c.status) << c.component;
		// "/.." is a marker, not a suffix: appending ".." to home must give its parent folder,
		// temp.root.
		if (c.expected == "/..") {
			EXPECT_STREQ(path.Path(), temp.root.c_str()) << c.component;
		} else if (status == B_OK || c.status == B_BAD_VALUE) {
			// A B_BAD_VALUE row expects "", so this demands that the refused component left the
			// path at home.
			EXPECT_EQ(std::string(path.Path()), temp.home + c.expected) << c.component;
		} else {
			// Other failures, such as "none/../x", must leave no path behind.
			EXPECT_EQ(path.Path(), nullptr) << c.component;
		}
	}
}

TEST(Path, UninitialisedPathStaysSo)
{
	BPath path;
	EXPECT_EQ(path.InitCheck(), B_NO_INIT);
	EXPECT_EQ(path.Path(), nullptr);
	EXPECT_NE(path.Append("people"), B_OK);
	EXPECT_EQ(path.Path(), nullptr);
	EXPECT_EQ(BPath((const char*)NULL).InitCheck(), B_BAD_VALUE);
}

TEST(Path, LeafParentAndEquality)
{
	BPath path("/usr/share", "mime");
	EXPECT_STREQ(path.Path(), "/usr/share/mime");
	EXPECT_STREQ(path.Leaf(), "mime");
	BPath parent;
	ASSERT_EQ(path.GetParent(&parent), B_OK);
	EXPECT_TRUE(parent == "/usr/share");
	EXPECT_TRUE(BPath("//usr//share/") == parent);
	BPath root("/");
	EXPECT_EQ(root.GetParent(&parent), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(BPath("/usr", "/abs").InitCheck(), B_BAD_VALUE);
}

TEST(Path, NormalizeResolvesTheFolderButNotTheLeaf)
{
	TempHome temp;
	temp.MakeFolder("real");
	// The link text is relative, so it is resolved from home, where the link lies.
	ASSERT_EQ(symlink("real", temp.Path("alias").c_str()), 0);
	BPath path(temp.Path("alias/leaf").c_str(), NULL, true);
	EXPECT_STREQ(path.Path(), temp.Path("real/leaf").c_str());
	BPath leafLink(temp.Path("alias").c_str(), NULL, true);
	EXPECT_STREQ(leafLink.Path(), temp.Path("alias").c_str());
}
