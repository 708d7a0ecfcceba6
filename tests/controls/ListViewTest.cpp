#include "ControlsTest.h"

#include <AppDefs.h>
#include <Font.h>
#include <ListItem.h>
#include <ListView.h>
#include <ScrollBar.h>
#include <ScrollView.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A row that counts its deletion and is at least 17 units high, like the program's rows.
class CountedItem : public BStringItem {
public:
	CountedItem(const char* text, std::atomic<int>* deleted) : BStringItem(text), fDeleted(deleted) {}
	~CountedItem() override { ++*fDeleted; }
	void Update(BView* owner, const BFont* font) override
	{
		BStringItem::Update(owner, font);
		if (Height() < 17)
			SetHeight(17);
	}

private:
	std::atomic<int>* fDeleted;
};

// Takes every key itself, as the program's list does.
class KeyList : public BListView {
public:
	KeyList(BRect frame) : BListView(frame, "list", B_SINGLE_SELECTION_LIST) {}
	void KeyDown(const char* bytes, int32) override
	{
		keys.push_back(uint8(bytes[0]));
		if (uint8(bytes[0]) == B_DELETE) {
			for (int32 i = 0; i < CountItems(); i++) {
				if (ItemAt(i)->IsSelected())
					delete RemoveItem(i);
			}
		}
	}
	std::vector<int> keys;
};

class ListViewTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		window = new RecordingWindow();
		BView* panel = AddPanel(window);
		// 10 rows of 17 in a list 102 high.
		list = new KeyList(BRect(53, 58, 253, 160));
		scroller = new BScrollView("scroll", list, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0, false, true);
		panel->AddChild(scroller);
		for (int32 i = 0; i < 10; i++)
			list->AddItem(new CountedItem(("row " + std::to_string(i)).c_str(), &deleted));
		id = ShowAndWait(window);
		ASSERT_GE(id, 0);
	}

	void TearDown() override
	{
		RunOnWindow(window, [&] {
			while (!list->IsEmpty())
				delete list->RemoveItem(int32(0));
		});
		QuitWindow(window);
	}

	// A point of the list in window coordinates.
	BPoint InList(float x, float y) { return BPoint(55 + x, 60 + y); }

	float Scrolled()
	{
		float top = -1;
		RunOnWindow(window, [&] { top = list->Bounds().top; });
		return top;
	}

	RecordingWindow* window = nullptr;
	KeyList* list = nullptr;
	BScrollView* scroller = nullptr;
	std::atomic<int> deleted{0};
	int32 id = -1;
};

TEST(ListItemTest, BaseUpdateSizesToTheOwnerAndOneLineOfTheFont)
{
	BListView owner(BRect(0, 0, 200, 100), "owner");
	BStringItem item("row");
	BFont font(be_plain_font);
	font.SetSize(10);
	item.Update(&owner, &font);
	font_height height;
	font.GetHeight(&height);
	EXPECT_EQ(item.Width(), 200);
	EXPECT_EQ(item.Height(), std::ceil(height.ascent + height.descent + height.leading));
	// Below the program's least row height, so that its rule shows.
	EXPECT_LT(item.Height(), 17);
	printf("10-point plain line height: %g\n", item.Height());
}

TEST_F(ListViewTest, AddAppendsRemoveReturnsWithoutDeleting)
{
	RunOnWindow(window, [&] {
		EXPECT_EQ(list->CountItems(), 10);
		EXPECT_EQ(list->ItemAt(10), nullptr);
		EXPECT_EQ(list->ItemAt(-1), nullptr);
		BListItem* third = list->ItemAt(3);
		EXPECT_EQ(third->Height(), 17);
		EXPECT_EQ(list->RemoveItem(int32(3)), third);
		EXPECT_EQ(list->CountItems(), 9);
		EXPECT_EQ(list->RemoveItem(int32(9)), nullptr);
		EXPECT_EQ(deleted, 0);
		EXPECT_STREQ(static_cast<BStringItem*>(list->ItemAt(3))->Text(), "row 4");
		list->AddItem(third, 0);
		EXPECT_EQ(list->ItemAt(0), third);
		EXPECT_EQ(list->ItemFrame(1), BRect(0, 17, 200, 33));
	});
}

