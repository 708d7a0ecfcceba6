/*
 * The geometry of BRect, and the one BPoint method that needs a complete BRect. Edges count as
 * inside throughout, so rectangles that share only an edge intersect.
 */
#include <Rect.h>

#include <algorithm>
#include <cmath>

const BPoint B_ORIGIN(0, 0);

void BPoint::ConstrainTo(BRect r)
{
	// The left edge wins when right lies below it: with left 0 and right -1, x = 5 becomes 0.
	x = std::max(r.left, std::min(x, r.right));
	y = std::max(r.top, std::min(y, r.bottom));
}

// The distance between the edges, rounded up, not the pixels covered: 0 to 9 gives 9.
int32 BRect::IntegerWidth() const { return (int32)std::ceil(right - left); }
int32 BRect::IntegerHeight() const { return (int32)std::ceil(bottom - top); }

BRect& BRect::InsetBy(float dx, float dy)
{
	left += dx; right -= dx; top += dy; bottom -= dy;
	return *this;
}

BRect& BRect::OffsetBy(float dx, float dy)
{
	left += dx; right += dx; top += dy; bottom += dy;
	return *this;
}

BRect& BRect::OffsetTo(float x, float y)
{
	// The right and bottom edges move first because they need the old left and top.
	right += x - left; bottom += y - top; left = x; top = y;
	return *this;
}

bool BRect::Contains(BPoint p) const
{
	return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
}

bool BRect::Contains(BRect r) const
{
	return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
}

bool BRect::Intersects(BRect r) const
{
	return IsValid() && r.IsValid() && r.left <= right && r.right >= left && r.top <= bottom && r.bottom >= top;
}

BRect BRect::operator&(BRect r) const
{
	// Rectangles that do not meet give an invalid result: 0 to 4 and 6 to 9 make left 6, right 4.
	return BRect(std::max(left, r.left), std::max(top, r.top), std::min(right, r.right), std::min(bottom, r.bottom));
}

BRect BRect::operator|(BRect r) const
{
	// An invalid rectangle adds nothing, so a union can be gathered starting from a default BRect.
	if (!IsValid()) return r;
	if (!r.IsValid()) return *this;
	return BRect(std::min(left, r.left), std::min(top, r.top), std::max(right, r.right), std::max(bottom, r.bottom));
}

bool BRect::operator==(BRect r) const
{
	return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
}
