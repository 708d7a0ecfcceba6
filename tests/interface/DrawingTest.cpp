/*
 * Draws through BView into headless windows and checks single pixels of the frames they present.
 * The fixture shows a window with one view over its whole area; Render gives that view a paint
 * function, has it redrawn on the window's thread and returns the frame. Tests that change views
 * do so through RunOnWindow or under the window's lock, then fetch a frame. Where it matters that
 * a frame is new, its serial is compared with that of one taken before.
 */
#include "TestViews.h"

#include <HeadlessTest.h>

#include <Bitmap.h>

#include <gtest/gtest.h>

namespace {

// Frame pixels are compared with all four channels, so these need full alpha. White is what a
// pixel nobody drew on is expected to be.
const rgb_color kRed = {255, 0, 0, 255};
const rgb_color kBlue = {0, 0, 255, 255};
const rgb_color kWhite = {255, 255, 255, 255};

class DrawingTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The numbers are the last column and row, so the canvas is 100 by 80 pixels.
		window = MakeWindow(99, 79);
		view = new HookView(window->Bounds(), "canvas");
		// From here the view belongs to the window and goes with it, so TearDown has only the
		// window to end.
		window->AddChild(view);
		id = ShowAndWait(window);
		ASSERT_GE(id, 0);
	}
	void TearDown() override { QuitWindow(window); }

	// Redraws the whole view with paint and returns the presented frame.
	HeadlessFrame Render(std::function<void(BView*)> paint)
	{
		// EXPECT, since a function with a result can't use ASSERT. The paint function is captured
		// by value because the hook stays set on the view after Render has returned, and later
		// redraws run it again.
		EXPECT_EQ(RunOnWindow(window, [&] {
			view->draw = [paint](BView* v, BRect) { paint(v); };
			view->Invalidate();
		}), B_OK);
		return FrameOf(window);
	}

	BWindow* window = nullptr;
	HookView* view = nullptr;
	// The display's number for the shown window, used to ask for its frames; negative means that
	// it was not shown.
	int32 id = -1;
};

// A line covers both its ends: from x = 2 to x = 10 is nine pixels, with 1 and 11 left white. A
// line from a point to itself is one pixel.
TEST_F(DrawingTest, LinesDrawBothEndPoints)
{
	HeadlessFrame frame = Render([](BView* v) {
		v->SetHighColor(kRed);
		v->StrokeLine(BPoint(2, 3), BPoint(10, 3));
		v->StrokeLine(BPoint(20, 5), BPoint(20, 9));
		v->StrokeLine(BPoint(30, 30), BPoint(35, 35));
		v->StrokeLine(BPoint(50, 50), BPoint(50, 50));
	});
	struct Case {
		int32 x, y;
		bool red;
	} cases[] = {
		{2, 3, true}, {10, 3, true}, {6, 3, true}, {1, 3, false}, {11, 3, false},
		{20, 5, true}, {20, 9, true}, {20, 4, false}, {20, 10, false},
		{30, 30, true}, {33, 33, true}, {35, 35, true}, {36, 36, false}, {31, 30, false},
		{50, 50, true}, {51, 50, false},
	};
	for (const Case& c : cases)
		EXPECT_EQ(frame.ColorAt(c.x, c.y), c.red ? kRed : kWhite) << c.x << "," << c.y;
}

TEST_F(DrawingTest, StrokeLineStartsAtThePenAndLeavesItAtTheEnd)
{
	BPoint after;
	HeadlessFrame frame = Render([&](BView* v) {
		v->SetHighColor(kRed);
		v->MovePenTo(BPoint(10, 10));
		// With one point the line starts at the pen and takes the pen along, so the blue line
		// begins at (20, 10) where the red one ended.
		v->StrokeLine(BPoint(20, 10));
		v->SetHighColor(kBlue);
		v->StrokeLine(BPoint(20, 20));
		// Read inside the paint function, where the pen is still as the strokes left it.
		after = v->PenLocation();
	});
	EXPECT_EQ(after, BPoint(20, 20));
	EXPECT_EQ(frame.ColorAt(10, 10), kRed);
	EXPECT_EQ(frame.ColorAt(19, 10), kRed);
	EXPECT_EQ(frame.ColorAt(20, 10), kBlue); // the later stroke wins at the shared corner
	EXPECT_EQ(frame.ColorAt(20, 20), kBlue);
	EXPECT_EQ(frame.ColorAt(20, 21), kWhite);
}