TEST_F(ListViewTest, ClickSelectsOneRowAndTheSelectionShows)
{
	rgb_color before = PixelOf(window, int32(InList(150, 20).x), int32(InList(150, 20).y));
	Display()->Click(id, InList(20, 20)); // row 1
	SyncWindow(window);
	RunOnWindow(window, [&] {
		EXPECT_EQ(list->CurrentSelection(), 1);
		EXPECT_TRUE(list->ItemAt(1)->IsSelected());
		EXPECT_TRUE(list->IsFocus());
	});
	rgb_color after = PixelOf(window, int32(InList(150, 20).x), int32(InList(150, 20).y));
	EXPECT_FALSE(SameColor(before, after));
	Display()->Click(id, InList(20, 60)); // row 3
	SyncWindow(window);
	RunOnWindow(window, [&] {
		EXPECT_EQ(list->CurrentSelection(), 3);
		EXPECT_EQ(list->CurrentSelection(1), -1);
		EXPECT_FALSE(list->ItemAt(1)->IsSelected());
	});
	SaveFrame(window, "controls-list");
}

TEST_F(ListViewTest, DeleteReachesTheSubclassKeyDown)
{
	Display()->Click(id, InList(20, 5));
	Display()->PressKey(id, "\x7f");
	SyncWindow(window);
	RunOnWindow(window, [&] {
		ASSERT_EQ(list->keys.size(), 1u);
		EXPECT_EQ(list->keys[0], B_DELETE);
		EXPECT_EQ(list->CountItems(), 9);
		EXPECT_STREQ(static_cast<BStringItem*>(list->ItemAt(0))->Text(), "row 1");
	});
	EXPECT_EQ(deleted, 1);
	// The overriding list keeps the arrows for itself: the selection does not move.
	Display()->PressKey(id, "\x1f");
	SyncWindow(window);
	RunOnWindow(window, [&] { EXPECT_EQ(list->CurrentSelection(), -1); });
}

TEST_F(ListViewTest, BaseKeyDownMovesTheSelectionAndScrollsToIt)
{
	BListView* plain = nullptr;
	RunOnWindow(window, [&] {
		plain = new BListView(BRect(10, 10, 40, 43), "plain");
		window->ChildAt(0)->AddChild(plain);
		for (int32 i = 0; i < 5; i++)
			plain->AddItem(new BStringItem("x"));
		plain->MakeFocus(true);
		plain->Select(0);
	});
	Display()->PressKey(id, "\x1f");
	Display()->PressKey(id, "\x1f");
	SyncWindow(window);
	RunOnWindow(window, [&] { EXPECT_EQ(plain->CurrentSelection(), 2); });
	const char end[] = {B_END, 0};
	Display()->PressKey(id, end);
	Display()->PressKey(id, "\x1e");
	SyncWindow(window);
	RunOnWindow(window, [&] {
		EXPECT_EQ(plain->CurrentSelection(), 3);
		BRect frame = plain->ItemFrame(3);
		EXPECT_TRUE(plain->Bounds().Contains(frame));
		while (!plain->IsEmpty())
			delete plain->RemoveItem(int32(0));
	});
}

TEST_F(ListViewTest, BarAndWheelScrollALongList)
{
	BScrollBar* bar = scroller->ScrollBar(B_VERTICAL);
	RunOnWindow(window, [&] {
		float min, max;
		bar->GetRange(&min, &max);
		EXPECT_EQ(min, 0);
		EXPECT_EQ(max, 170 - 103);
		EXPECT_NEAR(bar->Proportion(), 103.0f / 170, 0.001);
	});
	EXPECT_EQ(Scrolled(), 0);

	// The bar's frame in the window: right of the list, inside the border.
	BRect barFrame;
	RunOnWindow(window, [&] { barFrame = bar->ConvertToParent(bar->Bounds()).OffsetByCopy(scroller->Frame().LeftTop()); });
	BPoint downArrow(barFrame.left + 7, barFrame.bottom - 5);
	Display()->Click(id, downArrow);
	SyncWindow(window);
	EXPECT_EQ(Scrolled(), 17);

	// A click in the track below the thumb pages down, to the end.
	Display()->Click(id, BPoint(barFrame.left + 7, barFrame.bottom - 20));
	SyncWindow(window);
	EXPECT_EQ(Scrolled(), 67);
	RunOnWindow(window, [&] { EXPECT_EQ(bar->Value(), 67); });

	// The wheel over the list scrolls it back, and the bar follows.
	Display()->MouseMoved(id, InList(50, 50));
	Display()->Wheel(id, 0, -1);
	SyncWindow(window);
	EXPECT_EQ(Scrolled(), 16);
	RunOnWindow(window, [&] { EXPECT_EQ(bar->Value(), 16); });
	Display()->Wheel(id, 0, -5);
	SyncWindow(window);
	EXPECT_EQ(Scrolled(), 0);

	// Dragging the thumb to the bottom of the track scrolls to the end.
	BPoint thumb(barFrame.left + 7, barFrame.top + 20);
	Display()->MouseDown(id, thumb);
	Display()->MouseMoved(id, BPoint(thumb.x, barFrame.bottom + 40), B_PRIMARY_MOUSE_BUTTON);
	Display()->MouseUp(id, BPoint(thumb.x, barFrame.bottom + 40));
	SyncWindow(window);
	EXPECT_EQ(Scrolled(), 67);
	// The last row shows at the bottom, and nothing is drawn below it.
	SaveFrame(window, "controls-list-scrolled");
}

