/*
 * Drives a shown BTextControl with simulated keys, clicks and clipboard contents and checks its
 * text, selection, messages and pixels. The fixture builds a fresh window and field for each test;
 * events go in through Display(), SyncWindow waits for them, and the helpers read the field inside
 * RunOnWindow. Selections are byte offsets into UTF-8 text, so a three-byte character moves the
 * caret by three. The drawing tests find the caret and the focus mark by colour, at places
 * computed from the field's frame.
 */
#include "ControlsTest.h"

#include <AppDefs.h>
#include <TextControl.h>

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace {

const uint32 kEdited = 'edit';

struct Key {
	std::string bytes;
	uint32 modifiers = 0;
};

// The bytes are copied into the Key, so a table row can pass c_str() of a local string.
Key Press(const char* bytes, uint32 modifiers = 0)
{
	return Key{bytes, modifiers};
}

const char kLeft[] = {B_LEFT_ARROW, 0};
const char kRight[] = {B_RIGHT_ARROW, 0};
const char kHome[] = {B_HOME, 0};
const char kEnd[] = {B_END, 0};
const char kBackspace[] = {B_BACKSPACE, 0};
const char kDelete[] = {(char)B_DELETE, 0};

struct EditCase {
	const char* name;
	const char* initial;
	const char* clipboardBefore; // NULL: leave it
	std::vector<Key> keys;       // a key of several bytes is one character typed
	const char* text;
	// Byte offsets; start and end are equal when there is a caret and no selection.
	int32 selectionStart;
	int32 selectionEnd;
	const char* clipboardAfter; // NULL: not checked
};

class TextControlTest : public ::testing::Test {
protected:
	// The window is created first, as TearDown runs even when the assertion here fails and the
	// test body is skipped.
	void SetUp() override
	{
		window = new RecordingWindow();
		BView* panel = AddPanel(window);
		field = new BTextControl(BRect(10, 10, 210, 24), "field", NULL, "", new BMessage(kEdited));
		panel->AddChild(field);
		id = ShowAndWait(window);
		ASSERT_GE(id, 0);
	}

	void TearDown() override { QuitWindow(window); }

	// Takes the focus so that keys reach the field. The cases count on the caret being at the end
	// of the new text: backspace on an a and a euro sign has to leave the a.
	void Start(const char* text)
	{
		RunOnWindow(window, [&] {
			field->MakeFocus(true);
			field->SetText(text);
		});
	}

	std::string Text()
	{
		std::string text;
		RunOnWindow(window, [&] { text = field->Text(); });
		return text;
	}

	std::pair<int32, int32> Selection()
	{
		int32 start = -1, end = -1;
		RunOnWindow(window, [&] { field->GetSelection(&start, &end); });
		return {start, end};
	}

	// Measured with the field's own font, so click positions hold whatever the font's widths are.
	float Width(const char* text)
	{
		float width = 0;
		RunOnWindow(window, [&] { width = field->StringWidth(text); });
		return width;
	}

	RecordingWindow* window = nullptr;
	BTextControl* field = nullptr;
	int32 id = -1;
};

// The rows share one field and one clipboard: Start replaces the text, but a row with no
// clipboardBefore inherits what earlier rows left there.
TEST_F(TextControlTest, EditingCases)
{
	const std::string euro = "\xe2\x82\xac";     // three bytes
	const std::string eAcute = "\xc3\xa9";       // two bytes
	const std::string smile = "\xf0\x9f\x98\x80"; // four bytes
	// In the arrow case a, euro and b take five bytes: Left goes from 5 to 4, then to 1, and
	// typing X puts the caret at 2. In the line break case CR LF gives one blank, two newlines
	// give one blank and the last newline gives none, which leaves 13 bytes.
	const EditCase cases[] = {
		{"types ASCII", "", NULL, {Press("a"), Press("b"), Press("c")}, "abc", 3, 3, NULL},
		{"types one character of several bytes per key", "", NULL,
			{Press(eAcute.c_str()), Press(euro.c_str()), Press(smile.c_str())},
			"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 9, 9, NULL},
		{"backspace removes a whole character", "a\xe2\x82\xac", NULL, {Press(kBackspace)}, "a", 1, 1, NULL},
		{"delete removes the character after the caret", "\xc3\xa9\xe2\x82\xac" "x", NULL,
			{Press(kHome), Press(kDelete)}, "\xe2\x82\xac" "x", 0, 0, NULL},
		{"arrows step over characters, not bytes", "a\xe2\x82\xac" "b", NULL,
			{Press(kLeft), Press(kLeft), Press("X")}, "aX\xe2\x82\xac" "b", 2, 2, NULL},
		{"right arrow after home", "\xf0\x9f\x98\x80z", NULL, {Press(kHome), Press(kRight), Press("-")},
			"\xf0\x9f\x98\x80-z", 5, 5, NULL},
		{"shift and arrows select, typing replaces", "hello", NULL,
			{Press(kLeft, B_SHIFT_KEY), Press(kLeft, B_SHIFT_KEY), Press("p")}, "help", 4, 4, NULL},
		{"shift and home select to the start", "abc", NULL, {Press(kHome, B_SHIFT_KEY)}, "abc", 0, 3, NULL},
		{"backspace removes the selection", "abc", NULL, {Press(kHome, B_SHIFT_KEY), Press(kBackspace)},
			"", 0, 0, NULL},
		{"home and end", "abc", NULL, {Press(kHome), Press("1"), Press(kEnd), Press("2")}, "1abc2", 5, 5, NULL},
		{"select all", "abc", NULL, {Press("a", B_CONTROL_KEY)}, "abc", 0, 3, NULL},
		{"select all then type", "abc", NULL, {Press("a", B_CONTROL_KEY), Press("z")}, "z", 1, 1, NULL},
		{"left collapses a selection to its start", "abcd", NULL,
			{Press("a", B_CONTROL_KEY), Press(kLeft)}, "abcd", 0, 0, NULL},
		{"copy and paste", "abc", "", {Press("a", B_CONTROL_KEY), Press("c", B_CONTROL_KEY),
			Press(kEnd), Press("v", B_CONTROL_KEY)}, "abcabc", 6, 6, "abc"},
		{"cut", "abc", "", {Press(kLeft, B_SHIFT_KEY), Press("x", B_CONTROL_KEY)}, "ab", 2, 2, "c"},
		{"paste replaces the selection", "abc", "\xc3\xa9t\xc3\xa9",
			{Press(kHome, B_SHIFT_KEY), Press("v", B_CONTROL_KEY)}, "\xc3\xa9t\xc3\xa9", 5, 5, NULL},
		{"pasted line breaks become blanks", "", "one\r\ntwo\n\nthree\n",
			{Press("v", B_CONTROL_KEY)}, "one two three", 13, 13, NULL},
		{"pasted text loses control characters and bad bytes", "", "a\tb\x01\xff" "c",
			{Press("v", B_CONTROL_KEY)}, "a bc", 4, 4, NULL},
		{"backspace at the start and delete at the end change nothing", "ab", NULL,
			{Press(kDelete), Press(kHome), Press(kBackspace)}, "ab", 0, 0, NULL},
		{"control keys are not typed", "ab", NULL, {Press("q", B_CONTROL_KEY), Press("\x1b")}, "ab", 2, 2, NULL},
	};
	for (const EditCase& c : cases) {
		SCOPED_TRACE(c.name);
		Start(c.initial);
		if (c.clipboardBefore != NULL)
			Display()->SetClipboardText(c.clipboardBefore);
		for (const Key& key : c.keys)
			ASSERT_EQ(Display()->PressKey(id, key.bytes.c_str(), key.modifiers), B_OK);
		SyncWindow(window);
		EXPECT_EQ(Text(), c.text);
		EXPECT_EQ(Selection(), std::make_pair(c.selectionStart, c.selectionEnd));
		if (c.clipboardAfter != NULL) {
			std::string clipboard;
			Display()->GetClipboardText(&clipboard);
			EXPECT_EQ(clipboard, c.clipboardAfter);
		}
	}
	// None of these edits invokes the control: Enter is not pressed and the focus stays in the
	// field.
	EXPECT_EQ(window->Count(kEdited), 0);
}

TEST_F(TextControlTest, TextIsNeverNullAndSetTextReplacesAll)
{
	RunOnWindow(window, [&] {
		EXPECT_STREQ(field->Text(), "");
		field->SetText("first");
		field->SetText(NULL);
		EXPECT_STREQ(field->Text(), "");
		field->SetText("second");
		EXPECT_STREQ(field->Text(), "second");
	});
}

TEST_F(TextControlTest, EnterInvokesTheMessageAndTabMovesOn)
{
	BTextControl* other = nullptr;
	RunOnWindow(window, [&] {
		other = new BTextControl(BRect(10, 40, 210, 54), "other", NULL, "", NULL);
		field->Parent()->AddChild(other);
	});
	Start("x");
	Display()->PressKey(id, "\n");
	BMessage invoked;
	ASSERT_TRUE(window->WaitFor(kEdited, &invoked));
	void* source = nullptr;
	EXPECT_EQ(invoked.FindPointer("source", &source), B_OK);
	// The message holds the pointer as void*, so the field is cast to BControl first: a base class
	// may lie at another address than the whole object.
	EXPECT_EQ(source, static_cast<BControl*>(field));
	Display()->PressKey(id, "\t");
	SyncWindow(window);
	RunOnWindow(window, [&] { EXPECT_EQ(window->CurrentFocus(), other); });
	EXPECT_EQ(Text(), "x");
}

TEST_F(TextControlTest, ClickPlacesTheCaretAndDragSelects)
{
	Start("hello world");
	RunOnWindow(window, [&] { field->MakeFocus(false); });
	float y = 17;
	float left = 14; // the field's left edge, its two-pixel frame and two of padding
	Display()->Click(id, BPoint(left + std::round(Width("hel")), y));
	SyncWindow(window);
	RunOnWindow(window, [&] { EXPECT_TRUE(field->IsFocus()); });
	EXPECT_EQ(Selection(), std::make_pair(3, 3));

	// One pixel into the h is nearer to offset 0 than to 1, so the drag starts at 0.
	Display()->MouseDown(id, BPoint(left + 1, y));
	Display()->MouseMoved(id, BPoint(left + std::round(Width("hello")), y), B_PRIMARY_MOUSE_BUTTON);
	Display()->MouseUp(id, BPoint(left + std::round(Width("hello")), y));
	SyncWindow(window);
	EXPECT_EQ(Selection(), std::make_pair(0, 5));

	// Shift keeps the drag's anchor at 0, and a click 20 pixels past the text counts as its end,
	// 11.
	Display()->Click(id, BPoint(left + std::round(Width("hello world")) + 20, y), B_SHIFT_KEY);
	SyncWindow(window);
	EXPECT_EQ(Selection(), std::make_pair(0, 11));

	// The 2 is the click count: a double click inside "world" selects the word, from 6 to 11.
	Display()->Click(id, BPoint(left + std::round(Width("hello wo")), y), 0, 2);
	SyncWindow(window);
	EXPECT_EQ(Selection(), std::make_pair(6, 11));
}

// The columns of the field whose pixels are dark from the top of the text area to its bottom:
// the caret.
std::vector<int32> CaretColumns(const HeadlessFrame& frame, BRect box)
{
	// A column counts when each tested row is dark in all three channels. The margins skip the
	// frame, and the box needs a Height() of at least 6: with no rows to test, every column would
	// pass.
	std::vector<int32> columns;
	for (int32 x = int32(box.left) + 2; x <= int32(box.right) - 2; x++) {
		bool dark = true;
		for (int32 y = int32(box.top) + 3; y <= int32(box.bottom) - 3; y++) {
			rgb_color c = frame.ColorAt(x, y);
			if (c.red > 60 || c.green > 60 || c.blue > 60)
				dark = false;
		}
		if (dark)
			columns.push_back(x);
	}
	return columns;
}

TEST_F(TextControlTest, LongTextScrollsInsideTheFieldAndTheCaretShowsOnlyWithFocus)
{
	Start("");
	BRect box;
	RunOnWindow(window, [&] { box = field->Frame(); });
	// Sixty of these have to be wider than the field, so that it must scroll to keep the caret in
	// view at the right edge.
	std::string longText(60, 'm');
	Display()->TypeText(id, longText.c_str());
	HeadlessFrame frame = FrameOf(window);
	std::vector<int32> caret = CaretColumns(frame, box);
	ASSERT_EQ(caret.size(), 1u);
	EXPECT_GE(caret[0], box.right - 5);
	// The input method is told where the caret is drawn.
	auto imeCaret = [&] {
		HeadlessSurfaceInfo info;
		EXPECT_EQ(Display()->GetSurface(id, &info), B_OK);
		return info.text_caret;
	};
	EXPECT_EQ(imeCaret().left, caret[0]);
	EXPECT_GE(imeCaret().top, box.top);
	EXPECT_LE(imeCaret().bottom, box.bottom);
	// Text runs up to the box's left edge: it is scrolled, not squeezed.
	bool inked = false;
	// One dark pixel in this strip near the left edge is enough; text that began further right
	// would leave it blank.
	for (int32 x = int32(box.left) + 3; x <= int32(box.left) + 12; x++) {
		for (int32 y = int32(box.top) + 8; y <= int32(box.top) + 11; y++)
			inked = inked || frame.ColorAt(x, y).red < 128;
	}
	EXPECT_TRUE(inked);

	Display()->PressKey(id, kHome);
	frame = FrameOf(window);
	caret = CaretColumns(frame, box);
	ASSERT_EQ(caret.size(), 1u);
	// Home scrolls back to the start: two pixels of frame and two of padding put the caret at x
	// 14.
	EXPECT_EQ(caret[0], box.left + 4);
	EXPECT_EQ(imeCaret().left, caret[0]);
	SaveFrame(window, "controls-text-field-focused");

	RunOnWindow(window, [&] { field->MakeFocus(false); });
	frame = FrameOf(window);
	EXPECT_TRUE(CaretColumns(frame, box).empty());
	EXPECT_EQ(Text(), longText);
}

TEST_F(TextControlTest, FocusMarkAndHeightFitTheFont)
{
	BRect frame;
	RunOnWindow(window, [&] { frame = field->Frame(); });
	// The field keeps its top-left corner and grows to hold a line of its font.
	EXPECT_EQ(frame.LeftTop(), BPoint(10, 10));
	EXPECT_GE(frame.Height(), 14);
	// One pixel in from the left is inside the two-pixel frame, where the focus colour is drawn.
	rgb_color unfocused = PixelOf(window, int32(frame.left) + 1, int32(frame.top) + 5);
	RunOnWindow(window, [&] { field->MakeFocus(true); });
	rgb_color focused = PixelOf(window, int32(frame.left) + 1, int32(frame.top) + 5);
	EXPECT_TRUE(SameColor(focused, make_color(0, 0, 229)));
	EXPECT_FALSE(SameColor(unfocused, focused));

	BTextControl* flat = nullptr;
	RunOnWindow(window, [&] {
		// This field asks for a height of only 6 and must end up as tall as the first, so the font
		// decides and not the frame given.
		flat = new BTextControl(BRect(10, 40, 210, 46), "flat", "Label:", "", NULL);
		field->Parent()->AddChild(flat);
	});
	RunOnWindow(window, [&] {
		EXPECT_EQ(flat->Frame().LeftTop(), BPoint(10, 40));
		EXPECT_EQ(flat->Frame().Height(), frame.Height());
		EXPECT_STREQ(flat->Label(), "Label:");
		EXPECT_GT(flat->Divider(), flat->StringWidth("Label:"));
	});
}

} // namespace

namespace {

TEST_F(TextControlTest, HiddenTypingDrawsOneBulletACharacterAndKeepsTheTextFromTheClipboard)
{
	BTextControl* shown = nullptr;
	RunOnWindow(window, [&] {
		field->HideTyping(true);
		shown = new BTextControl(BRect(10, 40, 210, 54), "shown", NULL, "", NULL);
		field->Parent()->AddChild(shown);
	});
	Start("");
	// Six characters in nine bytes: four of one byte, one of three and one of two. A bullet for
	// each byte would show nine.
	const char* typed = "pa s\xe2\x82\xac\xc3\xa9";
	Display()->TypeText(id, typed);
	SyncWindow(window);
	EXPECT_EQ(Text(), typed);
	RunOnWindow(window, [&] {
		EXPECT_TRUE(field->IsTypingHidden());
		EXPECT_FALSE(shown->IsTypingHidden());
		shown->SetText("\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2");
		// The caret and the focus mark would make the two fields differ, so the comparison is made
		// without them.
		field->MakeFocus(false);
	});
	// The hidden field looks exactly like one showing six bullets.
	HeadlessFrame frame = FrameOf(window);
	BRect box;
	RunOnWindow(window, [&] { box = field->Frame(); });
	int32 differing = 0;
	// Row y of the first field is matched with row 40 + y, as the second field starts at 40.
	for (int32 y = 0; y <= int32(box.Height()); y++) {
		for (int32 x = int32(box.left); x <= int32(box.right); x++)
			differing += !SameColor(frame.ColorAt(x, int32(box.top) + y), frame.ColorAt(x, 40 + y));
	}
	EXPECT_EQ(differing, 0);

	// Copy and cut give nothing away; paste still goes in.
	RunOnWindow(window, [&] { field->MakeFocus(true); });
	Display()->SetClipboardText("before");
	Display()->PressKey(id, "a", B_CONTROL_KEY);
	Display()->PressKey(id, "c", B_CONTROL_KEY);
	// Cut must leave the text alone as well as the clipboard.
	Display()->PressKey(id, "x", B_CONTROL_KEY);
	SyncWindow(window);
	std::string clipboard;
	Display()->GetClipboardText(&clipboard);
	EXPECT_EQ(clipboard, "before");
	EXPECT_EQ(Text(), typed);
	// The selection from Ctrl+A still stands, so the paste replaces the whole text.
	Display()->PressKey(id, "v", B_CONTROL_KEY);
	SyncWindow(window);
	EXPECT_EQ(Text(), "before");
	// Word steps see no words: they go to the ends.
	const char backspace[] = {B_BACKSPACE, 0};
	// A stop at the blank would leave "two " and show where the words divide.
	RunOnWindow(window, [&] { field->SetText("two words"); });
	Display()->PressKey(id, backspace, B_CONTROL_KEY);
	SyncWindow(window);
	EXPECT_EQ(Text(), "");
}

TEST_F(TextControlTest, EditsSendTheModificationMessageAndLeavingAfterAnEditInvokes)
{
	const uint32 kModified = 'modi';
	BTextControl* other = nullptr;
	RunOnWindow(window, [&] {
		field->SetModificationMessage(new BMessage(kModified));
		other = new BTextControl(BRect(10, 40, 210, 54), "other", NULL, "", NULL);
		field->Parent()->AddChild(other);
	});
	Start("x");
	const char tab[] = {B_TAB, 0};
	// The steps depend on their order, and the counts are running totals. Typing two characters
	// gives 2 modifications, the paste makes 3, and Tab then invokes once. Coming back and leaving
	// again adds nothing, as no edit is pending.
	struct Step {
		const char* name;
		std::function<void()> act;
		int32 modified; // the counts after the step
		int32 invoked;
	} steps[] = {
		{"typing", [&] { Display()->TypeText(id, "ab"); }, 2, 0},
		{"moving the caret", [&] { Display()->PressKey(id, kLeft); }, 2, 0},
		{"text set by the program", [&] { RunOnWindow(window, [&] { field->SetText("set"); }); }, 2, 0},
		{"paste", [&] { Display()->SetClipboardText("p"); Display()->PressKey(id, "v", B_CONTROL_KEY); }, 3, 0},
		{"leaving after edits", [&] { Display()->PressKey(id, tab); }, 3, 1},
		{"coming back", [&] { RunOnWindow(window, [&] { field->MakeFocus(true); }); }, 3, 1},
		{"leaving without an edit", [&] { Display()->PressKey(id, tab); }, 3, 1},
		{"enter after an edit", [&] {
			// Tab moved the focus away in the step before. Backspace is the edit that makes 4 and
			// Enter the invocation that makes 2; Enter settles the edit, so leaving afterwards
			// sends nothing more.
			RunOnWindow(window, [&] { field->MakeFocus(true); });
			Display()->PressKey(id, kBackspace);
			Display()->PressKey(id, "\n");
		}, 4, 2},
		{"leaving after enter", [&] { Display()->PressKey(id, tab); }, 4, 2},
	};
	for (const Step& step : steps) {
		SCOPED_TRACE(step.name);
		step.act();
		SyncWindow(window);
		EXPECT_EQ(window->Count(kModified), step.modified);
		EXPECT_EQ(window->Count(kEdited), step.invoked);
	}
	BMessage modified;
	ASSERT_TRUE(window->WaitFor(kModified, &modified));
	void* source = nullptr;
	EXPECT_EQ(modified.FindPointer("source", &source), B_OK);
	EXPECT_EQ(source, static_cast<BControl*>(field));
}

} // namespace
