/*
 * Checks the three system fonts and how a BFont measures, copies and changes, mostly through
 * bounds and ratios instead of exact widths, so that little depends on which font files are found.
 */
#include <Font.h>

#include <gtest/gtest.h>

#include <cstring>

TEST(FontTest, SystemFontsAreSansBoldAndFixedAtTenPoints)
{
	font_family family;
	font_style style;
	be_plain_font->GetFamilyAndStyle(&family, &style);
	EXPECT_GT(strlen(family), 0u);
	EXPECT_FLOAT_EQ(be_plain_font->Size(), 10);
	EXPECT_FLOAT_EQ(be_bold_font->Size(), 10);
	EXPECT_FLOAT_EQ(be_fixed_font->Size(), 10);
	EXPECT_NE(be_bold_font->Face() & B_BOLD_FACE, 0);
	EXPECT_NE(*be_plain_font, *be_bold_font);
	// A fixed font gives every character the same width.
	EXPECT_FLOAT_EQ(be_fixed_font->StringWidth("iiii"), be_fixed_font->StringWidth("WWWW"));
	EXPECT_LT(be_plain_font->StringWidth("iiii"), be_plain_font->StringWidth("WWWW"));
}

TEST(FontTest, StringWidthGrowsWithTheText)
{
	BFont font(be_plain_font);
	EXPECT_FLOAT_EQ(font.StringWidth(""), 0);
	EXPECT_FLOAT_EQ(font.StringWidth(nullptr), 0);
	float one = font.StringWidth("a");
	float three = font.StringWidth("aaa");
	EXPECT_GT(one, 0);
	// Exact equality means that advances simply add up: no kerning between equal letters and no
	// rounding of the total.
	EXPECT_FLOAT_EQ(three, 3 * one);
	EXPECT_FLOAT_EQ(font.StringWidth("abcdef", 3), font.StringWidth("abc"));
	EXPECT_GT(font.StringWidth("é€"), 0);
	font.SetSize(20);
	// The size went from 10 to 20 points, so the width should about double; 1.5 leaves room for
	// advances that don't scale exactly.
	EXPECT_GT(font.StringWidth("aaa"), three * 1.5f);
}

TEST(FontTest, HeightIsSane)
{
	font_height height;
	be_plain_font->GetHeight(&height);
	EXPECT_GT(height.ascent, 5);
	EXPECT_LE(height.ascent, 12);
	EXPECT_GT(height.descent, 0);
	EXPECT_LT(height.descent, height.ascent);
	EXPECT_GE(height.leading, 0);
	EXPECT_LE(height.ascent + height.descent + height.leading, 16);
}

TEST(FontTest, CopiesAndFamilies)
{
	BFont font(be_plain_font);
	font.SetSize(12);
	BFont copy = font;
	EXPECT_EQ(copy, font);
	EXPECT_FLOAT_EQ(copy.Size(), 12);
	// A failed change must leave the font as it was, which the comparison with the earlier copy
	// shows.
	EXPECT_NE(font.SetFamilyAndStyle("No Such Family Anywhere", NULL), B_OK);
	EXPECT_EQ(copy, font);
	font.SetFace(B_BOLD_FACE);
	EXPECT_EQ(font.Face(), B_BOLD_FACE);
	EXPECT_GT(font.StringWidth("WWW"), copy.StringWidth("WWW"));
}
