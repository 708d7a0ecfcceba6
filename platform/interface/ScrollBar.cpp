/*
 * Draws a scroll bar and turns presses, drags and wheel turns into a value that scrolls the target
 * view. Layout works out the arrows, track and thumb afresh from the bounds, range, value and
 * proportion, and both drawing and hit testing use it, so they agree. User input goes through
 * SetValue, which limits the value, repaints and calls ValueChanged to move the target.
 */
#include <AppDefs.h>

#include "AccessibleNode.h"
#include <ScrollBar.h>

#include "ControlLook.h"
#include "ViewInput.h"

#include <Message.h>

#include <algorithm>
#include <cmath>

namespace {

// In pixels along the bar; a track shorter than this gets no thumb at all.
const float kMinThumb = 12;

// The bar's parts along its length, in view coordinates of that axis.
struct BarLayout {
	// Ends are inclusive, so a part's length is its end minus its start plus 1.
	float start, end;           // the whole bar
	float arrowLength;          // each arrow square
	float trackStart, trackEnd; // between the arrows
	float thumbStart, thumbEnd; // thumbEnd < thumbStart when there is no thumb
};

} // namespace

// The value starts at min without scrolling the target. A max below min is raised to min, which
// keeps the limits in the order std::clamp requires.
BScrollBar::BScrollBar(BRect frame, const char* name, BView* target, float min, float max,
	orientation direction)
	: BView(frame, name, direction == B_VERTICAL ? B_FOLLOW_TOP_BOTTOM | B_FOLLOW_RIGHT
		: B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, B_WILL_DRAW | B_FRAME_EVENTS),
	  fTarget(target),
	  fMin(min),
	  fMax(std::max(min, max)),
	  fValue(min),
	  fOrientation(direction)
{
	SetViewColor(ControlLook::Panel());
}

BScrollBar::~BScrollBar()
{
}

void BScrollBar::ValueChanged(float newValue)
{
	if (fTarget == NULL)
		return;
	// The current bounds supply the other axis, so a bar moves its target along its own direction
	// only.
	BRect bounds = fTarget->Bounds();
	if (fOrientation == B_VERTICAL)
		fTarget->ScrollTo(BPoint(bounds.left, newValue));
	else
		fTarget->ScrollTo(BPoint(newValue, bounds.top));
}

void BScrollBar::SetValue(float value)
{
	// Rounding comes before clamping, so a fractional limit can still be reached exactly.
	value = std::clamp(std::round(value), fMin, fMax);
	if (value == fValue)
		return;
	// Stored before ValueChanged runs, so a nested call with the same value returns at once.
	fValue = value;
	Invalidate();
	ValueChanged(value);
}

float BScrollBar::Value() const
{
	return fValue;
}

void BScrollBar::SetProportion(float proportion)
{
	proportion = std::clamp(proportion, 0.0f, 1.0f);
	if (proportion == fProportion)
		return;
	fProportion = proportion;
	Invalidate();
}

float BScrollBar::Proportion() const
{
	return fProportion;
}

void BScrollBar::SetRange(float min, float max)
{
	fMin = min;
	fMax = std::max(min, max);
	Invalidate();
	// The target is told only when the new range pushes the old value out; otherwise it stays
	// where it is.
	float clamped = std::clamp(fValue, fMin, fMax);
	if (clamped != fValue) {
		fValue = clamped;
		ValueChanged(clamped);
	}
}

void BScrollBar::GetRange(float* min, float* max) const
{
	if (min != NULL)
		*min = fMin;
	if (max != NULL)
		*max = fMax;
}

void BScrollBar::SetSteps(float smallStep, float largeStep)
{
	fSmallStep = smallStep;
	fLargeStep = largeStep;
}

void BScrollBar::GetSteps(float* smallStep, float* largeStep) const
{
	if (smallStep != NULL)
		*smallStep = fSmallStep;
	if (largeStep != NULL)
		*largeStep = fLargeStep;
}

void BScrollBar::SetTarget(BView* target)
{
	// The view is not owned and must stay valid while set. It is not scrolled until the value next
	// changes.
	fTarget = target;
}

BView* BScrollBar::Target() const
{
	return fTarget;
}

orientation BScrollBar::Orientation() const
{
	return fOrientation;
}

