/*
 * Computes where the items of a menu lie, in the coordinates of the whole menu. For a column, Top
 * derives an item's place from its index and the number of separators before it, and the lookups
 * by height are binary searches over Top, which grows with the index. A row instead scans the
 * frames it was given. The separator indices must be sorted, since both Top and ItemFrame search
 * them by halves.
 */
#include "MenuGeometry.h"

#include <algorithm>

MenuGeometry MenuGeometry::Column(int32 count, std::vector<int32> separators, float itemHeight,
	float separatorHeight, float border, float width)
{
	MenuGeometry geometry;
	geometry.fCount = count;
	geometry.fSeparators = std::move(separators);
	geometry.fItemHeight = itemHeight;
	geometry.fSeparatorHeight = separatorHeight;
	geometry.fBorder = border;
	// An empty column gets 4 extra pixels, so with a border of 2 its bounds end at 2 + 4 + 2 - 1 =
	// 7.
	float bottom = geometry.Top(count) + (count == 0 ? 4 : 0);
	geometry.fBounds = BRect(0, 0, width - 1, bottom + border - 1);
	return geometry;
}

MenuGeometry MenuGeometry::Row(std::vector<BRect> frames, BRect bounds)
{
	MenuGeometry geometry;
	geometry.fRow = true;
	geometry.fCount = int32(frames.size());
	geometry.fRowFrames = std::move(frames);
	geometry.fBounds = bounds;
	return geometry;
}

float MenuGeometry::Top(int32 index) const
{
	// Counts the separators before index, not one at it: with separators {2, 5}, index 4 has one,
	// so three items and a separator lie above it.
	int32 separators = int32(std::lower_bound(fSeparators.begin(), fSeparators.end(), index)
		- fSeparators.begin());
	return fBorder + (index - separators) * fItemHeight + separators * fSeparatorHeight;
}

BRect MenuGeometry::ItemFrame(int32 index) const
{
	if (index < 0 || index >= fCount)
		return BRect();
	if (fRow)
		return fRowFrames[index];
	bool separator = std::binary_search(fSeparators.begin(), fSeparators.end(), index);
	float top = Top(index);
	return BRect(fBorder, top, fBounds.right - fBorder, top + (separator ? fSeparatorHeight : fItemHeight) - 1);
}

int32 MenuGeometry::FirstAbove(float y) const
{
	// high starts at fCount + 1, the answer when even the end of the last item is not below y.
	int32 low = 0, high = fCount + 1;
	while (low < high) {
		int32 middle = low + (high - low) / 2;
		if (Top(middle) <= y)
			low = middle + 1;
		else
			high = middle;
	}
	return low;
}

int32 MenuGeometry::FirstFrom(float y) const
{
	if (fRow) {
		auto first = std::find_if(fRowFrames.begin(), fRowFrames.end(),
			[y](const BRect& frame) { return frame.top >= y; });
		return int32(first - fRowFrames.begin());
	}
	int32 low = 0, high = fCount;
	while (low < high) {
		int32 middle = low + (high - low) / 2;
		if (Top(middle) < y)
			low = middle + 1;
		else
			high = middle;
	}
	return low;
}

int32 MenuGeometry::LastUntil(float y) const
{
	if (fRow) {
		int32 last = -1;
		for (int32 i = 0; i < fCount; i++) {
			if (fRowFrames[i].bottom <= y)
				last = i;
		}
		return last;
	}
	// An item ends one above where the next begins.
	return std::min(FirstAbove(y + 1) - 2, fCount - 1);
}

int32 MenuGeometry::ItemAtHeight(float y) const
{
	if (fRow) {
		for (int32 i = 0; i < fCount; i++) {
			if (y >= fRowFrames[i].top && y <= fRowFrames[i].bottom)
				return i;
		}
		return -1;
	}
	// FirstAbove is one past the last item that starts at or above y, so a y above the first item
	// gives -1.
	int32 index = FirstAbove(y) - 1;
	if (index < 0 || index >= fCount)
		return -1;
	return y <= ItemFrame(index).bottom ? index : -1;
}

void MenuGeometry::SetWidth(float width)
{
	if (fRow)
		return;
	fBounds.right = width - 1;
}

std::vector<BRect> MenuGeometry::Frames() const
{
	std::vector<BRect> frames;
	frames.reserve(fCount);
	for (int32 i = 0; i < fCount; i++)
		frames.push_back(ItemFrame(i));
	return frames;
}
