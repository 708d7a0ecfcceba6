/*
 * Supplies the controls' fixed palette, draws their one- and two-pixel frames, and works out where
 * a line of text sits. No state is kept: results depend on the arguments and, for text, on the
 * view's current font. Bevels pass a colour with each line, while StrokeFrame borrows the view's
 * high colour and puts it back.
 */
#include "ControlLook.h"

#include <View.h>

#include <cmath>

rgb_color ControlLook::Panel() { return make_color(216, 216, 216); }
rgb_color ControlLook::Light() { return make_color(255, 255, 255); }
rgb_color ControlLook::Shadow() { return make_color(152, 152, 152); }
rgb_color ControlLook::DarkShadow() { return make_color(96, 96, 96); }
rgb_color ControlLook::Text() { return make_color(0, 0, 0); }
rgb_color ControlLook::DisabledText() { return make_color(128, 128, 128); }
rgb_color ControlLook::Focus() { return make_color(0, 0, 229); }
rgb_color ControlLook::Selection() { return make_color(168, 196, 236); }
rgb_color ControlLook::ButtonFace() { return make_color(236, 236, 236); }

// The right line starts at top + 1 and the bottom line at left + 1, so the top-right and
// bottom-left corners keep the first colour and only the bottom-right corner takes the second.
void ControlLook::DrawBevel(BView* view, BRect rect, bool raised)
{
	rgb_color first = raised ? Light() : Shadow();
	rgb_color second = raised ? Shadow() : Light();
	view->BeginLineArray(4);
	view->AddLine(BPoint(rect.left, rect.bottom), BPoint(rect.left, rect.top), first);
	view->AddLine(BPoint(rect.left, rect.top), BPoint(rect.right, rect.top), first);
	view->AddLine(BPoint(rect.right, rect.top + 1), BPoint(rect.right, rect.bottom), second);
	view->AddLine(BPoint(rect.left + 1, rect.bottom), BPoint(rect.right, rect.bottom), second);
	view->EndLineArray();
}

void ControlLook::DrawSunkenFrame(BView* view, BRect rect)
{
	DrawBevel(view, rect, false);
	rect.InsetBy(1, 1);
	view->BeginLineArray(4);
	view->AddLine(BPoint(rect.left, rect.bottom), BPoint(rect.left, rect.top), DarkShadow());
	view->AddLine(BPoint(rect.left, rect.top), BPoint(rect.right, rect.top), DarkShadow());
	view->AddLine(BPoint(rect.right, rect.top + 1), BPoint(rect.right, rect.bottom), Panel());
	view->AddLine(BPoint(rect.left + 1, rect.bottom), BPoint(rect.right, rect.bottom), Panel());
	view->EndLineArray();
}

void ControlLook::StrokeFrame(BView* view, BRect rect, rgb_color color)
{
	rgb_color old = view->HighColor();
	view->SetHighColor(color);
	view->StrokeRect(rect);
	view->SetHighColor(old);
}

float ControlLook::CenteredBaseline(BView* view, BRect rect)
{
	font_height height;
	view->GetFontHeight(&height);
	// Height() is bottom minus top, so + 1 counts the rows. With 20 rows, ascent 9.3 and descent
	// 2.2, the text takes 10 + 3 = 13 rows, floor(7 / 2) = 3 rows stay above it, and the baseline
	// is rect.top + 13.
	float text = std::ceil(height.ascent) + std::ceil(height.descent);
	float top = rect.top + std::floor((rect.Height() + 1 - text) / 2);
	return top + std::ceil(height.ascent);
}

float ControlLook::LineHeight(BView* view)
{
	font_height height;
	view->GetFontHeight(&height);
	return std::ceil(height.ascent + height.descent + height.leading);
}

rgb_color ControlLook::Mix(rgb_color a, rgb_color b, float amountOfB)
{
	auto channel = [amountOfB](uint8 x, uint8 y) {
		// Going from 216 to 0 by 0.25 gives 162. amountOfB must lie between 0 and 1, as the cast
		// does not clamp.
		return uint8(std::lround(x + (float(y) - float(x)) * amountOfB));
	};
	return make_color(channel(a.red, b.red), channel(a.green, b.green), channel(a.blue, b.blue),
		channel(a.alpha, b.alpha));
}
