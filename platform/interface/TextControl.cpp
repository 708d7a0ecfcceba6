/*
 * A one-line text field with a label to its left. Keys, mouse and clipboard messages change the
 * text, caret and anchor held in Editor, then scroll the caret into view and invalidate; Draw
 * works the picture out from that state. User edits go through Edited, which sends the
 * modification message and marks the text as changed. The control's own message goes out on Enter,
 * on the accessible action, or when a changed field loses the focus. Offsets count bytes of the
 * real text, so hidden typing converts them with ToShown and FromShown around measuring and hit
 * testing.
 */
#include <AppDefs.h>

#include "AccessibleNode.h"
#include <TextControl.h>

#include "ControlLook.h"
#include "Utf8.h"
#include "ViewInput.h"

#include <DisplayDriver.h>
#include <Message.h>
#include <Window.h>

#include <algorithm>
#include <cmath>

// The field's state: the text, the caret and selection as byte offsets at character starts,
// and how far the text is scrolled to the left inside the box.
struct BTextControl::Editor {
	std::string text;
	int32 caret = 0;
	// The end of the selection that stays put while the caret moves. Equal to caret when nothing
	// is selected.
	int32 anchor = 0;
	float scroll = 0;
	float divider = 0;
	// Until SetDivider is called, Divider() works the position out from the label's width.
	bool dividerSet = false;
	alignment labelAlign = B_ALIGN_LEFT;
	alignment textAlign = B_ALIGN_LEFT;
	bool dragging = false;
	bool hidden = false;
	// The user changed the text since the field took the focus.
	bool changed = false;
	std::unique_ptr<BMessage> modification;

	int32 SelectionStart() const { return std::min(caret, anchor); }
	int32 SelectionEnd() const { return std::max(caret, anchor); }
	bool HasSelection() const { return caret != anchor; }

	// Serves for inserting, replacing and deleting: an empty selection inserts at the caret, an
	// empty string deletes. Replacing bytes 1..3 of "hello" with "a" gives "halo" and puts the
	// caret at 1 + 1 = 2.
	void ReplaceSelection(const std::string& with)
	{
		int32 start = SelectionStart();
		text.replace(start, SelectionEnd() - start, with);
		caret = anchor = start + int32(with.size());
	}

	// Hidden text has no words to show: word steps go to its ends.
	int32 WordStart(int32 offset) const
	{
		if (hidden)
			return 0;
		// Steps back over separators first, then over the word before them. In "one two  " from
		// offset 9, the first loop stops at 7 and the second at 4.
		while (offset > 0 && !Utf8::IsWordByte(uint8(text[Utf8::Previous(text, offset)])))
			offset = Utf8::Previous(text, offset);
		while (offset > 0 && Utf8::IsWordByte(uint8(text[Utf8::Previous(text, offset)])))
			offset = Utf8::Previous(text, offset);
		return offset;
	}

	void ScrollToCaret(BTextControl* control);
	void Edited(BTextControl* control, const std::string& before);

	// What is drawn: the text, or one bullet for each of its characters.
	std::string Shown() const
	{
		if (!hidden)
			return text;
		std::string bullets;
		for (int32 offset = 0; offset < int32(text.size()); offset = Utf8::Next(text, offset))
			bullets += kBullet;
		return bullets;
	}

	// Maps an offset in the text to the same character's offset in Shown(). A bullet takes three
	// bytes in UTF-8, and sizeof minus one leaves out the closing zero. For "aé", offset 3 is two
	// characters in, which gives 6.
	int32 ToShown(int32 offset) const
	{
		if (!hidden)
			return offset;
		int32 characters = 0;
		for (int32 at = 0; at < offset; at = Utf8::Next(text, at))
			characters++;
		return characters * int32(sizeof(kBullet) - 1);
	}

	// The reverse of ToShown: 6 shown bytes are two bullets, and two steps through "aé" lead back
	// to offset 3.
	int32 FromShown(int32 shown) const
	{
		if (!hidden)
			return shown;
		int32 offset = 0;
		for (int32 i = 0; i < shown / int32(sizeof(kBullet) - 1); i++)
			offset = Utf8::Next(text, offset);
		return offset;
	}

	static constexpr char kBullet[] = "\u2022";