TEST_F(DrawingTest, FillRectIncludesItsEdges)
{
	HeadlessFrame frame = Render([](BView* v) {
		v->SetHighColor(kRed);
		// Both edges count, so this is 5 by 3 pixels: x 5 to 9, y 5 to 7. Likewise the rectangle
		// below, with equal corners, is a single pixel.
		v->FillRect(BRect(5, 5, 9, 7));
		v->SetLowColor(kBlue);
		// The pattern picks the low colour, so the red still set as high colour must not show.
		v->FillRect(BRect(40, 40, 40, 40), B_SOLID_LOW);
	});
	EXPECT_EQ(frame.ColorAt(5, 5), kRed);
	EXPECT_EQ(frame.ColorAt(9, 7), kRed);
	EXPECT_EQ(frame.ColorAt(4, 5), kWhite);
	EXPECT_EQ(frame.ColorAt(10, 5), kWhite);
	EXPECT_EQ(frame.ColorAt(5, 8), kWhite);
	EXPECT_EQ(frame.ColorAt(40, 40), kBlue);
	EXPECT_EQ(frame.ColorAt(41, 40), kWhite);
}

TEST_F(DrawingTest, ColoursLandExactlyAsSet)
{
	const rgb_color odd = {222, 219, 222, 0}; // alpha plays no part in B_OP_COPY
	HeadlessFrame frame = Render([&](BView* v) {
		v->SetHighColor(odd);
		v->FillRect(BRect(0, 0, 9, 9));
		// Only the outline is drawn, which is why (25, 25) is expected to stay white.
		v->StrokeRect(BRect(20, 20, 30, 30));
	});
	EXPECT_EQ(frame.ColorAt(3, 3), make_color(222, 219, 222));
	EXPECT_EQ(frame.ColorAt(20, 25), make_color(222, 219, 222));
	EXPECT_EQ(frame.ColorAt(30, 30), make_color(222, 219, 222));
	EXPECT_EQ(frame.ColorAt(25, 25), kWhite);
}

TEST_F(DrawingTest, LineArrayStrokesItsLinesAtTheEnd)
{
	HeadlessFrame frame = Render([](BView* v) {
		// A bracket holding only StrokeLine calls draws them as they come.
		v->BeginLineArray(4);
		v->SetHighColor(kRed);
		v->MovePenTo(BPoint(99, 0));
		v->StrokeLine(BPoint(0, 0));
		v->StrokeLine(BPoint(0, 79));
		v->EndLineArray();
		v->BeginLineArray(2);
		// Each added line brings its own colour, so this one is blue although the high colour is
		// still red.
		v->AddLine(BPoint(10, 10), BPoint(20, 10), kBlue);
		v->AddLine(BPoint(10, 12), BPoint(20, 12), kRed);
		v->EndLineArray();
		// A bracket without lines is allowed and must not disturb what was drawn before it.
		v->BeginLineArray(1);
		v->EndLineArray();
	});
	EXPECT_EQ(frame.ColorAt(99, 0), kRed);
	EXPECT_EQ(frame.ColorAt(0, 79), kRed);
	EXPECT_EQ(frame.ColorAt(10, 10), kBlue);
	EXPECT_EQ(frame.ColorAt(20, 10), kBlue);
	EXPECT_EQ(frame.ColorAt(15, 12), kRed);
	EXPECT_EQ(frame.ColorAt(15, 11), kWhite);
}

