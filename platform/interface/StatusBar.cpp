/*
 * Shows a progress bar under a line of text, with an optional second text at the right end. Value
 * and texts change through direct calls or messages; both end in SetTo or Reset, which store the
 * state and invalidate, and Draw turns the value into a fraction of the maximum.
 */
#include <StatusBar.h>

#include "AccessibleNode.h"

#include "ControlLook.h"

#include <Message.h>

#include <algorithm>

BStatusBar::BStatusBar(BRect frame, const char* name, const char* label, const char* trailingLabel)
	: BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW),
	  fText(label != NULL ? label : ""),
	  fTrailingText(trailingLabel != NULL ? trailingLabel : "")
{
}

BStatusBar::~BStatusBar()
{
}

void BStatusBar::AttachedToWindow()
{
	SetViewColor(Parent() != NULL ? Parent()->ViewColor() : ControlLook::Panel());
	SetLowColor(ViewColor());
}

void BStatusBar::Draw(BRect)
{
	BRect bounds = Bounds();
	float line = ControlLook::LineHeight(this);
	BRect text(bounds.left, bounds.top, bounds.right, bounds.top + line);
	SetHighColor(ControlLook::Text());
	MovePenTo(bounds.left, ControlLook::CenteredBaseline(this, text));
	DrawString(fText.c_str());
	if (!fTrailingText.empty()) {
		MovePenTo(bounds.right - StringWidth(fTrailingText.c_str()), ControlLook::CenteredBaseline(this, text));
		DrawString(fTrailingText.c_str());
	}

	BRect bar(bounds.left, text.bottom + 3, bounds.right, bounds.bottom);
	ControlLook::DrawSunkenFrame(this, bar);
	BRect inside = bar.InsetByCopy(2, 2);
	SetHighColor(255, 255, 255);
	FillRect(inside);
	// A maximum of zero gives an empty bar instead of a division by zero. The clamp keeps the fill
	// inside the frame when the maximum was lowered below the current value.
	float fraction = fMax > 0 ? std::clamp(fValue / fMax, 0.0f, 1.0f) : 0;
	if (fraction > 0) {
		BRect done = inside;
		// Columns count inclusively: with inside at 2..101 and a fraction of 0.5 this is 2 + 100 *
		// 0.5 - 1 = 51, so 50 of the 100 columns are filled.
		done.right = inside.left + (inside.Width() + 1) * fraction - 1;
		SetHighColor(ControlLook::Selection());
		FillRect(done);
	}
}

void BStatusBar::MessageReceived(BMessage* message)
{
	const char* text = message->FindString("text");
	const char* trailing = message->FindString("trailing_text");
	float number;
	switch (message->what) {
		case B_UPDATE_STATUS_BAR:
			// An absolute value wins over a delta. With neither, adding zero still lets the texts
			// through.
			if (message->FindFloat("value", &number) == B_OK)
				SetTo(number, text, trailing);
			else if (message->FindFloat("delta", &number) == B_OK)
				Update(number, text, trailing);
			else
				Update(0, text, trailing);
			break;
		case B_RESET_STATUS_BAR:
			Reset(text, trailing);
			break;
		default:
			BView::MessageReceived(message);
			break;
	}
}

void BStatusBar::SetMaxValue(float max)
{
	fMax = max;
	Invalidate();
}

float BStatusBar::MaxValue() const
{
	return fMax;
}

float BStatusBar::CurrentValue() const
{
	return fValue;
}

void BStatusBar::Update(float delta, const char* text, const char* trailingText)
{
	SetTo(fValue + delta, text, trailingText);
}

void BStatusBar::SetTo(float value, const char* text, const char* trailingText)
{
	// fMax must not be negative here, as std::clamp needs its bounds in order.
	fValue = std::clamp(value, 0.0f, fMax);
	if (text != NULL)
		fText = text;
	if (trailingText != NULL)
		fTrailingText = trailingText;
	Invalidate();
}

// Unlike in SetTo, a NULL text clears the old one. The maximum stays as it was.
void BStatusBar::Reset(const char* label, const char* trailingLabel)
{
	fValue = 0;
	fText = label != NULL ? label : "";
	fTrailingText = trailingLabel != NULL ? trailingLabel : "";
	Invalidate();
}

const char* BStatusBar::Text() const
{
	return fText.c_str();
}

const char* BStatusBar::TrailingText() const
{
	return fTrailingText.c_str();
}

void BStatusBar::DescribeAccessible(AccessibleNode* node, AccessibleNames*)
{
	node->role = AccessibleNode::kProgressBar;
	node->name = fText;
	// The space goes in between two texts only: "Copying" and "3 of 9" become "Copying 3 of 9".
	if (!fTrailingText.empty())
		node->name += (node->name.empty() ? "" : " ") + fTrailingText;
	node->hasValue = true;
	node->value = fValue;
	node->maxValue = fMax;
}
