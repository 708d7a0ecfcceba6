#pragma once

#include <Font.h>
#include <GraphicsDefs.h>
#include <Rect.h>

#include <algorithm>
#include <cmath>

class BBitmap;
struct FontGlyph;

// A rectangle of whole pixels, edges included.
struct PixelRect {
	int32 left = 0;
	int32 top = 0;
	int32 right = -1;
	int32 bottom = -1;

	bool IsValid() const { return left <= right && top <= bottom; }
	PixelRect operator&(const PixelRect& o) const
	{
		return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
			std::min(bottom, o.bottom)};
	}
	PixelRect operator|(const PixelRect& o) const
	{
		if (!IsValid())
			return o;
		if (!o.IsValid())
			return *this;
		return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
			std::max(bottom, o.bottom)};
	}
	bool Contains(int32 x, int32 y) const { return x >= left && x <= right && y >= top && y <= bottom; }
	BRect ToRect() const { return BRect(left, top, right, bottom); }
};

// The pixel a coordinate falls on: pixel centres lie on whole coordinates.
inline int32 PixelOf(float v)
{
	return (int32)std::floor(v + 0.5f);
}

inline PixelRect PixelsOf(BRect r)
{
	return {PixelOf(r.left), PixelOf(r.top), PixelOf(r.right), PixelOf(r.bottom)};
}

// Software drawing into a B_RGB32 frame, clipped to one rectangle. Coordinates are frame pixels.
class Painter {
public:
	Painter(uint32* bits, int32 width, int32 height, PixelRect clip);

	void SetColors(rgb_color high, rgb_color low) { fHigh = high; fLow = low; }
	void SetMode(drawing_mode mode) { fMode = mode; }
	void SetPattern(const pattern& p) { fPattern = p; }
	void SetPenSize(float size) { fPenSize = std::max(1, (int32)std::lround(size)); }
	// What has been painted so far, in frame pixels.
	PixelRect Touched() const { return fTouched; }

	void FillRect(PixelRect r);
	void StrokeLine(int32 x0, int32 y0, int32 x1, int32 y1);
	void FillEllipse(float cx, float cy, float rx, float ry);
	void StrokeEllipse(float cx, float cy, float rx, float ry);
	// Draws text with its baseline starting at (x, y); returns the advance.
	float DrawString(const BFont& font, const char* utf8, int32 length, float x, float y);
	void DrawBitmap(const BBitmap* bitmap, BRect source, PixelRect dest);

	static uint32 Pack(rgb_color c) { return 0xff000000u | (c.red << 16) | (c.green << 8) | c.blue; }
	static rgb_color Unpack(uint32 w)
	{
		return make_color((w >> 16) & 0xff, (w >> 8) & 0xff, w & 0xff, 255);
	}

private:
	bool HighAt(int32 x, int32 y) const
	{
		return (fPattern.data[y & 7] & (0x80 >> (x & 7))) != 0;
	}
	void PatternPixel(int32 x, int32 y); // clip already checked
	void Brush(int32 x, int32 y);
	void Span(int32 y, int32 x0, int32 x1);
	void Touch(PixelRect r) { fTouched = fTouched | (r & fClip); }

	uint32* fBits;
	int32 fWidth;
	int32 fHeight;
	PixelRect fClip;
	PixelRect fTouched;
	rgb_color fHigh = {0, 0, 0, 255};
	rgb_color fLow = {255, 255, 255, 255};
	drawing_mode fMode = B_OP_COPY;
	pattern fPattern = B_SOLID_HIGH;
	int32 fPenSize = 1;
};