TEST_F(DrawingTest, DrawingIsClippedToTheChild)
{
	HookView* child = nullptr;
	ASSERT_EQ(RunOnWindow(window, [&] {
		child = new HookView(BRect(10, 10, 19, 19), "child");
		child->draw = [](BView* v, BRect) {
			v->SetHighColor(kRed);
			// Far larger than the child on every side, so that each edge of the 10 by 10 child has
			// something to cut off.
			v->FillRect(BRect(-100, -100, 100, 100));
		};
		view->AddChild(child);
	}), B_OK);
	HeadlessFrame frame = FrameOf(window);
	EXPECT_EQ(frame.ColorAt(10, 10), kRed);
	EXPECT_EQ(frame.ColorAt(19, 19), kRed);
	EXPECT_EQ(frame.ColorAt(9, 9), kWhite);
	EXPECT_EQ(frame.ColorAt(20, 20), kWhite);
	EXPECT_EQ(frame.ColorAt(20, 10), kWhite);

	// A grandchild sticking out of its parent is cut at the parent's edge.
	ASSERT_EQ(RunOnWindow(window, [&] {
		// The frame is in the child's coordinates: the child starts at (10, 10), so this one
		// starts at (15, 15) in the window and would reach (40, 40). The child ends at 19, so (21,
		// 21) must stay white.
		HookView* inner = new HookView(BRect(5, 5, 30, 30), "inner");
		inner->SetViewColor(kBlue);
		child->AddChild(inner);
	}), B_OK);
	frame = FrameOf(window);
	EXPECT_EQ(frame.ColorAt(15, 15), kBlue);
	EXPECT_EQ(frame.ColorAt(19, 19), kBlue);
	EXPECT_EQ(frame.ColorAt(21, 21), kWhite);
}

TEST_F(DrawingTest, DrawingIsClippedToTheUpdateRect)
{
	// Lays down red everywhere first, so that a pixel the next, smaller update wrongly touches can
	// be told by its colour.
	Render([](BView* v) {
		v->SetHighColor(kRed);
		v->FillRect(v->Bounds());
	});
	BRect seen;
	ASSERT_EQ(RunOnWindow(window, [&] {
		view->draw = [&](BView* v, BRect update) {
			seen = update;
			v->SetHighColor(kBlue);
			v->FillRect(v->Bounds());
		};
		// Without a background fill, the paint function is the only thing that could change the
		// red pixels.
		view->SetViewColor(B_TRANSPARENT_COLOR);
		// Five by five pixels. The hook still fills the whole bounds, so (4, 4) turning blue while
		// (5, 4) stays red shows that the clipping did the work.
		view->Invalidate(BRect(0, 0, 4, 4));
	}), B_OK);
	HeadlessFrame frame = FrameOf(window);
	EXPECT_EQ(seen, BRect(0, 0, 4, 4));
	EXPECT_EQ(frame.ColorAt(4, 4), kBlue);
	EXPECT_EQ(frame.ColorAt(5, 4), kRed);
	EXPECT_EQ(frame.ColorAt(50, 50), kRed);
}

TEST_F(DrawingTest, TheViewColourFillsBeforeDraw)
{
	HookView* child = nullptr;
	ASSERT_EQ(RunOnWindow(window, [&] {
		view->SetViewColor(kRed);
		child = new HookView(BRect(10, 10, 19, 19), "child");
		// The alpha of 0 must not make the fill see-through: the frame is expected to hold this
		// colour at full alpha.
		child->SetViewColor(make_color(222, 219, 222, 0));
		view->AddChild(child);
		HookView* clear = new HookView(BRect(30, 30, 39, 39), "clear");
		// This value means no fill at all, so the parent's red is expected to show through at (35,
		// 35).
		clear->SetViewColor(B_TRANSPARENT_COLOR);
		view->AddChild(clear);
		// The view was already shown in its old colour, so it has to be drawn again.
		view->Invalidate();
	}), B_OK);
	HeadlessFrame frame = FrameOf(window);
	EXPECT_EQ(frame.ColorAt(0, 0), kRed);
	EXPECT_EQ(frame.ColorAt(15, 15), make_color(222, 219, 222));
	EXPECT_EQ(frame.ColorAt(35, 35), kRed);
}

TEST_F(DrawingTest, ScrollingMovesTheContent)
{
	HeadlessFrame frame = Render([](BView* v) {
		// Moves the view's point (10, 5) to the top left corner, so the single pixel filled at
		// (10, 5) lands at (0, 0) of the frame.
		v->ScrollTo(BPoint(10, 5));
		v->SetHighColor(kRed);
		v->FillRect(BRect(10, 5, 10, 5));
	});
	EXPECT_EQ(frame.ColorAt(0, 0), kRed);
	EXPECT_EQ(frame.ColorAt(1, 1), kWhite);
}

