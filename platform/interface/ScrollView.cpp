/*
 * Wraps a target view in a border and optional scroll bars. The constructor does the layout: the
 * outer frame is worked out from the target's frame, the target is moved inside the border, and
 * the bars go against its right and bottom edges with the target handed to them. Draw then adds
 * just the border and the corner between the bars, since the target and the bars are children that
 * draw themselves.
 */
#include <ScrollView.h>

#include "AccessibleNode.h"

#include "ControlLook.h"

#include <ScrollBar.h>

namespace {

float BorderWidth(border_style border)
{
	switch (border) {
		case B_FANCY_BORDER:
			return 2;
		case B_PLAIN_BORDER:
			return 1;
		default:
			return 0;
	}
}

// Grows the target's frame outward, so the target keeps its size and its place in the parent. A
// target at 10..109 across with a fancy border and no vertical bar gives 8..111.
BRect FrameAround(BView* target, bool horizontal, bool vertical, border_style border)
{
	BRect frame = target != NULL ? target->Frame() : BRect(0, 0, 0, 0);
	float b = BorderWidth(border);
	frame.InsetBy(-b, -b);
	if (vertical)
		frame.right += B_V_SCROLL_BAR_WIDTH;
	if (horizontal)
		frame.bottom += B_H_SCROLL_BAR_HEIGHT;
	return frame;
}

} // namespace

BScrollView::BScrollView(const char* name, BView* target, uint32 resizingMode, uint32 flags,
	bool horizontal, bool vertical, border_style border)
	: BView(FrameAround(target, horizontal, vertical, border), name, resizingMode,
		flags | B_WILL_DRAW | B_FRAME_EVENTS),
	  fTarget(target),
	  fBorder(border)
{
	float b = BorderWidth(border);
	BRect inner(0, 0, 0, 0);
	if (target != NULL) {
		inner = target->Frame().OffsetToCopy(b, b);
		target->MoveTo(b, b);
		AddChild(target);
	}
	if (vertical) {
		// Edges are inclusive, so the bar starts one past the target and ends B_V_SCROLL_BAR_WIDTH
		// past it, which leaves the border's width free on the right.
		BRect bar(inner.right + 1, inner.top, inner.right + B_V_SCROLL_BAR_WIDTH, inner.bottom);
		fVertical = new BScrollBar(bar, "_VSB_", target, 0, 0, B_VERTICAL);
		AddChild(fVertical);
	}
	if (horizontal) {
		BRect bar(inner.left, inner.bottom + 1, inner.right, inner.bottom + B_H_SCROLL_BAR_HEIGHT);
		fHorizontal = new BScrollBar(bar, "_HSB_", target, 0, 0, B_HORIZONTAL);
		AddChild(fHorizontal);
	}
}

BScrollView::~BScrollView()
{
}

BScrollBar* BScrollView::ScrollBar(orientation which) const
{
	return which == B_VERTICAL ? fVertical : fHorizontal;
}

BView* BScrollView::Target() const
{
	return fTarget;
}

border_style BScrollView::Border() const
{
	return fBorder;
}

void BScrollView::Draw(BRect)
{
	BRect bounds = Bounds();
	if (fHorizontal != NULL && fVertical != NULL) {
		// The corner between the two bars.
		BRect corner(fVertical->Frame().left, fHorizontal->Frame().top, fVertical->Frame().right,
			fHorizontal->Frame().bottom);
		SetHighColor(ControlLook::Panel());
		FillRect(corner);
	}
	bool focused = fTarget != NULL && fTarget->IsFocus();
	switch (fBorder) {
		case B_FANCY_BORDER:
			ControlLook::DrawSunkenFrame(this, bounds);
			if (focused)
				ControlLook::StrokeFrame(this, bounds.InsetByCopy(1, 1), ControlLook::Focus());
			break;
		case B_PLAIN_BORDER:
			ControlLook::StrokeFrame(this, bounds, focused ? ControlLook::Focus() : ControlLook::DarkShadow());
			break;
		default:
			break;
	}
}

void BScrollView::AttachedToWindow()
{
	// Parents get this hook before their children, so a colour the parent sets in its own hook is
	// already there to copy.
	if (Parent() != NULL) {
		SetViewColor(Parent()->ViewColor());
		SetLowColor(Parent()->ViewColor());
	}
	BView::AttachedToWindow();
}

void BScrollView::DescribeAccessible(AccessibleNode* node, AccessibleNames*)
{
	node->role = AccessibleNode::kScrollPane;
}
