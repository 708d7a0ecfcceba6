#pragma once

#include <Rect.h>
#include <SupportDefs.h>

#include <vector>

// Where the items of a laid-out menu lie, in the menu as a whole. A column's items are all
// as high, separators apart, so any item's frame is found without one kept for each; a row
// keeps each item's frame.
class MenuGeometry {
public:
	MenuGeometry() = default;
	// A column of count items, the separators among them at the given indices (in order).
	static MenuGeometry Column(int32 count, std::vector<int32> separators, float itemHeight,
		float separatorHeight, float border, float width);
	static MenuGeometry Row(std::vector<BRect> frames, BRect bounds);

	int32 CountItems() const { return fCount; }
	BRect Bounds() const { return fBounds; }
	BRect ItemFrame(int32 index) const;
	// The item whose frame holds the height y, or -1.
	int32 ItemAtHeight(float y) const;
	// The first item whose frame begins at y or below (CountItems() when none does).
	int32 FirstFrom(float y) const;
	// The last item whose frame ends at y or above (-1 when none does).
	int32 LastUntil(float y) const;
	// A column grows to a new width.
	void SetWidth(float width);
	std::vector<BRect> Frames() const;

private:
	float Top(int32 index) const; // of the item, or for count where the last ends, plus one
	int32 FirstAbove(float y) const; // the least index in 0..count whose Top is below y

	bool fRow = false;
	int32 fCount = 0;
	std::vector<BRect> fRowFrames;
	std::vector<int32> fSeparators;
	float fItemHeight = 0;
	float fSeparatorHeight = 0;
	float fBorder = 0;
	BRect fBounds;
};
