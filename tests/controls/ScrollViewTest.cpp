/*
 * Checks the frames a BScrollView works out around its target, how it links the target with its
 * scroll bars, and the border colour that follows the list's focus. The frame test runs a table of
 * cases on views that are in no window. The focus test shows a window and compares one border
 * pixel before and after.
 */
#include "ControlsTest.h"

#include <ListView.h>
#include <ScrollBar.h>
#include <ScrollView.h>

#include <gtest/gtest.h>

namespace {

// scrollFrame uses the coordinates the target was created with; targetAt and the bars are relative
// to the scroll view's own corner.
struct FrameCase {
	border_style border;
	bool horizontal;
	bool vertical;
	BRect scrollFrame;
	BPoint targetAt;
	BRect verticalBar;   // in the scroll view; unused without one
	BRect horizontalBar;
};

// A fancy border adds two pixels a side, so 53 becomes 51 and 253 becomes 255. BRect edges are
// inclusive: the list covers 2 to 202 and its bar starts at 203.
TEST(ScrollViewTest, FrameIsTheTargetsGrownByBorderAndBars)
{
	// The target: 53, 58, 253, 160, as in the program's window.
	const FrameCase cases[] = {
		{B_FANCY_BORDER, false, true, BRect(51, 56, 255 + B_V_SCROLL_BAR_WIDTH, 162), BPoint(2, 2),
			BRect(203, 2, 202 + B_V_SCROLL_BAR_WIDTH, 104), BRect()},
		{B_PLAIN_BORDER, false, true, BRect(52, 57, 254 + B_V_SCROLL_BAR_WIDTH, 161), BPoint(1, 1),
			BRect(202, 1, 201 + B_V_SCROLL_BAR_WIDTH, 103), BRect()},
		{B_NO_BORDER, false, true, BRect(53, 58, 253 + B_V_SCROLL_BAR_WIDTH, 160), BPoint(0, 0),
			BRect(201, 0, 200 + B_V_SCROLL_BAR_WIDTH, 102), BRect()},
		{B_FANCY_BORDER, true, true, BRect(51, 56, 255 + B_V_SCROLL_BAR_WIDTH, 162 + B_H_SCROLL_BAR_HEIGHT),
			BPoint(2, 2), BRect(203, 2, 202 + B_V_SCROLL_BAR_WIDTH, 104),
			BRect(2, 105, 202, 104 + B_H_SCROLL_BAR_HEIGHT)},
		{B_FANCY_BORDER, false, false, BRect(51, 56, 255, 162), BPoint(2, 2), BRect(), BRect()},
	};
	for (const FrameCase& c : cases) {
		SCOPED_TRACE(int(c.border) * 100 + c.horizontal * 10 + c.vertical);
		BListView* list = new BListView(BRect(53, 58, 253, 160), "list");
		BScrollView* scroller = new BScrollView("scroll", list, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0,
			c.horizontal, c.vertical, c.border);
		EXPECT_EQ(scroller->Frame(), c.scrollFrame);
		EXPECT_EQ(list->Parent(), scroller);
		EXPECT_EQ(list->Frame().LeftTop(), c.targetAt);
		EXPECT_EQ(list->Frame().Width(), 200);
		EXPECT_EQ(list->Frame().Height(), 102);
		EXPECT_EQ(scroller->Target(), list);
		EXPECT_EQ(scroller->Border(), c.border);
		BScrollBar* vertical = scroller->ScrollBar(B_VERTICAL);
		BScrollBar* horizontal = scroller->ScrollBar(B_HORIZONTAL);
		EXPECT_EQ(vertical != nullptr, c.vertical);
		EXPECT_EQ(horizontal != nullptr, c.horizontal);
		if (vertical != nullptr) {
			EXPECT_EQ(vertical->Frame(), c.verticalBar);
			EXPECT_EQ(vertical->Target(), list);
			EXPECT_EQ(vertical->Orientation(), B_VERTICAL);
			EXPECT_EQ(BScrollBar::ForTarget(list, B_VERTICAL), vertical);
		}
		if (horizontal != nullptr) {
			EXPECT_EQ(horizontal->Frame(), c.horizontalBar);
		}
		// The list is a child by now and is deleted with the scroll view.
		delete scroller;
	}
}

TEST(ScrollViewTest, FancyBorderShowsTheTargetsFocus)
{
	RecordingWindow* window = new RecordingWindow();
	BView* panel = AddPanel(window);
	BListView* list = new BListView(BRect(20, 20, 120, 80), "list");
	panel->AddChild(new BScrollView("scroll", list, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0, false, true));
	ASSERT_GE(ShowAndWait(window), 0);
	// The default border puts two pixels left of x 20, so column 19 is its inner edge.
	rgb_color before = PixelOf(window, 19, 40);
	RunOnWindow(window, [&] { list->MakeFocus(true); });
	EXPECT_TRUE(SameColor(PixelOf(window, 19, 40), make_color(0, 0, 229)));
	EXPECT_FALSE(SameColor(before, make_color(0, 0, 229)));
	QuitWindow(window);
}

} // namespace