TEST_F(ListViewTest, RemovingRowsShrinksTheRangeAndEmptyRowsShowTheViewColour)
{
	RunOnWindow(window, [&] { list->ScrollTo(BPoint(0, 67)); });
	RunOnWindow(window, [&] {
		while (list->CountItems() > 2)
			delete list->RemoveItem(int32(0));
	});
	EXPECT_EQ(Scrolled(), 0);
	RunOnWindow(window, [&] {
		float min, max;
		scroller->ScrollBar(B_VERTICAL)->GetRange(&min, &max);
		EXPECT_EQ(max, 0);
	});
	rgb_color below = PixelOf(window, int32(InList(100, 80).x), int32(InList(100, 80).y));
	EXPECT_TRUE(SameColor(below, make_color(255, 255, 255)));
}

// A row of a given height, whatever the font.
class SizedItem : public BStringItem {
public:
	explicit SizedItem(float height) : BStringItem("row"), fSize(height) {}
	void Update(BView* owner, const BFont* font) override
	{
		BStringItem::Update(owner, font);
		SetHeight(fSize);
	}

private:
	float fSize;
};

// After every change, each row's frame, the row under each point and the scroll limit agree
// with the rows' heights summed afresh.
TEST(ListViewGeometry, FramesRowsAtPointsAndScrollLimitFollowAddsAndRemovals)
{
	BListView list(BRect(0, 0, 99, 49), "list");
	struct Step {
		int32 at; // where a row goes in, or is taken out
		float height; // its height; 0 to take the row at `at` out
	} steps[] = {
		{0, 17}, {1, 20}, {2, 17}, {1, 33}, {4, 1}, {5, 17}, {0, 0}, {3, 0}, {0, 12}, {4, 17},
		{2, 0}, {5, 40}, {0, 0}, {0, 0},
	};
	std::vector<BListItem*> owned;
	for (const Step& step : steps) {
		if (step.height > 0) {
			owned.push_back(new SizedItem(step.height));
			ASSERT_TRUE(list.AddItem(owned.back(), step.at));
		} else
			ASSERT_NE(list.RemoveItem(step.at), nullptr);

		float top = 0;
		for (int32 i = 0; i < list.CountItems(); i++) {
			float height = list.ItemAt(i)->Height();
			BRect frame = list.ItemFrame(i);
			EXPECT_EQ(frame.top, top) << "row " << i;
			EXPECT_EQ(frame.bottom, top + height - 1) << "row " << i;
			EXPECT_EQ(list.IndexOf(BPoint(5, top)), i);
			EXPECT_EQ(list.IndexOf(BPoint(5, top + height - 0.5f)), i);
			top += height;
		}
		EXPECT_EQ(list.IndexOf(BPoint(5, top)), -1);
		EXPECT_EQ(list.ItemFrame(list.CountItems()).top, top);
		list.ScrollTo(BPoint(0, 100000));
		EXPECT_EQ(list.Bounds().top, std::max(0.0f, top - 50));
		list.ScrollTo(BPoint(0, 0));
	}
	while (!list.IsEmpty())
		list.RemoveItem(int32(0));
	for (BListItem* item : owned)
		delete item;
}

} // namespace
