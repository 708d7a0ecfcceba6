/*
 * Declares the rows of a list: an abstract base that keeps size, selection, enabled state and
 * outline position, and a text row built on it. Update() measures an item for its owner and font,
 * and DrawItem() then paints it in the frame it is given.
 */
#pragma once

#include <SupportDefs.h>
#include <Rect.h>

class BFont;
class BView;

class BListItem {
public:
	BListItem(uint32 outlineLevel = 0, bool expanded = true);
	virtual ~BListItem();

	virtual void DrawItem(BView* owner, BRect frame, bool complete = false) = 0;
	// Sizes the item for the owner and font: the width of the owner, the height of one line.
	virtual void Update(BView* owner, const BFont* font);

	float Height() const;
	float Width() const;
	void SetHeight(float height);
	void SetWidth(float width);
	bool IsSelected() const;
	void Select();
	void Deselect();
	virtual void SetEnabled(bool on);
	bool IsEnabled() const;
	uint32 OutlineLevel() const;
	bool IsExpanded() const;

private:
	float fWidth = 0;
	float fHeight = 0;
	// Neither this nor fExpanded has a default here, so the constructor must set both; no setter
	// is declared for them.
	uint32 fLevel;
	bool fExpanded;
	bool fSelected = false;
	bool fEnabled = true;
};

class BStringItem : public BListItem {
public:
	BStringItem(const char* text, uint32 outlineLevel = 0, bool expanded = true);
	virtual ~BStringItem();
	virtual void DrawItem(BView* owner, BRect frame, bool complete = false);
	virtual void Update(BView* owner, const BFont* font);
	const char* Text() const;
	void SetText(const char* text);

private:
	char* fText = nullptr;
	float fBaselineOffset = 0;
};
