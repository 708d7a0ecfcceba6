// Rows of the file list as they land in a shown window's frame.

#include "FilelistItem.h"
#include "TestHome.h"

#include <HeadlessTest.h>

#include <Entry.h>
#include <Font.h>
#include <GraphicsDefs.h>
#include <View.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

const rgb_color kWhite = {255, 255, 255, 255};
// The background of a selected row; an unselected one has kWhite.
const rgb_color kGrey = {180, 180, 180, 255};
const rgb_color kMarker = {0, 128, 0, 255}; // the owner's view colour: what no row paints

// A view that paints what the test gives it.
class Owner : public BView {
public:
	explicit Owner(BRect frame) : BView(frame, "owner", B_FOLLOW_NONE, B_WILL_DRAW) {}
	// Empty until the first Paint call, so the window can be shown before a test has anything to
	// draw.
	std::function<void(BView*)> paint;
	void Draw(BRect) override
	{
		if (paint)
			paint(this);
	}
};

entry_ref RefFor(const std::string& path)
{
	entry_ref ref;
	EXPECT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK) << path;
	return ref;
}

// 256 palette indexes: transparent on the diagonals and in the top-left corner, red elsewhere
// on even rows and blue on odd ones.
std::string IconPattern()
{
	std::string pixels(256, '\0');
	uint8 red = index_for_color(make_color(255, 0, 0));
	uint8 blue = index_for_color(make_color(0, 0, 255));
	for (int y = 0; y < 16; y++) {
		for (int x = 0; x < 16; x++) {
			// Row 5, for instance, is clear at x 5 and 10 and blue elsewhere. The corner breaks
			// the symmetry of the diagonals, and the stripes tell rows from columns, so a mirrored
			// or transposed icon cannot match.
			bool clear = x == y || x == 15 - y || (x < 3 && y < 3);
			pixels[y * 16 + x] = (char)(clear ? B_TRANSPARENT_MAGIC_CMAP8 : y % 2 == 0 ? red : blue);
		}
	}
	return pixels;
}

// Gives a palette entry the alpha of the colour constants above, so that the entry's own alpha has
// no part in a pixel comparison.
rgb_color Opaque(rgb_color color)
{
	color.alpha = 255;
	return color;
}

// Shows one window of 300 by 60 pixels, filled by an Owner, for each test. A test hands Paint a
// drawing function, which runs when the owner draws on the window's thread, and checks the pixels
// of the frame that comes back. Pixels that the function leaves alone show kMarker.
class RowDrawing : public ::testing::Test {
protected:
	void SetUp() override
	{
		window = new BWindow(BRect(40, 40, 40 + 299, 40 + 59), "rows", B_TITLED_WINDOW,
			B_NOT_RESIZABLE | B_NOT_ZOOMABLE);
		owner = new Owner(window->Bounds());
		owner->SetViewColor(kMarker);
		window->AddChild(owner);
		ASSERT_GE(ShowAndWait(window), 0);
	}
	void TearDown() override { QuitWindow(window); }

	// Repaints the owner with paint alone and gives the presented frame.
	HeadlessFrame Paint(std::function<void(BView*)> paint)
	{
		// The new function replaces the last one and the whole view is invalidated, so nothing
		// from an earlier drawing stays in the frame.
		EXPECT_EQ(RunOnWindow(window, [&] {
			owner->paint = paint;
			owner->Invalidate();
		}), B_OK);
		return FrameOf(window);
	}

	// The complete flag is false here, so a background seen in the frame was filled without that
	// flag asking for it.
	HeadlessFrame PaintRow(CFilelistItem* item, BRect frame)
	{
		return Paint([=](BView* v) { item->DrawItem(v, frame, false); });
	}

	// What a row shows of text alone: its background and the string at the row's pen.
	HeadlessFrame PaintText(const std::string& text, BRect frame, rgb_color background)
	{
		return Paint([=](BView* v) {
			v->SetHighColor(background);
			v->FillRect(frame);
			// FillRect paints in the high colour, so black can be set only after the background is
			// filled.
			v->SetHighColor(0, 0, 0);
			BFont font(be_plain_font);
			font.SetSize(10);
			v->SetFont(&font);
			v->DrawString(text.c_str(), BPoint(frame.left + 24, frame.bottom - 4));
		});
	}

	// The attribute holds the small icon of 16 by 16 pixels as 256 bytes, one palette index each,
	// row after row.
	std::string MakeFileWithIcon(const std::string& name, const std::string& icon)
	{
		std::string path = home.MakeFile(name, "some text\n");
		EXPECT_TRUE(TestHome::SetAttribute(path, "BEOS:M:STD_ICON", icon));
		return path;
	}