	// The forward twin of WordStart: over separators first, then to the end of the word. In "one
	// two", offset 3 leads to 7.
	int32 WordEnd(int32 offset) const
	{
		int32 size = int32(text.size());
		if (hidden)
			return size;
		while (offset < size && !Utf8::IsWordByte(uint8(text[offset])))
			offset = Utf8::Next(text, offset);
		while (offset < size && Utf8::IsWordByte(uint8(text[offset])))
			offset = Utf8::Next(text, offset);
		return offset;
	}
};

namespace {

const float kFrameInset = 2;
const float kTextPadding = 2;

float TextHeight(BView* view)
{
	font_height height;
	view->GetFontHeight(&height);
	return std::ceil(height.ascent) + std::ceil(height.descent);
}

// One-line fields are at least as high as one line of their font in its box.
void GrowToFont(BView* view)
{
	// A view's height is one less than its count of pixel rows, hence the - 1. An ascent of 10.2
	// and a descent of 2.6 round up to 11 + 3, and 14 + 4 - 1 gives 17, which is 18 rows.
	float needed = TextHeight(view) + 2 * kFrameInset - 1;
	if (view->Bounds().Height() < needed)
		view->ResizeTo(view->Bounds().Width(), needed);
}

} // namespace

BTextControl::BTextControl(BRect frame, const char* name, const char* label, const char* initialText,
	BMessage* message, uint32 resizingMode, uint32 flags)
	: BControl(frame, name, label, message, resizingMode, flags),
	  fEditor(new Editor)
{
	fEditor->text = Utf8::Clean(initialText != NULL ? initialText : "", true);
	fEditor->caret = fEditor->anchor = int32(fEditor->text.size());
	GrowToFont(this);
}

BTextControl::~BTextControl()
{
}

// A change made by the program, so it doesn't go through Edited and sends no modification message.
void BTextControl::SetText(const char* text)
{
	fEditor->text = text != NULL ? text : "";
	fEditor->caret = fEditor->anchor = int32(fEditor->text.size());
	fEditor->scroll = 0;
	Invalidate();
}

const char* BTextControl::Text() const
{
	return fEditor->text.c_str();
}

void BTextControl::SetDivider(float position)
{
	fEditor->divider = std::max(0.0f, position);
	fEditor->dividerSet = true;
	Invalidate();
}

float BTextControl::Divider() const
{
	if (fEditor->dividerSet)
		return fEditor->divider;
	if (Label() == NULL || Label()[0] == '\0')
		return 0;
	// The 6 keeps the box off the label: a label 40.3 wide puts the box at 41 + 6 = 47.
	return std::ceil(StringWidth(Label())) + 6;
}

void BTextControl::SetAlignment(alignment label, alignment text)
{
	fEditor->labelAlign = label;
	fEditor->textAlign = text;
	Invalidate();
}

void BTextControl::Select(int32 start, int32 end)
{
	const std::string& text = fEditor->text;
	int32 size = int32(text.size());
	// Clamping comes first, so that Align gets an offset within the text; Align then moves it to a
	// character boundary, as the rest of the editor relies on.
	start = Utf8::Align(text, std::clamp(start, 0, size));
	end = Utf8::Align(text, std::clamp(end, 0, size));
	// A reversed range is accepted, and the caret ends up at the higher end: 5 and 2 become anchor
	// 2 and caret 5.
	if (end < start)
		std::swap(start, end);
	fEditor->anchor = start;
	fEditor->caret = end;
	Invalidate();
}

void BTextControl::GetSelection(int32* start, int32* end) const
{
	if (start != NULL)
		*start = fEditor->SelectionStart();
	if (end != NULL)
		*end = fEditor->SelectionEnd();
}

void BTextControl::SelectAll()
{
	Select(0, int32(fEditor->text.size()));
}

// Takes ownership of the message and deletes the one held before. NULL turns the notices off.
void BTextControl::SetModificationMessage(BMessage* message)
{
	fEditor->modification.reset(message);
}

BMessage* BTextControl::ModificationMessage() const
{
	return fEditor->modification.get();
}

void BTextControl::HideTyping(bool hide)
{
	fEditor->hidden = hide;
	// Bullets and letters differ in width, so the old scroll position means nothing after the
	// switch.
	fEditor->scroll = 0;
	Invalidate();
}

bool BTextControl::IsTypingHidden() const
{
	return fEditor->hidden;
}

void BTextControl::AttachedToWindow()
{
	BControl::AttachedToWindow();
	// Setting a font doesn't resize a view, so a font chosen after construction is allowed for
	// here.
	GrowToFont(this);
}

