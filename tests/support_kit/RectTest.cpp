/*
 * Checks BRect with edges that belong to the rectangle: 0 to 9 covers ten pixels, though
 * IntegerWidth gives 9.
 */
#include <Rect.h>

#include <gtest/gtest.h>

TEST(Rect, EdgesAreIncluded)
{
	BRect r(0, 0, 9, 9);
	EXPECT_EQ(r.IntegerWidth(), 9);
	EXPECT_TRUE(r.Contains(BPoint(9, 9)));
	EXPECT_FALSE(r.Contains(BPoint(10, 9)));
	// Sharing the single point 9, 9 is enough to intersect.
	EXPECT_TRUE(r.Intersects(BRect(9, 9, 20, 20)));
	EXPECT_FALSE(r.Intersects(BRect(10, 0, 20, 20)));
	EXPECT_EQ(r & BRect(5, 5, 20, 20), BRect(5, 5, 9, 9));
	EXPECT_EQ(r | BRect(5, 5, 20, 20), BRect(0, 0, 20, 20));
	EXPECT_EQ(r.OffsetToCopy(10, 20), BRect(10, 20, 19, 29));
	EXPECT_FALSE(BRect().IsValid());
}
