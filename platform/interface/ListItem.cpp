/*
 * Implements list rows: the base item stores size and state, and the string item adds a text and
 * draws it. Update() must run before the first drawing, as it measures the font and sets the row
 * height and the baseline. Changing the state or text does not redraw; that is left to the owner.
 */
#include <ListItem.h>

#include "ControlLook.h"

#include <Font.h>
#include <View.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

BListItem::BListItem(uint32 outlineLevel, bool expanded)
	: fLevel(outlineLevel),
	  fExpanded(expanded)
{
}

BListItem::~BListItem()
{
}

void BListItem::Update(BView* owner, const BFont* font)
{
	font_height height;
	font->GetHeight(&height);
	SetWidth(owner->Bounds().Width());
	SetHeight(std::ceil(height.ascent + height.descent + height.leading));
}

float BListItem::Height() const
{
	return fHeight;
}

float BListItem::Width() const
{
	return fWidth;
}

void BListItem::SetHeight(float height)
{
	fHeight = height;
}

void BListItem::SetWidth(float width)
{
	fWidth = width;
}

bool BListItem::IsSelected() const
{
	return fSelected;
}

void BListItem::Select()
{
	fSelected = true;
}

void BListItem::Deselect()
{
	fSelected = false;
}

void BListItem::SetEnabled(bool on)
{
	fEnabled = on;
}

bool BListItem::IsEnabled() const
{
	return fEnabled;
}

uint32 BListItem::OutlineLevel() const
{
	return fLevel;
}

bool BListItem::IsExpanded() const
{
	return fExpanded;
}

BStringItem::BStringItem(const char* text, uint32 outlineLevel, bool expanded)
	: BListItem(outlineLevel, expanded)
{
	SetText(text);
}

BStringItem::~BStringItem()
{
	free(fText);
}

// A selected row is filled even without a complete redraw, as its background differs from the
// view's. The low color is set to match the background behind the text.
void BStringItem::DrawItem(BView* owner, BRect frame, bool complete)
{
	rgb_color background = IsSelected() ? ControlLook::Selection() : owner->ViewColor();
	if (IsSelected() || complete) {
		owner->SetHighColor(background);
		owner->FillRect(frame);
	}
	owner->SetLowColor(background);
	owner->SetHighColor(IsEnabled() ? ControlLook::Text() : ControlLook::DisabledText());
	// Text starts 4 units in, plus 10 for each outline level: level 2 in a frame at 0 starts at
	// 24.
	owner->DrawString(fText != NULL ? fText : "",
		BPoint(frame.left + 4 + OutlineLevel() * 10, frame.top + fBaselineOffset));
}

void BStringItem::Update(BView* owner, const BFont* font)
{
	// The base class goes first because the baseline below depends on the height it sets.
	BListItem::Update(owner, font);
	font_height height;
	font->GetHeight(&height);
	// Centers the rounded ascent and descent in the row. With ascent 11.2, descent 2.8 and leading
	// 3 the height is 17, the spare 2 is halved to 1, and the baseline lies at 1 + 12 = 13.
	fBaselineOffset = std::floor((Height() - std::ceil(height.ascent) - std::ceil(height.descent)) / 2)
		+ std::ceil(height.ascent);
}

const char* BStringItem::Text() const
{
	return fText;
}

void BStringItem::SetText(const char* text)
{
	free(fText);
	// The item keeps its own copy. NULL is kept as NULL and drawn as an empty text.
	fText = text != NULL ? strdup(text) : NULL;
}