namespace {

struct FieldGeometry {
	BRect box;
	BRect text; // the columns the text may show in
	float baseline;
};

// Drawing, hit testing and scrolling take their columns from here, so a change of inset reaches
// all three. Bounds of 0..199 with the divider at 50 give a box at 50..199 and text columns
// 54..195.
FieldGeometry Geometry(BTextControl* control)
{
	FieldGeometry g;
	BRect bounds = control->Bounds();
	g.box = BRect(bounds.left + control->Divider(), bounds.top, bounds.right, bounds.bottom);
	g.text = g.box.InsetByCopy(kFrameInset + kTextPadding, kFrameInset);
	g.baseline = ControlLook::CenteredBaseline(control, g.box.InsetByCopy(0, kFrameInset));
	return g;
}

} // namespace

// The order matters. The text is drawn at full length, so it may run past its columns; the
// padding, label area and frame come after it and cover the excess, and the label goes on last
// over its freshly filled ground.
void BTextControl::Draw(BRect)
{
	Editor& e = *fEditor;
	FieldGeometry g = Geometry(this);
	BRect bounds = Bounds();
	bool focused = IsFocus() && Window() != NULL && Window()->IsActive();
	rgb_color background = IsEnabled() ? ControlLook::Light() : ControlLook::Panel();

	SetHighColor(background);
	FillRect(g.box.InsetByCopy(kFrameInset, kFrameInset));

	// The text, in three runs so that each is smoothed against what lies beneath it.
	float origin = std::round(g.text.left - e.scroll);
	std::string shown = e.Shown();
	float textWidth = StringWidth(shown.c_str());
	float room = g.text.Width() + 1;
	// Alignment counts only while the text fits; a longer one is placed by the scroll position. A
	// text 40 wide in a room of 142 moves by 102 for right and 51 for centre.
	if (textWidth < room && e.textAlign != B_ALIGN_LEFT)
		origin += std::floor(e.textAlign == B_ALIGN_RIGHT ? room - textWidth : (room - textWidth) / 2);
	int32 selStart = e.SelectionStart();
	int32 selEnd = e.SelectionEnd();
	bool showSelection = focused && e.HasSelection();
	rgb_color textColor = IsEnabled() ? ControlLook::Text() : ControlLook::DisabledText();
	const char* chars = shown.c_str();
	auto xAt = [&](int32 offset) { return origin + StringWidth(chars, e.ToShown(offset)); };
	if (showSelection) {
		// Rounded outward to cover each column the run touches: 10.3 to 20.6 fills 10..20, the
		// right edge being inclusive.
		float left = std::floor(xAt(selStart));
		float right = std::ceil(xAt(selEnd)) - 1;
		SetHighColor(ControlLook::Selection());
		FillRect(BRect(left, g.text.top, right, g.text.bottom));
		SetHighColor(textColor);
		SetLowColor(background);
		DrawString(chars, BPoint(origin, g.baseline));
		// The selected run again over its highlight.
		SetLowColor(ControlLook::Selection());
		MovePenTo(BPoint(xAt(selStart), g.baseline));
		DrawString(chars + e.ToShown(selStart), e.ToShown(selEnd) - e.ToShown(selStart));
	} else {
		SetHighColor(textColor);
		SetLowColor(background);
		DrawString(chars, BPoint(origin, g.baseline));
	}
	if (focused && IsEnabled()) {
		// The clamp keeps the caret line within the text columns, where the strips painted below
		// can't cover it.
		float x = std::clamp(std::floor(xAt(e.caret)), g.text.left, g.text.right);
		if (!e.HasSelection()) {
			SetHighColor(ControlLook::Text());
			StrokeLine(BPoint(x, g.text.top + 1), BPoint(x, g.text.bottom - 1));
		}
		if (Window() != NULL && Window()->Surface() != NULL) {
			// The caret's rectangle is passed relative to the window, so the window's corner is
			// taken off the screen position again. It is sent during a selection too, when no
			// caret line is drawn.
			BRect frame = Window()->Frame();
			Window()->Surface()->SetTextCaret(ConvertToScreen(BRect(x, g.text.top, x, g.text.bottom))
				.OffsetByCopy(-frame.left, -frame.top));
		}
	}

	// Whatever ran outside the text columns is painted over: padding, frame and label.
	SetHighColor(background);
	// With text columns from 54 this fills 52 and 53, and the frame drawn later takes 50 and 51.
	FillRect(BRect(g.text.left - kTextPadding, g.text.top, g.text.left - 1, g.text.bottom));
	FillRect(BRect(g.text.right + 1, g.text.top, g.text.right + kTextPadding, g.text.bottom));
	if (g.box.left > bounds.left) {
		SetHighColor(ViewColor());
		FillRect(BRect(bounds.left, bounds.top, g.box.left - 1, bounds.bottom));
	}
	ControlLook::DrawSunkenFrame(this, g.box);
	if (focused)
		ControlLook::StrokeFrame(this, g.box.InsetByCopy(1, 1), ControlLook::Focus());

	if (Label() != NULL && g.box.left > bounds.left) {
		float width = StringWidth(Label());
		float x = bounds.left;
		// Leaves 4 pixels between label and box. With the box at 50 the label has 46, so a
		// right-aligned label 30 wide starts at 16.
		float space = g.box.left - bounds.left - 4;
		if (e.labelAlign == B_ALIGN_RIGHT)
			x = bounds.left + space - width;
		else if (e.labelAlign == B_ALIGN_CENTER)
			x = bounds.left + std::floor((space - width) / 2);
		SetHighColor(textColor);
		SetLowColor(ViewColor());
		DrawString(Label(), BPoint(x, g.baseline));
	}
	SetLowColor(ViewColor());
}