BScrollBar* BScrollBar::ForTarget(const BView* target, orientation direction)
{
	if (target == NULL || target->Parent() == NULL)
		return NULL;
	BView* parent = target->Parent();
	// Only siblings of the target are searched, and the first match wins.
	for (int32 i = 0; i < parent->CountChildren(); i++) {
		BScrollBar* bar = dynamic_cast<BScrollBar*>(parent->ChildAt(i));
		if (bar != NULL && bar->Target() == target && bar->Orientation() == direction)
			return bar;
	}
	return NULL;
}

// For a vertical bar 15 wide and 200 long, the arrows take 15 each and the track runs from 15 to
// 184, 170 pixels. With range 0 to 100, value 50 and proportion 0.25, the thumb is 43 long and
// lies from 79 to 121.
static BarLayout Layout(const BScrollBar* bar)
{
	BRect bounds = bar->Bounds();
	bool vertical = bar->Orientation() == B_VERTICAL;
	BarLayout l;
	l.start = vertical ? bounds.top : bounds.left;
	l.end = vertical ? bounds.bottom : bounds.right;
	float thickness = (vertical ? bounds.Width() : bounds.Height()) + 1;
	float length = l.end - l.start + 1;
	// On a short bar the arrows share the length: at 20 long and 15 thick each gets 10, leaving no
	// track.
	l.arrowLength = std::min(thickness, std::floor(length / 2));
	l.trackStart = l.start + l.arrowLength;
	l.trackEnd = l.end - l.arrowLength;
	float track = l.trackEnd - l.trackStart + 1;
	float min, max;
	bar->GetRange(&min, &max);
	// An end before the start marks a missing thumb; Draw and MouseDown test for this.
	l.thumbStart = 0;
	l.thumbEnd = -1;
	// An empty range would divide by zero below, and a shorter track would give std::clamp a
	// minimum above its maximum.
	if (max > min && track >= kMinThumb) {
		// A proportion of 0 is drawn as a tenth of the track.
		float proportion = bar->Proportion() > 0 ? bar->Proportion() : 0.1f;
		float thumb = std::clamp(std::round(track * proportion), kMinThumb, track);
		float position = (bar->Value() - min) / (max - min);
		l.thumbStart = l.trackStart + std::round((track - thumb) * position);
		l.thumbEnd = l.thumbStart + thumb - 1;
	}
	return l;
}

void BScrollBar::Draw(BRect)
{
	BRect bounds = Bounds();
	bool vertical = fOrientation == B_VERTICAL;
	BarLayout l = Layout(this);
	// Turns a stretch along the bar into a rectangle across its full thickness, so one set of
	// steps draws both orientations.
	auto span = [&](float a, float b) {
		return vertical ? BRect(bounds.left, a, bounds.right, b) : BRect(a, bounds.top, b, bounds.bottom);
	};
	bool enabled = l.thumbEnd >= l.thumbStart;

	SetHighColor(ControlLook::Mix(ControlLook::Panel(), ControlLook::Shadow(), 0.35f));
	FillRect(span(l.trackStart, l.trackEnd));
	SetHighColor(ControlLook::Shadow());
	if (vertical)
		StrokeLine(BPoint(bounds.left, l.trackStart), BPoint(bounds.left, l.trackEnd));
	else
		StrokeLine(BPoint(l.trackStart, bounds.top), BPoint(l.trackEnd, bounds.top));

	if (enabled) {
		BRect thumb = span(l.thumbStart, l.thumbEnd);
		SetHighColor(ControlLook::Panel());
		FillRect(thumb);
		ControlLook::DrawBevel(this, thumb, true);
		ControlLook::StrokeFrame(this, thumb, ControlLook::Shadow());
		ControlLook::DrawBevel(this, thumb.InsetByCopy(1, 1), true);
		// Three grip lines across the middle.
		float middle = std::floor((l.thumbStart + l.thumbEnd) / 2);
		// The outer grips lie 3 pixels from the middle, so thumbs under 15 pixels go without.
		if (l.thumbEnd - l.thumbStart >= 14) {
			for (float d = -3; d <= 3; d += 3) {
				SetHighColor(ControlLook::Shadow());
				if (vertical)
					StrokeLine(BPoint(bounds.left + 4, middle + d), BPoint(bounds.right - 4, middle + d));
				else
					StrokeLine(BPoint(middle + d, bounds.top + 4), BPoint(middle + d, bounds.bottom - 4));
			}
		}
	}

	// The arrow squares, each with a triangle pointing out of the bar.
	for (int32 which = 0; which < 2; which++) {
		float a = which == 0 ? l.start : l.trackEnd + 1;
		BRect square = span(a, a + l.arrowLength - 1);
		SetHighColor(ControlLook::Panel());
		FillRect(square);
		ControlLook::StrokeFrame(this, square, ControlLook::Shadow());
		ControlLook::DrawBevel(this, square.InsetByCopy(1, 1), true);
		SetHighColor(enabled ? ControlLook::DarkShadow() : ControlLook::Shadow());
		float cx = std::floor((square.left + square.right) / 2);
		float cy = std::floor((square.top + square.bottom) / 2);
		// Each row widens by a pixel on both sides: the first arrow's tip is at -2 and its base, 7
		// pixels wide, at +1. The second is mirrored.
		for (int32 row = 0; row < 4; row++) {
			float along = (which == 0 ? -2 : 2) + (which == 0 ? row : -row);
			if (vertical)
				StrokeLine(BPoint(cx - row, cy + along), BPoint(cx + row, cy + along));
			else
				StrokeLine(BPoint(cx + along, cy - row), BPoint(cx + along, cy + row));
		}
	}
}