TEST_F(DrawingTest, EllipsesStayInsideTheirRect)
{
	HeadlessFrame frame = Render([](BView* v) {
		v->SetHighColor(kRed);
		// 20 by 10 pixels. On the middle row the ellipse reaches both edges, x = 10 and x = 29,
		// but the corner (10, 10) lies outside the curve.
		v->FillEllipse(BRect(10, 10, 29, 19));
		// An outline only: it touches the rectangle at (50, 20) and (60, 10) and leaves the centre
		// white.
		v->StrokeEllipse(BRect(50, 10, 69, 29));
	});
	EXPECT_EQ(frame.ColorAt(20, 15), kRed);
	EXPECT_EQ(frame.ColorAt(10, 15), kRed);
	EXPECT_EQ(frame.ColorAt(29, 15), kRed);
	EXPECT_EQ(frame.ColorAt(10, 10), kWhite);
	EXPECT_EQ(frame.ColorAt(9, 15), kWhite);
	EXPECT_EQ(frame.ColorAt(30, 15), kWhite);
	EXPECT_EQ(frame.ColorAt(50, 20), kRed);
	EXPECT_EQ(frame.ColorAt(60, 10), kRed);
	EXPECT_EQ(frame.ColorAt(60, 20), kWhite);
}

TEST_F(DrawingTest, PatternsMixHighAndLow)
{
	HeadlessFrame frame = Render([](BView* v) {
		v->SetHighColor(kRed);
		v->SetLowColor(kBlue);
		// High and low alternate like a chessboard, with high at (0, 0). The second rectangle
		// starts at an even x, so its first pixel is high again.
		v->FillRect(BRect(0, 0, 7, 7), B_MIXED_COLORS);
		v->SetDrawingMode(B_OP_OVER);
		v->FillRect(BRect(20, 0, 27, 7), B_MIXED_COLORS);
		// The mode is part of the view's state, so it is put back for whatever draws next.
		v->SetDrawingMode(B_OP_COPY);
	});
	EXPECT_EQ(frame.ColorAt(0, 0), kRed);
	EXPECT_EQ(frame.ColorAt(1, 0), kBlue);
	EXPECT_EQ(frame.ColorAt(0, 1), kBlue);
	EXPECT_EQ(frame.ColorAt(20, 0), kRed);
	EXPECT_EQ(frame.ColorAt(21, 0), kWhite); // B_OP_OVER leaves the low pixels alone
}

// Gives a bitmap that the caller has to delete.
BBitmap* MakeIcon()
{
	// 16 x 16 CMAP8: transparent, with a 4 x 4 black block at (2, 2) and one red pixel at (15, 15).
	BBitmap* icon = new BBitmap(BRect(0, 0, 15, 15), B_CMAP8);
	uint8* bits = static_cast<uint8*>(icon->Bits());
	for (int32 y = 0; y < 16; y++) {
		for (int32 x = 0; x < 16; x++) {
			uint8 index = B_TRANSPARENT_MAGIC_CMAP8;
			if (x >= 2 && x <= 5 && y >= 2 && y <= 5)
				index = 0;
			if (x == 15 && y == 15)
				index = index_for_color(kRed);
			// Rows are stepped by BytesPerRow, not by the width, because rows may be padded.
			bits[y * icon->BytesPerRow() + x] = index;
		}
	}
	return icon;
}

TEST_F(DrawingTest, OverSkipsTransparentBitmapPixels)
{
	BBitmap* icon = MakeIcon();
	const rgb_color grey = {180, 180, 180, 255};
	HeadlessFrame frame = Render([&](BView* v) {
		v->SetHighColor(grey);
		v->FillRect(v->Bounds());
		v->SetDrawingMode(B_OP_OVER);
		// Same size, moved by (4, 1): the black block at 2 to 5 lands at x 6 to 9 and y 3 to 6,
		// the red pixel at (19, 16). The grey at (4, 1) and (10, 7) shows the transparent pixels
		// being skipped.
		v->DrawBitmap(icon, BRect(0, 0, 15, 15), BRect(4, 1, 19, 16));
		v->SetDrawingMode(B_OP_COPY);
		v->DrawBitmap(icon, BRect(0, 0, 15, 15), BRect(40, 1, 55, 16));
	});
	EXPECT_EQ(frame.ColorAt(4, 1), grey);
	EXPECT_EQ(frame.ColorAt(6, 3), make_color(0, 0, 0));
	EXPECT_EQ(frame.ColorAt(9, 6), make_color(0, 0, 0));
	EXPECT_EQ(frame.ColorAt(10, 7), grey);
	EXPECT_EQ(frame.ColorAt(19, 16), kRed);
	EXPECT_EQ(frame.ColorAt(20, 16), grey);
	EXPECT_EQ(frame.ColorAt(4, 17), grey);
	// B_OP_COPY writes the transparent index's colour too.
	EXPECT_EQ(frame.ColorAt(40, 1), make_color(B_TRANSPARENT_COLOR.red, B_TRANSPARENT_COLOR.green,
		B_TRANSPARENT_COLOR.blue));
	delete icon;
}