namespace {

// The character boundary nearest to a point's x, in the text as drawn.
int32 ShownOffsetAt(BTextControl* control, const std::string& text, float scroll, float x)
{
	FieldGeometry g = Geometry(control);
	float local = x - std::round(g.text.left - scroll);
	int32 offset = 0;
	float previous = 0;
	while (offset < int32(text.size())) {
		int32 next = Utf8::Next(text, offset);
		float position = control->StringWidth(text.c_str(), next);
		// The middle of a character decides which side of it is hit. With characters 8 wide, 11
		// falls short of the second one's middle at 12 and gives offset 1, while 13 gives 2.
		// Points left of the text give 0, points past it the text's size.
		if (local < (previous + position) / 2)
			return offset;
		offset = next;
		previous = position;
	}
	return offset;
}

} // namespace

// Keeps the caret inside the visible columns and the text's end from leaving a gap.
void BTextControl::Editor::ScrollToCaret(BTextControl* control)
{
	Editor& e = *this;
	FieldGeometry g = Geometry(control);
	float room = g.text.Width() + 1;
	std::string shown = e.Shown();
	float caret = control->StringWidth(shown.c_str(), e.ToShown(e.caret));
	float total = control->StringWidth(shown.c_str());
	// Past the right edge, the text scrolls just far enough to put the caret in the last column:
	// in a room of 100, a caret at 250 gives a scroll of 151.
	if (caret - e.scroll > room - 1)
		e.scroll = caret - (room - 1);
	// Past the left edge, the caret lands a third of the way in, so that some text before it
	// shows. From a scroll of 151, a caret at 120 gives 120 - 33 = 87.
	if (caret - e.scroll < 0)
		e.scroll = std::max(0.0f, caret - std::floor(room / 3));
	// After a deletion the end of the text is pulled back to the right edge; a text that fits gets
	// a scroll of 0.
	if (total - e.scroll < room - 1)
		e.scroll = std::max(0.0f, total - (room - 1));
	// Rounded up, not down, because a smaller scroll could push the caret past the last column
	// again.
	e.scroll = std::ceil(e.scroll);
}

// Tells the target of a change the user made.
void BTextControl::Editor::Edited(BTextControl* control, const std::string& before)
{
	// Pasting the same text over itself or just moving the caret is no change and sends nothing.
	if (text == before)
		return;
	changed = true;
	if (modification != nullptr)
		control->Invoke(modification.get());
}

