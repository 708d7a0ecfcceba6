/*
 * Checks the memory layout, colour reading, conversion and copying of BBitmap without any window.
 * Small bitmaps are filled through SetBits or a creation flag and read back with ColorAt, so most
 * checks cover writing and reading together.
 */
#include <Bitmap.h>

#include <gtest/gtest.h>

TEST(BitmapTest, LayoutOfEachColourSpace)
{
	struct Case {
		color_space space;
		// Bounds include both edges, so 0 to 15 is 16 pixels: 16 bytes a row at one byte each, 64
		// at four.
		int32 bytesPerRow;
	} cases[] = {{B_CMAP8, 16}, {B_RGB32, 64}, {B_RGBA32, 64}};
	for (const Case& c : cases) {
		BBitmap bitmap(BRect(0, 0, 15, 15), c.space);
		ASSERT_EQ(bitmap.InitCheck(), B_OK);
		EXPECT_EQ(bitmap.BytesPerRow(), c.bytesPerRow);
		EXPECT_EQ(bitmap.BitsLength(), c.bytesPerRow * 16);
		EXPECT_NE(bitmap.Bits(), nullptr);
		EXPECT_EQ(bitmap.Bounds(), BRect(0, 0, 15, 15));
		EXPECT_EQ(bitmap.ColorSpace(), c.space);
	}
	BBitmap odd(BRect(0, 0, 4, 0), B_CMAP8);
	EXPECT_EQ(odd.BytesPerRow(), 8); // rows are padded to 32 bits
	// Right and bottom lie before left and top, so there is no pixel to hold.
	BBitmap bad(BRect(0, 0, -1, -1), B_RGB32);
	EXPECT_NE(bad.InitCheck(), B_OK);
	EXPECT_FALSE(bad.IsValid());
}

TEST(BitmapTest, ColorAtReadsEverySpace)
{
	BBitmap cmap(BRect(0, 0, 1, 0), B_CMAP8);
	// The palette's colour cube has steps of 51: 5, 2 and 0 give 255, 102 and 0.
	uint8 indexes[2] = {36 * 5 + 6 * 2 + 0, B_TRANSPARENT_MAGIC_CMAP8};
	cmap.SetBits(indexes, 2, 0, B_CMAP8);
	EXPECT_EQ(cmap.ColorAt(0, 0), make_color(255, 102, 0));
	EXPECT_EQ(cmap.ColorAt(1, 0).alpha, 0);
	EXPECT_EQ(cmap.ColorAt(5, 5).alpha, 0); // outside

	BBitmap rgba(BRect(0, 0, 0, 0), B_RGBA32);
	uint8 pixel[4] = {1, 2, 3, 4}; // blue, green, red, alpha
	rgba.SetBits(pixel, 4, 0, B_RGBA32);
	EXPECT_EQ(rgba.ColorAt(0, 0), make_color(3, 2, 1, 4));

	// Bits of another space are converted: opaque RGB to the nearest palette index.
	BBitmap converted(BRect(0, 0, 0, 0), B_CMAP8);
	uint8 white[4] = {255, 255, 255, 255};
	converted.SetBits(white, 4, 0, B_RGB32);
	EXPECT_EQ(converted.ColorAt(0, 0), make_color(255, 255, 255));
}

TEST(BitmapTest, ClearToWhiteAndCopy)
{
	BBitmap bitmap(BRect(0, 0, 3, 3), B_BITMAP_CLEAR_TO_WHITE, B_RGB32);
	EXPECT_EQ(bitmap.ColorAt(3, 3), make_color(255, 255, 255));
	BBitmap copy(bitmap);
	// A copy must have pixels of its own.
	EXPECT_NE(copy.Bits(), bitmap.Bits());
	EXPECT_EQ(copy.ColorAt(2, 2), make_color(255, 255, 255));
}
