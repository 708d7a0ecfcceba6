/*
 * Draws one line of text, centred vertically and aligned left, right or in the middle. The setters
 * invalidate only on a real change, and Draw measures the text anew each time, so no width is
 * stored.
 */
#include <StringView.h>

#include "AccessibleNode.h"

#include "ControlLook.h"

#include <cmath>

BStringView::BStringView(BRect frame, const char* name, const char* text, uint32 resizingMode,
	uint32 flags)
	: BView(frame, name, resizingMode, flags),
	  fText(text != NULL ? text : "")
{
}

BStringView::~BStringView()
{
}

void BStringView::SetText(const char* text)
{
	std::string newText = text != NULL ? text : "";
	if (newText == fText)
		return;
	fText = newText;
	Invalidate();
}

const char* BStringView::Text() const
{
	return fText.c_str();
}

void BStringView::SetAlignment(alignment flag)
{
	if (flag == fAlign)
		return;
	fAlign = flag;
	Invalidate();
}

alignment BStringView::Alignment() const
{
	return fAlign;
}

void BStringView::AttachedToWindow()
{
	if (Parent() != NULL) {
		SetViewColor(Parent()->ViewColor());
		SetLowColor(Parent()->ViewColor());
	}
	SetHighColor(ControlLook::Text());
	BView::AttachedToWindow();
}

void BStringView::Draw(BRect)
{
	BRect bounds = Bounds();
	float width = StringWidth(fText.c_str());
	float x = bounds.left;
	// The right edge is an inclusive column, hence the + 1. With bounds 0..99 and a text 40 wide,
	// right alignment starts at 60 and centring at 30; the floor keeps a centred start on a whole
	// pixel.
	if (fAlign == B_ALIGN_RIGHT)
		x = bounds.right + 1 - width;
	else if (fAlign == B_ALIGN_CENTER)
		x = bounds.left + std::floor((bounds.Width() + 1 - width) / 2);
	DrawString(fText.c_str(), BPoint(x, ControlLook::CenteredBaseline(this, bounds)));
}

void BStringView::GetPreferredSize(float* width, float* height)
{
	// Rounded up so that a fractional text width still fits. Either pointer may be NULL.
	if (width != NULL)
		*width = std::ceil(StringWidth(fText.c_str()));
	if (height != NULL)
		*height = ControlLook::LineHeight(this);
}

void BStringView::DescribeAccessible(AccessibleNode* node, AccessibleNames*)
{
	node->role = AccessibleNode::kLabel;
	node->name = fText;
}
