/*
 * Tests the headless display that the other tests stand on, from the surfaces it lists to its
 * clipboard text and its PNG output. The surface test follows one window from shown through hidden
 * to gone, asking the display by the same id at each stage. The id must outlive renaming and
 * moving, and be refused once the window has quit.
 */
#include "TestViews.h"

#include <HeadlessTest.h>

#include <InterfaceDefs.h>

#include <gtest/gtest.h>

TEST(HeadlessDisplayTest, IsTheDisplayOfTheTests)
{
	ASSERT_NE(Display(), nullptr);
	EXPECT_EQ(DisplayDriver::Default(), Display());
	EXPECT_EQ(Display()->Scale(), 1);
	EXPECT_EQ(screen_frame(), Display()->ScreenFrame());
	EXPECT_TRUE(screen_frame().IsValid());
}

TEST(HeadlessDisplayTest, ListsSurfacesWithTheirWindowsState)
{
	BWindow* window = new BWindow(BRect(200, 100, 480, 300), "Listed", B_TITLED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE);
	int32 id = ShowAndWait(window);
	ASSERT_GE(id, 0);
	EXPECT_EQ(Display()->FindSurface("Listed"), id);
	EXPECT_EQ(Display()->WaitForSurface("Listed", kWait), id);
	HeadlessSurfaceInfo info;
	ASSERT_EQ(Display()->GetSurface(id, &info), B_OK);
	EXPECT_EQ(info.title, "Listed");
	EXPECT_EQ(info.frame, BRect(200, 100, 480, 300));
	EXPECT_EQ(info.kind, SURFACE_NORMAL);
	EXPECT_TRUE(info.shown);
	EXPECT_FALSE(info.resizable);
	EXPECT_FALSE(info.zoomable);
	EXPECT_TRUE(info.closable);
	EXPECT_GT(info.frame_serial, 0u);
	HeadlessFrame frame;
	ASSERT_EQ(Display()->GetFrame(id, &frame), B_OK);
	// A BRect includes both its edges, so 200 to 480 gives 480 - 200 + 1 = 281 pixels, and 100 to
	// 300 gives 201.
	EXPECT_EQ(frame.width, 281);
	EXPECT_EQ(frame.height, 201);

	ASSERT_EQ(RunOnWindow(window, [&] {
		window->SetTitle("Renamed");
		window->MoveTo(10, 20);
		window->Hide();
	}), B_OK);
	// Read again after hiding, because the wait below counts from this frame_serial; with the
	// older one, a frame presented before Hide() could end the wait early.
	ASSERT_EQ(Display()->GetSurface(id, &info), B_OK);
	EXPECT_EQ(info.title, "Renamed");
	EXPECT_EQ(info.frame.LeftTop(), BPoint(10, 20));
	EXPECT_FALSE(info.shown);
	EXPECT_EQ(Display()->Click(id, BPoint(1, 1)), B_NOT_ALLOWED); // hidden: no input
	// Nothing new is presented for a hidden window.
	EXPECT_EQ(Display()->WaitForFrame(id, info.frame_serial, 100000), B_TIMED_OUT);
	QuitWindow(window);
	// A surface that is gone answers B_BAD_VALUE, unlike a hidden one, whose click gave
	// B_NOT_ALLOWED.
	EXPECT_EQ(Display()->GetSurface(id, nullptr), B_BAD_VALUE);
	EXPECT_EQ(Display()->Click(id, BPoint(1, 1)), B_BAD_VALUE);
	EXPECT_EQ(Display()->WaitForFrame(id, 0, kWait), B_BAD_VALUE);
}

TEST(HeadlessDisplayTest, KeepsClipboardText)
{
	ASSERT_EQ(Display()->SetClipboardText("copied é"), B_OK);
	std::string text;
	ASSERT_EQ(Display()->GetClipboardText(&text), B_OK);
	EXPECT_EQ(text, "copied é");
}

TEST(HeadlessDisplayTest, SavesPng)
{
	HeadlessFrame frame;
	frame.width = 3;
	frame.height = 2;
	frame.pixels = {0xff0000, 0x00ff00, 0x0000ff, 0, 0xffffff, 0x808080};
	std::string path = TestOutputPath("headless-small");
	ASSERT_EQ(HeadlessDisplay::SavePNG(frame, path.c_str()), B_OK);
	FILE* file = fopen(path.c_str(), "rb");
	ASSERT_NE(file, nullptr);
	fclose(file);
	// Five pixels no longer fill 3 x 2, and the mismatch must be refused.
	frame.pixels.pop_back();
	EXPECT_EQ(HeadlessDisplay::SavePNG(frame, path.c_str()), B_BAD_VALUE);
	EXPECT_NE(HeadlessDisplay::SavePNG(HeadlessFrame(), path.c_str()), B_OK);
}
