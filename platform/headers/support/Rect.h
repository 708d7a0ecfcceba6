/*
 * Describes a rectangle by its four inclusive edges, with arithmetic that either changes it in
 * place or works on a copy.
 */
#pragma once

#include <Point.h>

// A rectangle whose right and bottom edges belong to it: (0, 0, 9, 9) covers 10 by 10 pixels.
class BRect {
public:
	float left = 0;
	float top = 0;
	// With left and top at 0, the -1 edges make a default rectangle empty, so IsValid() is false.
	float right = -1;
	float bottom = -1;

	constexpr BRect() = default;
	constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
	constexpr BRect(BPoint leftTop, BPoint rightBottom)
		: left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y) {}

	void Set(float l, float t, float r, float b) { left = l; top = t; right = r; bottom = b; }

	BPoint LeftTop() const { return BPoint(left, top); }
	BPoint RightBottom() const { return BPoint(right, bottom); }
	BPoint LeftBottom() const { return BPoint(left, bottom); }
	BPoint RightTop() const { return BPoint(right, top); }

	// The distance between the edges, one less than the pixels covered: (0, 0, 9, 9) gives 9, so
	// add 1 for a pixel count.
	float Width() const { return right - left; }
	float Height() const { return bottom - top; }
	int32 IntegerWidth() const;
	int32 IntegerHeight() const;
	// Equal edges are valid, since they still cover one pixel.
	bool IsValid() const { return left <= right && top <= bottom; }

	BRect& InsetBy(float dx, float dy);
	BRect& OffsetBy(float dx, float dy);
	BRect& OffsetBy(BPoint d) { return OffsetBy(d.x, d.y); }
	BRect& OffsetTo(float x, float y);
	BRect& OffsetTo(BPoint p) { return OffsetTo(p.x, p.y); }
	// The ByCopy forms change a local copy and return it by value, leaving this rectangle alone.
	BRect InsetByCopy(float dx, float dy) const { BRect r = *this; return r.InsetBy(dx, dy); }
	BRect OffsetByCopy(float dx, float dy) const { BRect r = *this; return r.OffsetBy(dx, dy); }
	BRect OffsetToCopy(float x, float y) const { BRect r = *this; return r.OffsetTo(x, y); }
	BRect OffsetByCopy(BPoint d) const { return OffsetByCopy(d.x, d.y); }

	bool Contains(BPoint p) const;
	bool Contains(BRect r) const;
	bool Intersects(BRect r) const;

	BRect operator&(BRect r) const; // intersection
	BRect operator|(BRect r) const; // union
	bool operator==(BRect r) const;
	bool operator!=(BRect r) const { return !(*this == r); }
};
