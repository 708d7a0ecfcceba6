/*
 * A pair of float coordinates with componentwise arithmetic.
 */
#pragma once

#include <SupportDefs.h>

/* A declaration is enough for a by-value parameter, and including Rect.h here would be circular. */
class BRect;

class BPoint {
public:
	float x = 0;
	float y = 0;

	constexpr BPoint() = default;
	constexpr BPoint(float px, float py) : x(px), y(py) {}

	void Set(float px, float py) { x = px; y = py; }
	void ConstrainTo(BRect rect);

	BPoint operator+(const BPoint& o) const { return BPoint(x + o.x, y + o.y); }
	BPoint operator-(const BPoint& o) const { return BPoint(x - o.x, y - o.y); }
	BPoint& operator+=(const BPoint& o) { x += o.x; y += o.y; return *this; }
	BPoint& operator-=(const BPoint& o) { x -= o.x; y -= o.y; return *this; }
	/* Compares the floats exactly, so points that differ by a rounding error are unequal. */
	bool operator==(const BPoint& o) const { return x == o.x && y == o.y; }
	bool operator!=(const BPoint& o) const { return !(*this == o); }
};

extern const BPoint B_ORIGIN;
