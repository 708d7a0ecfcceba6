/*
 * Draws a bevelled outline whose two shades follow from the view colour. SetViewColor(rgb_color)
 * works out both, and AttachedToWindow() calls it with the parent's colour or a fixed grey, so the
 * shades are set before the first Draw(). m_Raised decides which shade goes to the top and left
 * edges.
 */
#include "PanelView.h"

CPanelView::CPanelView(BRect frame, const char* name, uint32 resizingMode, uint32 flags, bool raised)
	: BView(frame, name, resizingMode, flags),
	  m_Raised(raised),
	  m_HighColor(),
	  m_LowColor()
{
}

CPanelView::~CPanelView()
{
}

void CPanelView::AttachedToWindow()
{
	if (Parent() != NULL)
		SetViewColor(Parent()->ViewColor());
	else
		SetViewColor(222, 219, 222, 0);
}

void CPanelView::Draw(BRect)
{
	BRect bounds = Bounds();
	float right = bounds.right;
	float bottom = bounds.bottom;
	rgb_color first = m_Raised ? m_HighColor : m_LowColor;
	rgb_color second = m_Raised ? m_LowColor : m_HighColor;

	BeginLineArray(4);
	SetHighColor(first);
	MovePenTo(right, 0);
	// Each line starts where the last one ended: top, left, then bottom and right in the second
	// shade.
	StrokeLine(BPoint(0, 0), B_SOLID_HIGH);
	StrokeLine(BPoint(0, bottom), B_SOLID_HIGH);
	SetHighColor(second);
	StrokeLine(BPoint(right, bottom), B_SOLID_HIGH);
	StrokeLine(BPoint(right, 0), B_SOLID_HIGH);
	EndLineArray();
}

void CPanelView::FrameResized(float width, float height)
{
	BView::FrameResized(width, height);
}

static uint8 Darker(uint8 channel)
{
	// Stops at 0 and does not wrap: 219 gives 168, 40 gives 0.
	return channel > 51 ? channel - 51 : 0;
}

static uint8 Lighter(uint8 channel)
{
	// 220 gives 254; from 221 on the result is 255, as adding 34 could pass the range of a uint8.
	return channel <= 220 ? channel + 34 : 255;
}

void CPanelView::SetViewColor(rgb_color color)
{
	BView::SetViewColor(color);
	SetLowColor(color);

	m_LowColor.red = Darker(color.red);
	m_LowColor.green = Darker(color.green);
	m_LowColor.blue = Darker(color.blue);
	m_LowColor.alpha = color.alpha;

	m_HighColor.red = Lighter(color.red);
	m_HighColor.green = Lighter(color.green);
	m_HighColor.blue = Lighter(color.blue);
	m_HighColor.alpha = color.alpha;
}

void CPanelView::SetViewColor(uchar red, uchar green, uchar blue, uchar alpha)
{
	rgb_color color;
	color.red = red;
	color.green = green;
	color.blue = blue;
	color.alpha = alpha;
	SetViewColor(color);
}

rgb_color CPanelView::GetHighColor() const
{
	return m_HighColor;
}

rgb_color CPanelView::GetLowColor() const
{
	return m_LowColor;
}