TEST_F(DrawingTest, DrawBitmapMapsSourceToDestination)
{
	BBitmap bitmap(BRect(0, 0, 3, 3), B_RGB32);
	uint32* bits = static_cast<uint32*>(bitmap.Bits());
	// Gives each of the 16 pixels its own colour, red rising by 16 and blue falling by 16. Pixel
	// (1, 1) is i = 5, so red 80 and blue 175. A wrong source pixel therefore can't pass
	// unnoticed.
	for (int32 i = 0; i < 16; i++)
		bits[i] = 0xff000000u | (uint32)(i * 16) << 16 | (uint32)(255 - i * 16);
	auto at = [&](int32 x, int32 y) { return bitmap.ColorAt(x, y); };
	HeadlessFrame frame = Render([&](BView* v) {
		v->DrawBitmap(&bitmap, BPoint(0, 0));
		// Two pixels stretched over four: columns 10 and 11 show source column 1, columns 12 and
		// 13 show source column 2.
		v->DrawBitmap(&bitmap, BRect(1, 1, 2, 2), BRect(10, 10, 13, 13));
		// Four pixels squeezed into two take source columns 0 and 2; nothing is averaged.
		v->DrawBitmap(&bitmap, BRect(0, 0, 3, 3), BRect(20, 20, 21, 21));
	});
	EXPECT_EQ(frame.ColorAt(0, 0), at(0, 0));
	EXPECT_EQ(frame.ColorAt(3, 2), at(3, 2));
	EXPECT_EQ(frame.ColorAt(4, 0), kWhite);
	EXPECT_EQ(frame.ColorAt(10, 10), at(1, 1));
	EXPECT_EQ(frame.ColorAt(11, 11), at(1, 1));
	EXPECT_EQ(frame.ColorAt(12, 11), at(2, 1));
	EXPECT_EQ(frame.ColorAt(13, 13), at(2, 2));
	EXPECT_EQ(frame.ColorAt(14, 13), kWhite);
	EXPECT_EQ(frame.ColorAt(20, 20), at(0, 0));
	EXPECT_EQ(frame.ColorAt(21, 21), at(2, 2));
}

TEST_F(DrawingTest, AlphaModeBlendsBitmaps)
{
	BBitmap bitmap(BRect(0, 0, 0, 0), B_RGBA32);
	*static_cast<uint32*>(bitmap.Bits()) = 0x80000000u; // black at half alpha
	// Its pixels are not set here; drawn with B_OP_OVER they are expected to leave the white as it
	// was.
	BBitmap clear(BRect(0, 0, 0, 0), B_RGBA32);
	HeadlessFrame frame = Render([&](BView* v) {
		v->SetDrawingMode(B_OP_ALPHA);
		v->DrawBitmap(&bitmap, BPoint(5, 5));
		v->SetDrawingMode(B_OP_OVER);
		v->DrawBitmap(&clear, BPoint(6, 5));
		v->SetDrawingMode(B_OP_COPY);
	});
	rgb_color blended = frame.ColorAt(5, 5);
	// Alpha 128 of 255 leaves 255 - 128 = 127 of the white. The tolerance allows for rounding.
	EXPECT_NEAR(blended.red, 127, 1);
	EXPECT_EQ(frame.ColorAt(6, 5), kWhite);
}