void BTextControl::MouseDown(BPoint where)
{
	if (!IsEnabled())
		return;
	Editor& e = *fEditor;
	// Read before MakeFocus, which selects everything on gaining the focus. Without it, a first
	// click with Shift would extend from that selection's anchor.
	bool hadFocus = IsFocus();
	if (!hadFocus)
		MakeFocus(true);
	int32 offset = e.FromShown(ShownOffsetAt(this, e.Shown(), e.scroll, where.x));
	int32 clicks = ViewInput::Clicks(this);
	if (clicks >= 3) {
		e.anchor = 0;
		e.caret = int32(e.text.size());
	} else if (clicks == 2 && !e.hidden) {
		// One step forward first, so that a click just before a word picks that word. In "one two"
		// at offset 4, WordStart(5) is 4 and the word is "two"; WordStart(4) would be 0 and pick
		// "one".
		e.anchor = e.WordStart(offset < int32(e.text.size()) ? Utf8::Next(e.text, offset) : offset);
		e.caret = e.WordEnd(e.anchor);
	} else if ((ViewInput::Modifiers(this) & B_SHIFT_KEY) != 0 && hadFocus) {
		e.caret = offset;
	} else {
		e.caret = e.anchor = offset;
	}
	// After a double or triple click, moving the mouse must not cut the selection down to the
	// pointer.
	e.dragging = clicks == 1;
	e.ScrollToCaret(this);
	Invalidate();
}

void BTextControl::MouseUp(BPoint)
{
	fEditor->dragging = false;
}

void BTextControl::MouseMoved(BPoint where, uint32, const BMessage*)
{
	Editor& e = *fEditor;
	if (!e.dragging)
		return;
	// Ends a drag whose button is already up even though MouseUp hasn't cleared the flag.
	if (ViewInput::Buttons(this) == 0) {
		e.dragging = false;
		return;
	}
	int32 offset = e.FromShown(ShownOffsetAt(this, e.Shown(), e.scroll, where.x));
	if (offset == e.caret)
		return;
	e.caret = offset;
	e.ScrollToCaret(this);
	Invalidate();
}

void BTextControl::KeyDown(const char* bytes, int32 numBytes)
{
	Editor& e = *fEditor;
	if (!IsEnabled() || numBytes <= 0) {
		BControl::KeyDown(bytes, numBytes);
		return;
	}
	uint32 modifiers = ViewInput::Modifiers(this);
	bool shift = (modifiers & B_SHIFT_KEY) != 0;
	bool command = (modifiers & (B_CONTROL_KEY | B_COMMAND_KEY)) != 0;
	uint8 key = uint8(bytes[0]);
	std::string before = e.text;

	if (command) {
		// Shortcuts go by the key's raw character, with capitals folded to small letters so that
		// Shift makes no difference.
		int32 raw = ViewInput::RawChar(this, bytes);
		if (raw >= 'A' && raw <= 'Z')
			raw += 'a' - 'A';
		BMessage edit;
		switch (raw) {
			case 'a': edit.what = B_SELECT_ALL; break;
			case 'c': edit.what = B_COPY; break;
			case 'x': edit.what = B_CUT; break;
			case 'v': edit.what = B_PASTE; break;
			default: break;
		}
		// A new BMessage has a what of 0, so 0 here means that no shortcut matched. The others
		// take the same path as messages from outside, which does its own scrolling and notifying.
		if (edit.what != 0) {
			MessageReceived(&edit);
			return;
		}
	}

	int32 size = int32(e.text.size());
	switch (key) {
		case B_BACKSPACE:
			// Without a selection, the anchor moves one character or word away, and what lies
			// between is then deleted as if it had been selected. Utf8::Previous steps by
			// characters, so one of several bytes goes as a whole.
			if (!e.HasSelection())
				e.anchor = command ? e.WordStart(e.caret) : Utf8::Previous(e.text, e.caret);
			e.ReplaceSelection("");
			break;
		case B_DELETE:
			if (!e.HasSelection())
				e.anchor = command ? e.WordEnd(e.caret) : Utf8::Next(e.text, e.caret);
			e.ReplaceSelection("");
			break;
		case B_LEFT_ARROW:
			// Without Shift, an arrow key collapses a selection to its edge instead of moving on:
			// with 2..5 selected, left gives 2 and right gives 5.
			if (e.HasSelection() && !shift)
				e.caret = e.SelectionStart();
			else
				e.caret = command ? e.WordStart(e.caret) : Utf8::Previous(e.text, e.caret);
			if (!shift)
				e.anchor = e.caret;
			break;
		case B_RIGHT_ARROW:
			if (e.HasSelection() && !shift)
				e.caret = e.SelectionEnd();
			else
				e.caret = command ? e.WordEnd(e.caret) : Utf8::Next(e.text, e.caret);
			if (!shift)
				e.anchor = e.caret;
			break;
		case B_HOME:
			e.caret = 0;
			if (!shift)
				e.anchor = e.caret;
			break;
		case B_END:
			e.caret = size;
			if (!shift)
				e.anchor = e.caret;
			break;
		case B_ENTER:
		case '\r':
			// Cleared so that losing the focus later doesn't send the same change a second time.
			e.changed = false;
			Invoke();
			return;
		default: {
			// Control characters and shortcuts without a meaning here go to the base class instead
			// of into the text.
			if (key < 0x20 || key == 0x7f || command) {
				BControl::KeyDown(bytes, numBytes);
				return;
			}
			std::string typed = Utf8::Clean(std::string(bytes, numBytes), true);
			if (typed.empty())
				return;
			e.ReplaceSelection(typed);
			break;
		}
	}
	e.ScrollToCaret(this);
	Invalidate();
	e.Edited(this, before);
}

