/*
 * Draws a push button and turns a click, a key or an accessibility action into Invoke. A press
 * starts tracking, moves switch the value between 1 and 0 as the pointer enters and leaves, and
 * the release invokes only if it happens inside. The value is thus just the pressed look and falls
 * back to 0 before the message goes out.
 */
#include <Button.h>

#include "AccessibleNode.h"

#include "ControlLook.h"
#include "ViewInput.h"

#include <Window.h>

#include <cmath>

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
	uint32 resizingMode, uint32 flags)
	: BControl(frame, name, label, message, resizingMode, flags)
{
}

BButton::~BButton()
{
}

void BButton::Draw(BRect)
{
	BRect bounds = Bounds();
	// Both are needed: a value set from outside does not make the button look pressed.
	bool pressed = Value() != 0 && IsTracking();
	SetHighColor(ViewColor());
	FillRect(bounds);

	BRect outline = bounds;
	// The default button gets a second dark frame outside the usual one, which shrinks its face by
	// a pixel on each side.
	if (fDefault) {
		ControlLook::StrokeFrame(this, outline, ControlLook::DarkShadow());
		outline.InsetBy(1, 1);
	}
	ControlLook::StrokeFrame(this, outline, IsEnabled() ? ControlLook::DarkShadow() : ControlLook::Shadow());
	BRect face = outline.InsetByCopy(1, 1);
	rgb_color faceColor = pressed ? ControlLook::Mix(ControlLook::ButtonFace(), ControlLook::Shadow(), 0.45f)
		: ControlLook::ButtonFace();
	SetHighColor(faceColor);
	FillRect(face);
	ControlLook::DrawBevel(this, face, !pressed);

	const char* label = Label() != NULL ? Label() : "";
	float width = StringWidth(label);
	// The + 1 turns the edge distance into a pixel count; floor keeps the text on whole pixels.
	float x = std::floor(face.left + (face.Width() + 1 - width) / 2);
	float baseline = ControlLook::CenteredBaseline(this, face);
	// The label moves a pixel right and down with the inverted bevel, so the face seems to sink.
	if (pressed) {
		x += 1;
		baseline += 1;
	}
	SetLowColor(faceColor);
	SetHighColor(IsEnabled() ? ControlLook::Text() : ControlLook::DisabledText());
	DrawString(label, BPoint(x, baseline));

	if (IsFocus() && IsEnabled() && Window() != NULL && Window()->IsActive()) {
		SetHighColor(ControlLook::Focus());
		// The focus underline sits two pixels below the baseline but is held inside the face on
		// low buttons.
		float y = std::min(baseline + 2, face.bottom - 1);
		StrokeLine(BPoint(x, y), BPoint(x + std::ceil(width) - 1, y));
	}
	SetLowColor(ViewColor());
}

void BButton::MouseDown(BPoint where)
{
	if (!IsEnabled())
		return;
	// Remembers where the press began and, unlike the value, does not change as the pointer moves
	// in and out.
	fPressedInside = Bounds().Contains(where);
	SetTracking(true);
	SetValue(fPressedInside ? 1 : 0);
	Invalidate();
}

void BButton::MouseUp(BPoint where)
{
	// A release without a press that this button accepted is ignored.
	if (!IsTracking())
		return;
	SetTracking(false);
	bool invoke = fPressedInside && Bounds().Contains(where);
	fPressedInside = false;
	// Reset before Invoke, so the button is already up when its action runs.
	SetValue(0);
	Invalidate();
	if (invoke)
		Invoke();
}

void BButton::MouseMoved(BPoint where, uint32, const BMessage*)
{
	if (!IsTracking())
		return;
	if (ViewInput::Buttons(this) == 0) {
		// The release went elsewhere: let go without invoking.
		SetTracking(false);
		fPressedInside = false;
		SetValue(0);
		Invalidate();
		return;
	}
	// Dragging out lifts the button and dragging back presses it again, so a click can be
	// abandoned by releasing outside.
	SetValue(fPressedInside && Bounds().Contains(where) ? 1 : 0);
}

void BButton::KeyDown(const char* bytes, int32 numBytes)
{
	// Keys invoke at once, without the pressed look; others are left to BControl.
	if (IsEnabled() && numBytes == 1 && (bytes[0] == B_SPACE || bytes[0] == B_ENTER || bytes[0] == '\r')) {
		Invoke();
		return;
	}
	BControl::KeyDown(bytes, numBytes);
}

void BButton::MakeDefault(bool isDefault)
{
	// No redraw when nothing changes.
	if (isDefault == fDefault)
		return;
	fDefault = isDefault;
	Invalidate();
}

bool BButton::IsDefault() const
{
	return fDefault;
}

void BButton::GetPreferredSize(float* width, float* height)
{
	const char* label = Label() != NULL ? Label() : "";
	// At least 60 wide, plus 2 for the default frame: a 30 pixel label gives 50, raised to 60, or
	// 62 as the default button. Either pointer may be NULL.
	if (width != NULL)
		*width = std::max(std::ceil(StringWidth(label)) + 20, 60.0f) + (fDefault ? 2 : 0);
	if (height != NULL)
		*height = ControlLook::LineHeight(this) + 9 + (fDefault ? 2 : 0);
}

status_t BButton::Invoke(BMessage* message)
{
	return BControl::Invoke(message);
}

void BButton::DescribeAccessible(AccessibleNode* node, AccessibleNames* names)
{
	BControl::DescribeAccessible(node, names);
	node->role = AccessibleNode::kPushButton;
	node->Set(AccessibleNode::kDefault, IsDefault());
	node->actions = {"press"};
}

void BButton::DoAccessibleAction(const AccessibleAction& action)
{
	// An empty path means the button itself; it has no parts to act on.
	if (action.path.empty() && action.name == "press" && IsEnabled())
		Invoke();
}
