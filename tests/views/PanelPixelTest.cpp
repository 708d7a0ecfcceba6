// The panel's outline as it lands in a shown window's frame.

#include "PanelView.h"

#include <HeadlessTest.h>

#include <gtest/gtest.h>

namespace {

const rgb_color kFace = {222, 219, 222, 255};
const rgb_color kLight = {255, 253, 255, 255};
const rgb_color kDark = {171, 168, 171, 255};

// One window holding one panel of bounds 0, 0, 99, 49 at its top left.
struct PanelWindow {
	BWindow* window;
	CPanelView* panel;

	explicit PanelWindow(bool raised)
	{
		window = new BWindow(BRect(30, 30, 30 + 119, 30 + 69), "panel", B_TITLED_WINDOW,
			B_NOT_RESIZABLE | B_NOT_ZOOMABLE);
		panel = new CPanelView(BRect(0, 0, 99, 49), "back", B_FOLLOW_NONE, B_WILL_DRAW, raised);
		window->AddChild(panel);
	}
	~PanelWindow() { QuitWindow(window); }
};

// The colour each pixel of the outline should have: edges drawn top, left, bottom, right.
rgb_color OutlineAt(int32 x, int32 y, rgb_color first, rgb_color second)
{
	if (x == 99 || y == 49)
		return second;
	if (x == 0 || y == 0)
		return first;
	return kFace;
}

} // namespace

TEST(PanelPixels, EdgesAndCornersRaisedAndSunken)
{
	for (bool raised : {true, false}) {
		PanelWindow w(raised);
		ASSERT_GE(ShowAndWait(w.window), 0);
		rgb_color first = raised ? kLight : kDark;
		rgb_color second = raised ? kDark : kLight;
		HeadlessFrame frame = FrameOf(w.window);
		int32 wrong = 0;
		for (int32 y = 0; y <= 49; y++) {
			for (int32 x = 0; x <= 99; x++) {
				if (frame.ColorAt(x, y) != OutlineAt(x, y, first, second))
					wrong++;
			}
		}
		EXPECT_EQ(wrong, 0) << "raised " << raised;
		EXPECT_EQ(frame.ColorAt(0, 0), first);
		EXPECT_EQ(frame.ColorAt(99, 0), second);
		EXPECT_EQ(frame.ColorAt(0, 49), second);
		EXPECT_EQ(frame.ColorAt(99, 49), second);
		EXPECT_EQ(frame.ColorAt(50, 0), first);
		EXPECT_EQ(frame.ColorAt(0, 25), first);
		EXPECT_EQ(frame.ColorAt(50, 49), second);
		EXPECT_EQ(frame.ColorAt(99, 25), second);
		// Outside the panel the window's white.
		EXPECT_EQ(frame.ColorAt(100, 25), make_color(255, 255, 255));
		EXPECT_EQ(frame.ColorAt(50, 50), make_color(255, 255, 255));
		SaveFrame(w.window, raised ? "panel-raised" : "panel-sunken");
	}
}

TEST(PanelPixels, ASmallUpdateStillStrokesTheWholeOutline)
{
	// After a colour change that is not redrawn, each small update shows the new outline
	// wherever it touches it, whichever edge that is.
	const rgb_color face = {0, 0, 0, 255}, light = {34, 34, 34, 255}, dark = {0, 0, 0, 255};
	const BRect updates[] = {
		BRect(40, 0, 45, 3),   // top edge
		BRect(0, 20, 3, 25),   // left edge
		BRect(60, 46, 66, 49), // bottom edge
		BRect(96, 10, 99, 14), // right edge
		BRect(0, 0, 2, 2),     // top-left corner
		BRect(97, 47, 99, 49), // bottom-right corner
		BRect(97, 0, 99, 2),   // top-right corner
		BRect(0, 47, 2, 49),   // bottom-left corner
	};
	for (const BRect& update : updates) {
		PanelWindow w(true);
		ASSERT_GE(ShowAndWait(w.window), 0);
		ASSERT_EQ(RunOnWindow(w.window, [&] {
			w.panel->SetViewColor(face);
			w.panel->Invalidate(update);
		}), B_OK);
		HeadlessFrame frame = FrameOf(w.window);
		int32 wrong = 0;
		for (int32 y = 0; y <= 49; y++) {
			for (int32 x = 0; x <= 99; x++) {
				bool inside = x >= update.left && x <= update.right && y >= update.top && y <= update.bottom;
				rgb_color want = inside ? (x == 99 || y == 49 ? dark : x == 0 || y == 0 ? light : face)
					: OutlineAt(x, y, kLight, kDark);
				wrong += frame.ColorAt(x, y) != want;
			}
		}
		EXPECT_EQ(wrong, 0) << update.left << "," << update.top;
	}

	// Called for a small rectangle outside an update pass, Draw strokes all four edges.
	PanelWindow w(true);
	ASSERT_GE(ShowAndWait(w.window), 0);
	ASSERT_EQ(RunOnWindow(w.window, [&] {
		w.panel->SetViewColor(face);
		w.panel->Draw(BRect(40, 20, 42, 22));
	}), B_OK);
	HeadlessFrame frame = FrameOf(w.window);
	int32 wrong = 0;
	for (int32 y = 0; y <= 49; y++) {
		for (int32 x = 0; x <= 99; x++) {
			rgb_color want = x == 99 || y == 49 ? dark : x == 0 || y == 0 ? light : kFace;
			wrong += frame.ColorAt(x, y) != want;
		}
	}
	EXPECT_EQ(wrong, 0);
}