TEST_F(DrawingTest, TextStartsAtThePenAndMovesIt)
{
	BPoint after;
	float width = 0;
	font_height height;
	HeadlessFrame frame = Render([&](BView* v) {
		v->SetHighColor(0, 0, 0);
		v->SetLowColor(kWhite);
		v->MovePenTo(BPoint(10, 30));
		v->DrawString("Hello");
		// Pen, width and font height are all taken in the same paint call, so they belong to the
		// font that drew the text.
		after = v->PenLocation();
		width = v->StringWidth("Hello");
		v->GetFontHeight(&height);
	});
	EXPECT_GT(width, 10);
	EXPECT_FLOAT_EQ(after.x, 10 + width);
	EXPECT_FLOAT_EQ(after.y, 30);
	// Finds the box around all pixels that aren't white. The limits start beyond any pixel of the
	// frame, so the first inked one replaces them all.
	int32 inked = 0, left = 1000, right = -1, top = 1000, bottom = -1;
	for (int32 y = 0; y < frame.height; y++) {
		for (int32 x = 0; x < frame.width; x++) {
			if (frame.ColorAt(x, y) == kWhite)
				continue;
			inked++;
			left = std::min(left, x);
			right = std::max(right, x);
			top = std::min(top, y);
			bottom = std::max(bottom, y);
		}
	}
	EXPECT_GT(inked, 20);
	EXPECT_GE(left, 10);
	// The H may stand a little to the right of the pen, so two pixels of leeway are given.
	EXPECT_LE(left, 12);
	EXPECT_LE(right, 10 + width);
	EXPECT_GE(top, 30 - height.ascent);
	EXPECT_LE(bottom, 30); // "Hello" has no descender
	SaveFrame(window, "drawing-text");
}

TEST_F(DrawingTest, Utf8TextRenders)
{
	HeadlessFrame frame = Render([](BView* v) {
		v->SetHighColor(0, 0, 0);
		v->DrawString("é€", BPoint(10, 30));
	});
	int32 inked = 0;
	// The top byte is masked off, so only the colour decides whether a pixel counts as inked. This
	// shows that something was drawn, not that the glyphs are the right ones.
	for (uint32 word : frame.pixels)
		inked += (word & 0xffffff) != 0xffffff;
	EXPECT_GT(inked, 10);
}

TEST_F(DrawingTest, DrawingOutsideDrawIsPresented)
{
	HeadlessFrame before = FrameOf(window);
	ASSERT_EQ(RunOnWindow(window, [&] {
		// Runs on the window's thread but outside the draw hook and without Invalidate, so the
		// fill itself has to bring about a new frame.
		view->SetHighColor(kRed);
		view->FillRect(BRect(1, 1, 2, 2));
	}), B_OK);
	HeadlessFrame frame = FrameOf(window);
	EXPECT_GT(frame.serial, before.serial);
	EXPECT_EQ(frame.ColorAt(1, 1), kRed);
}

TEST_F(DrawingTest, InvalidateFromAnotherThreadRedraws)
{
	HeadlessFrame before = FrameOf(window);
	// The test runs on a thread other than the window's, so it must hold the window's lock while
	// it touches the view.
	ASSERT_TRUE(window->Lock());
	view->SetViewColor(kBlue);
	view->Invalidate();
	// Must come before the wait, as the window's thread needs the lock to redraw.
	window->Unlock();
	HeadlessFrame frame;
	// Passing the old serial makes the wait end only with a later frame, not with the one that was
	// there before.
	ASSERT_EQ(Display()->WaitForFrame(id, before.serial, kWait, &frame), B_OK);
	EXPECT_EQ(frame.ColorAt(50, 50), kBlue);
}

} // namespace