	TestHome home;
	BWindow* window = nullptr;
	Owner* owner = nullptr;
};

// The box that the text of a row may ink: from the pen on, between ascent and descent.
struct TextBox {
	int32 left, top, right, bottom;
	// All four edges belong to the box.
	bool Contains(int32 x, int32 y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// The box reaches one pixel further than the pen and the font's measures on each side, so ink
// rounded outwards still falls within it. For the frame 0, 0, 200, 16 the baseline is 12 and the
// box starts at x 23, one left of the pen.
TextBox TextBoxFor(const std::string& text, BRect frame)
{
	BFont font(be_plain_font);
	font.SetSize(10);
	font_height height;
	font.GetHeight(&height);
	float baseline = frame.bottom - 4;
	return {int32(frame.left) + 23, int32(baseline - height.ascent) - 1,
		int32(frame.left + 24 + font.StringWidth(text.c_str())) + 1, int32(baseline + height.descent) + 1};
}

// Any difference from the background counts, so the partly covered pixels at the edge of a letter
// are ink as well.
bool Inked(const HeadlessFrame& frame, int32 x, int32 y, rgb_color background)
{
	return frame.ColorAt(x, y) != background;
}

} // namespace

TEST_F(RowDrawing, BackgroundFillsTheWholeFrameWhateverTheCompleteFlag)
{
	// With an icon of transparent pixels alone, the background must show in the icon's place too,
	// and only the text box has to be left out of the check.
	std::string path = MakeFileWithIcon("clear", std::string(256, (char)B_TRANSPARENT_MAGIC_CMAP8));
	entry_ref ref = RefFor(path);
	struct Case {
		bool selected;
		BRect frame;
		rgb_color background;
	} cases[] = {
		{false, BRect(0, 0, 200, 16), kWhite},
		{true, BRect(0, 0, 200, 16), kGrey},
		{false, BRect(10, 20, 280, 45), kWhite},
		{true, BRect(10, 20, 280, 45), kGrey},
	};
	for (const Case& c : cases) {
		CFilelistItem item(&ref);
		if (c.selected)
			item.Select();
		HeadlessFrame frame = PaintRow(&item, c.frame);
		TextBox text = TextBoxFor(path, c.frame);
		int32 wrong = 0;
		for (int32 y = int32(c.frame.top); y <= int32(c.frame.bottom); y++) {
			for (int32 x = int32(c.frame.left); x <= int32(c.frame.right); x++) {
				if (!text.Contains(x, y) && frame.ColorAt(x, y) != c.background)
					wrong++;
			}
		}
		EXPECT_EQ(wrong, 0) << "selected " << c.selected << " at " << c.frame.left << "," << c.frame.top;
		// Nothing beyond the frame.
		EXPECT_EQ(frame.ColorAt(int32(c.frame.right) + 1, int32(c.frame.top)), kMarker);
		// This probe and the one above keep clear of the text, which may itself run on past the
		// frame's right edge.
		EXPECT_EQ(frame.ColorAt(int32(c.frame.left), int32(c.frame.bottom) + 1), kMarker);
		// A frame that starts at the window's left edge has no pixel to its left.
		if (c.frame.left > 0) {
			EXPECT_EQ(frame.ColorAt(int32(c.frame.left) - 1, int32(c.frame.top)), kMarker);
		}
	}
	SaveFrame(window, "row-selected");
}

TEST_F(RowDrawing, PathStartsAtThePenAndIsDrawnWhole)
{
	std::string longName(120, 'w');
	struct Case {
		std::string name;
		BRect frame;
		bool selected;
	} cases[] = {
		{"short.txt", BRect(0, 0, 200, 16), false},
		{"short.txt", BRect(0, 0, 200, 16), true},
		{"tall row.txt", BRect(0, 10, 200, 40), false},
		{longName, BRect(0, 0, 200, 16), false},
	};
	for (const Case& c : cases) {
		std::string path = home.MakeFile(c.name);
		entry_ref ref = RefFor(path);
		CFilelistItem item(&ref);
		if (c.selected)
			item.Select();
		rgb_color background = c.selected ? kGrey : kWhite;
		HeadlessFrame row = PaintRow(&item, c.frame);
		HeadlessFrame expected = PaintText(path, c.frame, background);

		// Right of the icon the row is exactly the path drawn at (left + 24, bottom - 4).
		int32 differ = 0;
		// Starting values that mean no ink yet: 1000 lies below the 60 rows of the window, so the
		// first inked pixel replaces it.
		int32 firstInked = -1, inkTop = 1000, inkBottom = -1;
		for (int32 y = int32(c.frame.top); y <= int32(c.frame.bottom); y++) {
			// The icon takes the 16 columns from left + 4, so left + 20 is the first one to its
			// right.
			for (int32 x = int32(c.frame.left) + 20; x <= int32(c.frame.right); x++) {
				differ += row.ColorAt(x, y) != expected.ColorAt(x, y);
				if (Inked(row, x, y, background)) {
					if (firstInked < 0 || x < firstInked)
						firstInked = x;
					inkTop = std::min(inkTop, y);
					inkBottom = std::max(inkBottom, y);
				}
			}
		}
		EXPECT_EQ(differ, 0) << c.name;
		// Two blank rows would also compare equal, so the ink is checked by itself. Without any,
		// firstInked is still -1 and fails here. The first letter may begin up to 2 pixels in from
		// the pen.
		EXPECT_GE(firstInked, int32(c.frame.left) + 24) << c.name;
		EXPECT_LE(firstInked, int32(c.frame.left) + 26) << c.name;
		font_height height;
		BFont font(be_plain_font);
		font.SetSize(10);
		font.GetHeight(&height);
		float baseline = c.frame.bottom - 4;
		// With the frame's bottom at 16 the baseline is 12: the ink has to start at row 8 or
		// higher and reach down to row 11 at least, without leaving the font's ascent and descent
		// by more than a pixel.
		EXPECT_GE(inkTop, baseline - height.ascent - 1) << c.name;
		EXPECT_LE(inkTop, baseline - 4) << c.name;
		EXPECT_LE(inkBottom, baseline + height.descent + 1) << c.name;
		EXPECT_GE(inkBottom, baseline - 1) << c.name;
		if (c.name == longName) {
			// Not shortened: ink up to the row's right edge, past the frame where the view goes on.
			EXPECT_GT(BFont(font).StringWidth(path.c_str()), c.frame.Width());
			// Three columns are searched at the edge, since the last one alone may fall into a gap
			// between two letters.
			bool inkAtEdge = false, inkBeyond = false;
			for (int32 y = int32(c.frame.top); y <= int32(c.frame.bottom); y++) {
				inkAtEdge |= Inked(row, int32(c.frame.right) - 2, y, background)
					|| Inked(row, int32(c.frame.right) - 1, y, background)
					|| Inked(row, int32(c.frame.right), y, background);
				// Past the frame the untouched colour is kMarker and no longer the row's
				// background.
				for (int32 x = int32(c.frame.right) + 1; x < row.width; x++)
					inkBeyond |= row.ColorAt(x, y) != kMarker;
			}
			EXPECT_TRUE(inkAtEdge);
			EXPECT_TRUE(inkBeyond) << "the text runs on past the row's frame";
		}
	}
	SaveFrame(window, "row-long-path");
}

TEST_F(RowDrawing, IconSitsAtFourOneWithTransparentPixelsShowingTheBackground)
{
	std::string icon = IconPattern();
	std::string path = MakeFileWithIcon("iconic", icon);
	entry_ref ref = RefFor(path);
	const color_map* palette = system_colors();
	// The second frame is moved and taller, which shows that the icon's place is counted from the
	// frame's top left: there it covers 34 to 49 across and 26 to 41 down.
	for (BRect frame : {BRect(0, 0, 200, 16), BRect(30, 25, 230, 50)}) {
		for (bool selected : {false, true}) {
			CFilelistItem item(&ref);
			if (selected)
				item.Select();
			rgb_color background = selected ? kGrey : kWhite;
			HeadlessFrame row = PaintRow(&item, frame);
			int32 left = int32(frame.left) + 4, top = int32(frame.top) + 1;
			int32 wrong = 0;
			for (int32 y = 0; y < 16; y++) {
				for (int32 x = 0; x < 16; x++) {
					uint8 index = (uint8)icon[y * 16 + x];
					rgb_color want = index == B_TRANSPARENT_MAGIC_CMAP8 ? background
						: Opaque(palette->color_list[index]);
					wrong += row.ColorAt(left + x, top + y) != want;
				}
			}
			EXPECT_EQ(wrong, 0) << frame.left << "," << frame.top << " selected " << selected;
			// The icon must have background to its left, to its right and above it. Below there is
			// nothing to check in the first frame, where the icon takes rows 1 to 16 and ends on
			// the last one.
			for (int32 y = top - 1; y <= top + 15; y++) {
				EXPECT_EQ(row.ColorAt(left - 1, y), background) << y;
				EXPECT_EQ(row.ColorAt(left + 16, y), background) << y;
			}
			for (int32 x = left; x < left + 16; x++) {
				EXPECT_EQ(row.ColorAt(x, top - 1), background) << x;
			}
		}
	}
	SaveFrame(window, "row-icon");
}

TEST_F(RowDrawing, RowsThatCannotHaveEverything)
{
	// A file that is gone: no path, and no icon either.
	std::string gonePath = MakeFileWithIcon("gone", IconPattern());
	// The reference has to be made while the file still exists; it then goes on naming a file that
	// is gone.
	entry_ref gone = RefFor(gonePath);
	std::filesystem::remove(gonePath);

	// A file replaced by a link to nothing: its path shows, but it cannot be opened.
	std::string linkPath = MakeFileWithIcon("replaced", IconPattern());
	entry_ref replaced = RefFor(linkPath);
	std::filesystem::remove(linkPath);
	// The link takes the file's old name, so the reference made before leads to it and its path
	// can still be shown.
	std::filesystem::create_symlink(home / "nowhere", linkPath);

	struct Case {
		entry_ref* ref;
		std::string text;
	} cases[] = {
		{&gone, "<missing enclosure>"},
		{&replaced, linkPath},
	};
	BRect frame(0, 0, 200, 16);
	for (const Case& c : cases) {
		for (bool selected : {false, true}) {
			CFilelistItem item(c.ref);
			if (selected)
				item.Select();
			rgb_color background = selected ? kGrey : kWhite;
			HeadlessFrame row = PaintRow(&item, frame);
			HeadlessFrame expected = PaintText(c.text, frame, background);
			int32 differ = 0;
			for (int32 y = 0; y <= 16; y++) {
				for (int32 x = 0; x <= 200; x++)
					differ += row.ColorAt(x, y) != expected.ColorAt(x, y);
			}
			// Background and text only: the icon's place is background alone.
			EXPECT_EQ(differ, 0) << c.text << " selected " << selected;
			// Makes sure there is text at all, because the comparison above would also pass if
			// both frames held only background.
			int32 inked = 0;
			for (int32 y = 0; y <= 16; y++) {
				for (int32 x = 24; x <= 200; x++)
					inked += Inked(row, x, y, background);
			}
			EXPECT_GT(inked, 20) << c.text;
		}
	}
	SaveFrame(window, "row-missing");
}

// Each case gives the view another font or size first, then reads the view's state in the same
// Draw, straight after DrawItem. What the row leaves behind must not depend on what it found, nor
// on whether it stands for a file or a folder.
TEST_F(RowDrawing, OwnerIsLeftWithThePlainFontAtTenAndBlack)
{
	std::string path = MakeFileWithIcon("font", IconPattern());
	entry_ref ref = RefFor(path);
	std::filesystem::create_directories(home / "folder");
	entry_ref folder = RefFor(home / "folder");
	BFont plain(be_plain_font);
	plain.SetSize(10);
	struct Case {
		const BFont* before;
		float size;
		entry_ref* ref;
		bool selected;
	} cases[] = {
		{be_bold_font, 20, &ref, false},
		{be_fixed_font, 7, &ref, true},
		{be_plain_font, 30, &folder, false},
		{be_bold_font, 10, &folder, true},
	};
	for (const Case& c : cases) {
		CFilelistItem item(c.ref);
		if (c.selected)
			item.Select();
		BFont after;
		rgb_color high = {}, low = {};
		// Starts with a mode other than the expected one, so the last check fails if the drawing
		// function never ran.
		drawing_mode mode = B_OP_ALPHA;
		Paint([&](BView* v) {
			BFont before(c.before);
			before.SetSize(c.size);
			v->SetFont(&before);
			v->SetDrawingMode(B_OP_COPY);
			item.DrawItem(v, BRect(0, 0, 200, 16), false);
			v->GetFont(&after);
			high = v->HighColor();
			low = v->LowColor();
			mode = v->DrawingMode();
		});
		EXPECT_TRUE(after == plain) << c.size;
		EXPECT_EQ(after.Size(), 10);
		EXPECT_EQ(high, make_color(0, 0, 0, 255));
		// The low colour is left at the row's background, which differs with the selection.
		EXPECT_EQ(low, c.selected ? kGrey : kWhite);
		EXPECT_EQ(mode, B_OP_COPY);
	}
}
