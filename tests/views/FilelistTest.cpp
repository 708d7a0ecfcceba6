/*
 * Tests the rows of the file list and the list view that holds them: when rows count as equal, how
 * high they get, which keys remove one and who frees it. Rows are mostly built from references to
 * real files in a temporary home. Counting rows bump one shared counter as they are destroyed, so
 * a test sets it to zero before it makes any.
 */
#include "FilelistItem.h"
#include "FilelistView.h"
#include "TestHome.h"

#include <Entry.h>
#include <Font.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

int sDeleted = 0;

class CountedItem : public CFilelistItem {
public:
	explicit CountedItem(entry_ref* ref) : CFilelistItem(ref) {}
	~CountedItem() override { sDeleted++; }
};

class BaseItem : public BListItem {
public:
	void DrawItem(BView*, BRect, bool) override {}
};

entry_ref RefFor(const std::string& path)
{
	entry_ref ref;
	EXPECT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK) << path;
	return ref;
}

struct ListFixture {
	TestHome home;
	CFilelistView list{BRect(0, 0, 200, 100), "list"};
	std::vector<entry_ref> refs;

	explicit ListFixture(int count)
	{
		sDeleted = 0;
		for (int i = 0; i < count; i++) {
			refs.push_back(RefFor(home.MakeFile("f" + std::to_string(i))));
			// refs may move its entries as it grows, so this pointer holds only for the call; the
			// item keeps its own copy of the reference.
			list.AddItem(new CountedItem(&refs.back()));
		}
	}
	~ListFixture()
	{
		// The view does not delete its items, so they go here, before the members. The cast picks
		// the overload that takes an index, as a plain 0 could also be a null item pointer.
		while (list.CountItems() > 0)
			delete list.RemoveItem((int32)0);
	}
	std::vector<std::string> Names()
	{
		std::vector<std::string> names;
		for (int32 i = 0; i < list.CountItems(); i++)
			names.push_back(static_cast<CFilelistItem*>(list.ItemAt(i))->Ref()->name);
		return names;
	}
};

} // namespace

TEST(FilelistItem, EqualWhenTheReferencesAre)
{
	TestHome home;
	std::string target = home.MakeFile("target");
	std::filesystem::create_symlink(target, home / "link");
	entry_ref ref = RefFor(target);
	entry_ref copy = ref;
	CFilelistItem a(&ref);
	CFilelistItem b(&copy);
	ref.set_name("changed");
	EXPECT_STREQ(a.Ref()->name, "target");
	b.Select();
	EXPECT_TRUE(a == b);

	// The link's reference names the link itself, not the file it leads to, so the two differ.
	entry_ref linkRef = RefFor(home / "link");
	CFilelistItem link(&linkRef);
	EXPECT_FALSE(a == link);
}

TEST(FilelistItem, RowsAreAtLeastSeventeenHigh)
{
	BView owner(BRect(0, 0, 199, 99), "owner", B_FOLLOW_NONE, B_WILL_DRAW);
	for (float size : {4.0f, 10.0f, 14.0f, 20.0f, 40.0f}) {
		BFont font(be_plain_font);
		font.SetSize(size);
		BaseItem base;
		base.Update(&owner, &font);
		entry_ref ref(1, 2, "x");
		CFilelistItem item(&ref);
		item.Update(&owner, &font);
		// A base height of 12 becomes 17, while one of 25 stays.
		EXPECT_EQ(item.Height(), std::max(17.0f, base.Height())) << size;
		EXPECT_EQ(item.Width(), base.Width()) << size;
	}
}

TEST(FilelistView, DeleteKeyRemovesTheSelectedRow)
{
	struct Case {
		int rows;
		int selected; // -1: none
		const char* key;
		std::vector<std::string> left;
	} cases[] = {
		{3, -1, "\x7f", {"f0", "f1", "f2"}},
		{3, 2, "\x7f", {"f0", "f1"}},
		{3, 1, "\x7f", {"f0", "f2"}},
		{1, 0, "\x7f", {}},
		{3, 1, "\x08", {"f0", "f1", "f2"}},
		{3, 1, "\x1e", {"f0", "f1", "f2"}},
		{3, 1, "\x1f", {"f0", "f1", "f2"}},
		{3, 1, "a", {"f0", "f1", "f2"}},
		{3, 1, "\xc3\xa9", {"f0", "f1", "f2"}},
		{3, 1, "\x7f\x41", {"f0", "f2"}},
	};
	for (const Case& c : cases) {
		ListFixture fixture(c.rows);
		if (c.selected >= 0)
			fixture.list.Select(c.selected);
		fixture.list.KeyDown(c.key, (int32)strlen(c.key));
		EXPECT_EQ(fixture.Names(), c.left) << c.rows << " rows, selected " << c.selected << ", key " << int(c.key[0]);
		// Read before the fixture frees the rest: 3 rows with 2 left must give 1.
		EXPECT_EQ(sDeleted, c.rows - (int)c.left.size());
		if (c.left.size() == size_t(c.rows) && c.selected >= 0) {
			EXPECT_EQ(fixture.list.CurrentSelection(), c.selected);
		}
	}
}

TEST(FilelistView, DestroyingTheViewDeletesNoItem)
{
	TestHome home;
	entry_ref ref = RefFor(home.MakeFile("kept"));
	sDeleted = 0;
	CountedItem* item = new CountedItem(&ref);
	{
		CFilelistView list(BRect(0, 0, 100, 100), "list");
		list.AddItem(item);
	}
	EXPECT_EQ(sDeleted, 0);
	delete item;
	EXPECT_EQ(sDeleted, 1);
}