namespace {

TEST_F(DrawingTest, UpdateIfNeededPresentsWhileTheThreadIsBusy)
{
	HeadlessFrame before = FrameOf(window);
	HeadlessFrame inside;
	ASSERT_EQ(RunOnWindow(window, [&] {
		// As an alert does while it holds the window's thread.
		view->SetViewColor(kBlue);
		view->Invalidate();
		// The window's thread is still inside this function and can't get back to its message
		// loop, so the redraw has to happen within this very call.
		window->UpdateIfNeeded();
		// Fetched before the function returns; a frame taken afterwards could come from the
		// ordinary redraw and would prove nothing.
		Display()->GetFrame(id, &inside);
	}), B_OK);
	EXPECT_GT(inside.serial, before.serial);
	EXPECT_EQ(inside.ColorAt(10, 10), kBlue);
}

TEST_F(DrawingTest, HiddenViewsDrawNothingAndAreNotHit)
{
	ASSERT_EQ(RunOnWindow(window, [&] {
		HookView* hidden = new HookView(BRect(40, 40, 49, 49), "hidden");
		hidden->SetViewColor(kRed);
		// Hidden before it joins the window, so it is never visible there.
		hidden->Hide();
		view->AddChild(hidden);
	}), B_OK);
	HeadlessFrame frame = FrameOf(window);
	EXPECT_EQ(frame.ColorAt(45, 45), kWhite);
	BView* hit = nullptr;
	ASSERT_EQ(RunOnWindow(window, [&] { hit = window->FindView(BPoint(45, 45)); }), B_OK);
	// The search must pass over the hidden view and end at the canvas below it.
	EXPECT_EQ(hit, view);
}

} // namespace

// A view that draws over its children: B_DRAW_ON_CHILDREN asks for the DrawAfterChildren call.
class OverlayView : public HookView {
public:
	OverlayView(BRect frame) : HookView(frame, "overlay", B_WILL_DRAW | B_DRAW_ON_CHILDREN) {}
	void DrawAfterChildren(BRect) override
	{
		SetHighColor(kRed);
		// Row 20 runs through the child, which covers 10 to 29, and on past it, so the line can be
		// checked both over the child and beside it.
		StrokeLine(BPoint(0, 20), BPoint(99, 20));
	}
};

TEST(DrawingHooksTest, DrawAfterChildrenRunsAfterTheChildren)
{
	BWindow* window = MakeWindow();
	OverlayView* overlay = new OverlayView(window->Bounds());
	HookView* child = new HookView(BRect(10, 10, 29, 29), "child");
	child->SetViewColor(kBlue);
	overlay->AddChild(child);
	window->AddChild(overlay);
	ASSERT_GE(ShowAndWait(window), 0);
	HeadlessFrame frame = FrameOf(window);
	EXPECT_EQ(frame.ColorAt(15, 15), kBlue);
	// Lies on both the child and the line. Red here means the line came after the child's blue
	// fill.
	EXPECT_EQ(frame.ColorAt(15, 20), kRed);
	EXPECT_EQ(frame.ColorAt(50, 20), kRed);
	QuitWindow(window);
}

// Each window has a thread of its own, so four of them draw text in parallel and use the font code
// at the same time.
TEST(DrawingHooksTest, WindowsDrawTextAtOnce)
{
	const int kWindows = 4;
	BWindow* windows[kWindows];
	int32 ids[kWindows];
	for (int i = 0; i < kWindows; i++) {
		windows[i] = MakeWindow(199, 49, "text");
		HookView* view = new HookView(windows[i]->Bounds(), "text");
		// Sizes 9 to 12, one for each window. The hook takes a copy, as it runs long after this
		// loop variable is gone.
		float size = 9 + i;
		view->draw = [size](BView* v, BRect) {
			BFont font(be_plain_font);
			font.SetSize(size);
			v->SetFont(&font);
			v->SetHighColor(0, 0, 0);
			v->DrawString("The quick brown fox é€ 0123456789", BPoint(2, 20));
		};
		windows[i]->AddChild(view);
		ids[i] = ShowAndWait(windows[i]);
		ASSERT_GE(ids[i], 0);
	}
	// Nothing waits for the redraws between rounds, so those of different windows can overlap.
	for (int round = 0; round < 20; round++) {
		for (int i = 0; i < kWindows; i++) {
			windows[i]->Lock();
			windows[i]->ChildAt(0)->Invalidate();
			windows[i]->Unlock();
		}
	}
	for (int i = 0; i < kWindows; i++) {
		HeadlessFrame frame = FrameOf(windows[i]);
		int32 inked = 0;
		for (uint32 word : frame.pixels)
			inked += (word & 0xffffff) != 0xffffff;
		// Checks only that each window still shows text after the rush; the exact pixels depend on
		// the font.
		EXPECT_GT(inked, 50);
		QuitWindow(windows[i]);
	}
}