void BTextControl::MakeFocus(bool focus)
{
	// Must be read before the base class moves the focus. Asking again for a focus already held
	// returns early, so the user's selection survives.
	bool gained = focus && !IsFocus();
	if (focus && !gained)
		return;
	BControl::MakeFocus(focus);
	if (!focus && fEditor->changed) {
		// Cleared before Invoke, so a nested loss of focus can't send the message twice.
		fEditor->changed = false;
		Invoke();
	}
	if (gained) {
		fEditor->changed = false;
		fEditor->anchor = 0;
		fEditor->caret = int32(fEditor->text.size());
		fEditor->ScrollToCaret(this);
	}
	fEditor->dragging = false;
	Invalidate();
}

void BTextControl::MessageReceived(BMessage* message)
{
	Editor& e = *fEditor;
	DisplayDriver* display = DisplayDriver::Default();
	std::string before = e.text;
	switch (message->what) {
		case B_SELECT_ALL:
			e.anchor = 0;
			e.caret = int32(e.text.size());
			break;
		case B_COPY:
		// Hidden text must not reach the clipboard, so both copy and cut stop here.
		case B_CUT:
			if (!e.HasSelection() || e.hidden)
				return;
			if (display != NULL)
				display->SetClipboardText(e.text.substr(e.SelectionStart(), e.SelectionEnd() - e.SelectionStart()));
			// A disabled field can still be copied from, but a cut leaves its text alone.
			if (message->what == B_CUT && IsEnabled())
				e.ReplaceSelection("");
			break;
		case B_PASTE: {
			std::string pasted;
			if (!IsEnabled() || display == NULL || display->GetClipboardText(&pasted) != B_OK)
				return;
			e.ReplaceSelection(Utf8::Clean(pasted, true));
			break;
		}
		default:
			BControl::MessageReceived(message);
			return;
	}
	e.ScrollToCaret(this);
	Invalidate();
	e.Edited(this, before);
}

void BTextControl::GetPreferredSize(float* width, float* height)
{
	if (width != NULL)
		*width = Bounds().Width();
	if (height != NULL)
		*height = TextHeight(this) + 2 * kFrameInset - 1;
}

void BTextControl::SetEnabled(bool enabled)
{
	BControl::SetEnabled(enabled);
}

// A bullet's worth of text for each character typed.
static std::string HiddenText(const std::string& text)
{
	std::string stars;
	for (int32 i = 0; i < int32(text.size()); i = Utf8::Next(text, i))
		stars += '*';
	return stars;
}

void BTextControl::DescribeAccessible(AccessibleNode* node, AccessibleNames* names)
{
	BControl::DescribeAccessible(node, names);
	const Editor& e = *fEditor;
	node->role = e.hidden ? AccessibleNode::kPasswordText : AccessibleNode::kText;
	node->Set(AccessibleNode::kEditable, IsEnabled());
	node->Set(AccessibleNode::kSingleLine, true);
	node->actions = {"activate"};
	node->hasText = true;
	// Hidden typing tells only how long it is.
	node->text = e.hidden ? HiddenText(e.text) : e.text;
	// Offsets would refer to the real text's bytes, which don't match the stars given as text.
	node->caret = e.hidden ? 0 : e.caret;
	node->selectionStart = e.hidden ? 0 : e.SelectionStart();
	node->selectionEnd = e.hidden ? 0 : e.SelectionEnd();
}

void BTextControl::DoAccessibleAction(const AccessibleAction& action)
{
	// The name has to match the one DescribeAccessible puts in the node's actions.
	if (action.path.empty() && action.name == "activate" && IsEnabled())
		Invoke();
}
