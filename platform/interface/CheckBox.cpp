/*
 * Draws a two-state box with its label and toggles it by mouse, Space or accessibility action.
 * Each of these sets the new value first and then invokes, so whoever receives the message reads
 * the state after the change. During a mouse press only the look of the box follows the pointer;
 * the value waits for a release inside the view, label included.
 */
#include <CheckBox.h>

#include "AccessibleNode.h"

#include "ControlLook.h"
#include "ViewInput.h"

#include <Window.h>

#include <algorithm>
#include <cmath>

namespace {

// The square of the box, at the left, centred in the bounds.
BRect BoxFrame(BRect bounds)
{
	// Twelve pixels, or the full height of a lower view. In a view 20 pixels high the box starts
	// at (20 - 12) / 2 = 4 and covers rows 4 to 15.
	float side = std::min(12.0f, bounds.Height() + 1);
	float top = bounds.top + std::floor((bounds.Height() + 1 - side) / 2);
	return BRect(bounds.left, top, bounds.left + side - 1, top + side - 1);
}

} // namespace

BCheckBox::BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
	uint32 resizingMode, uint32 flags)
	: BControl(frame, name, label, message, resizingMode, flags)
{
}

BCheckBox::~BCheckBox()
{
}

void BCheckBox::Draw(BRect)
{
	BRect bounds = Bounds();
	SetHighColor(ViewColor());
	FillRect(bounds);

	BRect box = BoxFrame(bounds);
	// The well greys only while the pointer is inside; the tick keeps showing the old value until
	// release.
	bool pressed = IsTracking() && fPressedInside;
	ControlLook::DrawBevel(this, box, false);
	BRect inner = box.InsetByCopy(1, 1);
	ControlLook::StrokeFrame(this, inner, IsEnabled() ? ControlLook::DarkShadow() : ControlLook::Shadow());
	// Two insets leave 8 of the 12 pixels for the tick.
	BRect well = inner.InsetByCopy(1, 1);
	SetHighColor(pressed ? ControlLook::Panel() : ControlLook::Light());
	FillRect(well);

	// A very low view leaves no well, and then no tick is drawn.
	if (Value() != B_CONTROL_OFF && well.IsValid()) {
		SetHighColor(IsEnabled() ? ControlLook::Text() : ControlLook::DisabledText());
		// A tick two pixels thick: down from the left, then up to the top right corner.
		float w = well.Width();
		float h = well.Height();
		// For the full box w and h are 7 and the knee is 2: the tick runs from (0, 3) to (2, 5)
		// and up to (7, 0) within the well, then once more a row lower.
		float knee = std::floor(w / 3);
		for (float dy = 0; dy <= 1; dy++) {
			BPoint a(well.left, well.top + h - knee - 2 + dy);
			BPoint b(well.left + knee, well.top + h - 2 + dy);
			BPoint c(well.right, well.top + h - 2 - (w - knee) + dy);
			StrokeLine(a, b);
			StrokeLine(b, c);
		}
	}

	const char* label = Label();
	if (label != NULL) {
		float x = box.right + 5;
		float baseline = ControlLook::CenteredBaseline(this, bounds);
		SetHighColor(IsEnabled() ? ControlLook::Text() : ControlLook::DisabledText());
		DrawString(label, BPoint(x, baseline));
		if (IsFocus() && IsEnabled() && Window() != NULL && Window()->IsActive()) {
			SetHighColor(ControlLook::Focus());
			// The focus underline is kept within the view when the baseline is near the bottom.
			float y = std::min(baseline + 1, bounds.bottom);
			StrokeLine(BPoint(x, y), BPoint(x + std::ceil(StringWidth(label)) - 1, y));
		}
	}
}

void BCheckBox::AttachedToWindow()
{
	BControl::AttachedToWindow();
}

void BCheckBox::MouseDown(BPoint where)
{
	if (!IsEnabled())
		return;
	fPressedInside = Bounds().Contains(where);
	SetTracking(true);
	Invalidate();
}

void BCheckBox::MouseUp(BPoint where)
{
	if (!IsTracking())
		return;
	SetTracking(false);
	// fPressedInside follows the pointer here, but the release point is tested too, since it may
	// differ from the last move.
	bool toggle = fPressedInside && Bounds().Contains(where);
	fPressedInside = false;
	Invalidate();
	if (toggle) {
		// The value changes before Invoke so that the receiver sees the new state.
		SetValue(Value() == B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF);
		Invoke();
	}
}

void BCheckBox::MouseMoved(BPoint where, uint32, const BMessage*)
{
	if (!IsTracking())
		return;
	// No button is down although a press is being tracked, so the release was missed: give up
	// without toggling.
	if (ViewInput::Buttons(this) == 0) {
		SetTracking(false);
		fPressedInside = false;
		Invalidate();
		return;
	}
	bool inside = Bounds().Contains(where);
	// Redraws only when the pointer crosses the edge, not at every move.
	if (inside != fPressedInside) {
		fPressedInside = inside;
		Invalidate();
	}
}

void BCheckBox::KeyDown(const char* bytes, int32 numBytes)
{
	// Only Space toggles; Enter is passed on to BControl.
	if (IsEnabled() && numBytes == 1 && bytes[0] == B_SPACE) {
		SetValue(Value() == B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF);
		Invoke();
		return;
	}
	BControl::KeyDown(bytes, numBytes);
}

void BCheckBox::SetValue(int32 value)
{
	// Any value other than off becomes on, so 2 or -1 is stored as B_CONTROL_ON.
	BControl::SetValue(value != B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF);
}

void BCheckBox::GetPreferredSize(float* width, float* height)
{
	const char* label = Label() != NULL ? Label() : "";
	// The box, the gap and the label rounded up to whole pixels; either pointer may be NULL.
	if (width != NULL)
		*width = 12 + 5 + std::ceil(StringWidth(label));
	if (height != NULL)
		*height = std::max(12.0f, ControlLook::LineHeight(this));
}

void BCheckBox::DescribeAccessible(AccessibleNode* node, AccessibleNames* names)
{
	BControl::DescribeAccessible(node, names);
	node->role = AccessibleNode::kCheckBox;
	// Marks the box as checkable even while it is off, so that an unchecked box can be told from a
	// control with no such state.
	node->Set(AccessibleNode::kCheckable, true);
	node->Set(AccessibleNode::kChecked, Value() != B_CONTROL_OFF);
	node->actions = {"toggle"};
}

void BCheckBox::DoAccessibleAction(const AccessibleAction& action)
{
	// Takes only "toggle" on the box itself, and not while disabled, like the mouse and keyboard
	// paths.
	if (!action.path.empty() || action.name != "toggle" || !IsEnabled())
		return;
	SetValue(Value() == B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF);
	Invoke();
}