// The arrows are tested first, so they act even when there is no thumb. A press on the thumb
// changes no value; it records how far into the thumb the pointer is, and an offset of 0 or more
// means a drag is under way.
void BScrollBar::MouseDown(BPoint where)
{
	BarLayout l = Layout(this);
	float at = fOrientation == B_VERTICAL ? where.y : where.x;
	if (at < l.trackStart)
		SetValue(fValue - fSmallStep);
	else if (at > l.trackEnd)
		SetValue(fValue + fSmallStep);
	else if (l.thumbEnd < l.thumbStart)
		return;
	else if (at < l.thumbStart)
		SetValue(fValue - fLargeStep);
	else if (at > l.thumbEnd)
		SetValue(fValue + fLargeStep);
	else
		fDragOffset = at - l.thumbStart;
}

void BScrollBar::MouseUp(BPoint)
{
	fDragOffset = -1;
}

void BScrollBar::MouseMoved(BPoint where, uint32, const BMessage*)
{
	if (fDragOffset < 0)
		return;
	// No button down means the release was not seen here, so the drag ends instead of following a
	// free pointer.
	if (ViewInput::Buttons(this) == 0) {
		fDragOffset = -1;
		return;
	}
	BarLayout l = Layout(this);
	float at = fOrientation == B_VERTICAL ? where.y : where.x;
	// The distance the thumb can travel, 127 in the example at Layout. Grabbed at 90, the offset
	// is 11; moving to 100 gives 74/127, so the value becomes 58. A thumb filling the track has no
	// room and would divide by zero.
	float room = (l.trackEnd - l.trackStart + 1) - (l.thumbEnd - l.thumbStart + 1);
	if (room <= 0)
		return;
	float position = std::clamp((at - fDragOffset - l.trackStart) / room, 0.0f, 1.0f);
	SetValue(fMin + position * (fMax - fMin));
}

void BScrollBar::MessageReceived(BMessage* message)
{
	if (message->what == B_MOUSE_WHEEL_CHANGED) {
		float delta = 0;
		// Each bar reads its own axis, and one unit of wheel movement is three small steps.
		// Without the field, delta stays 0.
		message->FindFloat(fOrientation == B_VERTICAL ? "be:wheel_delta_y" : "be:wheel_delta_x", &delta);
		SetValue(fValue + delta * fSmallStep * 3);
		return;
	}
	BView::MessageReceived(message);
}

void BScrollBar::DescribeAccessible(AccessibleNode* node, AccessibleNames*)
{
	node->role = AccessibleNode::kScrollBar;
	node->Set(fOrientation == B_VERTICAL ? AccessibleNode::kVertical : AccessibleNode::kHorizontal, true);
	node->hasValue = true;
	node->value = fValue;
	node->maxValue = fMax;
}
