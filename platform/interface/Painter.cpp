/*
 * Draws lines, rectangles, ellipses, text and bitmaps into an array of 32-bit pixels, following
 * the drawing mode, pattern, pen size and clip. Shapes come down to Span or, for a thin pen, to
 * single pixels through PatternPixel; text and bitmaps write their pixels themselves. Each path
 * limits itself to fClip before writing and then reports the area it covered to Touch.
 */
#include "Painter.h"

#include "FontEngine.h"

#include <Bitmap.h>

#include <cstdlib>
#include <cstring>

namespace {

// The weights add up to 100, so the result runs from 0 to 25500; it is only compared, so it is not
// divided.
int32 Brightness(rgb_color c)
{
	return c.red * 30 + c.green * 59 + c.blue * 11;
}

// The 127 rounds to the nearest value, and amounts 0 and 255 give exactly from and to. From 0 to
// 255 by 128 gives (32640 + 127) / 255 = 128.
uint8 Mix(uint8 from, uint8 to, int32 amount) // amount 0..255
{
	return (uint8)((from * (255 - amount) + to * amount + 127) / 255);
}

// Combines a source colour into a frame word in one of the arithmetic modes.
uint32 Combine(uint32 word, rgb_color s, drawing_mode mode)
{
	rgb_color d = Painter::Unpack(word);
	switch (mode) {
		case B_OP_ADD:
			d.set_to(std::min(255, d.red + s.red), std::min(255, d.green + s.green),
				std::min(255, d.blue + s.blue));
			break;
		case B_OP_SUBTRACT:
			d.set_to(std::max(0, d.red - s.red), std::max(0, d.green - s.green),
				std::max(0, d.blue - s.blue));
			break;
		case B_OP_BLEND:
			d.set_to((d.red + s.red) / 2, (d.green + s.green) / 2, (d.blue + s.blue) / 2);
			break;
		case B_OP_MIN:
			// Minimum and maximum take one whole colour by brightness; they do not compare channel
			// by channel.
			if (Brightness(s) < Brightness(d))
				d = s;
			break;
		case B_OP_MAX:
			if (Brightness(s) > Brightness(d))
				d = s;
			break;
		case B_OP_ALPHA:
			d.set_to(Mix(d.red, s.red, s.alpha), Mix(d.green, s.green, s.alpha),
				Mix(d.blue, s.blue, s.alpha));
			break;
		default:
			d = s;
			break;
	}
	return Painter::Pack(d);
}

} // namespace

// The clip is cut to the pixel array here, and the drawing methods rely on it to keep their writes
// inside fBits.
Painter::Painter(uint32* bits, int32 width, int32 height, PixelRect clip)
	:
	fBits(bits),
	fWidth(width),
	fHeight(height),
	fClip(clip & PixelRect{0, 0, width - 1, height - 1})
{
}

// Neither checks the clip nor calls Touch; the caller must do both.
void Painter::PatternPixel(int32 x, int32 y)
{
	uint32& word = fBits[(size_t)y * fWidth + x];
	bool high = HighAt(x, y);
	switch (fMode) {
		case B_OP_COPY:
			word = Pack(high ? fHigh : fLow);
			break;
		case B_OP_OVER:
			if (high)
				word = Pack(fHigh);
			break;
		case B_OP_ERASE:
			if (high)
				word = Pack(fLow);
			break;
		case B_OP_INVERT:
			// Flips the colour bits and forces the top byte to 0xff.
			if (high)
				word = 0xff000000u | (~word & 0x00ffffffu);
			break;
		case B_OP_SELECT:
			// Swaps the high and low colours where the pattern is set; pixels of other colours
			// stay as they are.
			if (high) {
				if (word == Pack(fHigh))
					word = Pack(fLow);
				else if (word == Pack(fLow))
					word = Pack(fHigh);
			}
			break;
		default:
			word = Combine(word, high ? fHigh : fLow, fMode);
			break;
	}
}

// Both ends are included. An empty or reversed range draws nothing, which StrokeEllipse relies on.
void Painter::Span(int32 y, int32 x0, int32 x1)
{
	if (y < fClip.top || y > fClip.bottom)
		return;
	x0 = std::max(x0, fClip.left);
	x1 = std::min(x1, fClip.right);
	if (x0 > x1)
		return;
	// Plain copying with a solid pattern needs neither the old pixel nor the pattern, so the word
	// is packed once for the row.
	if (fMode == B_OP_COPY && memcmp(&fPattern, &B_SOLID_HIGH, sizeof(pattern)) == 0) {
		uint32 word = Pack(fHigh);
		uint32* row = fBits + (size_t)y * fWidth;
		for (int32 x = x0; x <= x1; x++)
			row[x] = word;
	} else {
		for (int32 x = x0; x <= x1; x++)
			PatternPixel(x, y);
	}
	Touch({x0, y, x1, y});
}

void Painter::FillRect(PixelRect r)
{
	r = r & fClip;
	for (int32 y = r.top; y <= r.bottom; y++)
		Span(y, r.left, r.right);
}

void Painter::Brush(int32 x, int32 y)
{
	if (fPenSize <= 1) {
		if (fClip.Contains(x, y)) {
			PatternPixel(x, y);
			Touch({x, y, x, y});
		}
		return;
	}
	// An odd pen is centred and an even one reaches further right and down: size 3 covers x - 1 to
	// x + 1, size 4 covers x - 1 to x + 2.
	int32 before = (fPenSize - 1) / 2;
	FillRect({x - before, y - before, x - before + fPenSize - 1, y - before + fPenSize - 1});
}

// Bresenham's line, both ends included; dy is kept negative so that one error term serves both
// axes. From (0, 0) to (3, 1) it visits (0, 0), (1, 0), (2, 1) and (3, 1).
void Painter::StrokeLine(int32 x0, int32 y0, int32 x1, int32 y1)
{
	int32 dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
	int32 dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
	int32 error = dx + dy;
	for (;;) {
		Brush(x0, y0);
		if (x0 == x1 && y0 == y1)
			break;
		int32 e2 = 2 * error;
		if (e2 >= dy) {
			error += dy;
			x0 += sx;
		}
		if (e2 <= dx) {
			error += dx;
			y0 += sy;
		}
	}
}

void Painter::FillEllipse(float cx, float cy, float rx, float ry)
{
	if (rx <= 0 || ry <= 0)
		return;
	for (int32 y = (int32)std::floor(cy - ry); y <= (int32)std::ceil(cy + ry); y++) {
		float t = (y - cy) / ry;
		if (t * t > 1)
			continue;
		float half = rx * std::sqrt(1 - t * t);
		// The 0.001 keeps edge pixels that rounding error would drop. With centre 10 and radius 3,
		// row 10 covers 7 to 13 and row 7 just pixel 10.
		Span(y, (int32)std::ceil(cx - half - 0.001f), (int32)std::floor(cx + half + 0.001f));
	}
}

void Painter::StrokeEllipse(float cx, float cy, float rx, float ry)
{
	if (rx <= 0 || ry <= 0)
		return;
	float irx = rx - fPenSize, iry = ry - fPenSize;
	for (int32 y = (int32)std::floor(cy - ry); y <= (int32)std::ceil(cy + ry); y++) {
		float t = (y - cy) / ry;
		if (t * t > 1)
			continue;
		float half = rx * std::sqrt(1 - t * t);
		int32 x0 = (int32)std::ceil(cx - half - 0.001f), x1 = (int32)std::floor(cx + half + 0.001f);
		// The value 2 marks a ring with no hole in height, so the test below fills the row whole.
		float u = iry > 0 ? (y - cy) / iry : 2;
		if (irx <= 0 || u * u >= 1) {
			Span(y, x0, x1);
			continue;
		}
		float inner = irx * std::sqrt(1 - u * u);
		int32 i0 = (int32)std::ceil(cx - inner - 0.001f), i1 = (int32)std::floor(cx + inner + 0.001f);
		// Draws the row on both sides of the hole, held within the outer edge. With centre 10,
		// radius 3 and pen 1, row 10 has its hole from 8 to 12, leaving pixels 7 and 13.
		Span(y, x0, std::min(x1, i0 - 1));
		Span(y, std::max(x0, i1 + 1), x1);
	}
}

// Returns the distance the pen moved, or 0 without a renderer or text. Text ends at length bytes
// or at a NUL, whichever comes first.
float Painter::DrawString(const BFont& font, const char* utf8, int32 length, float x, float y)
{
	std::shared_ptr<BFont::Renderer> renderer = font.GetRenderer();
	if (renderer == nullptr || utf8 == nullptr)
		return 0;
	const char* end = utf8 + length;
	float pen = x;
	int32 baseline = PixelOf(y);
	int32 strength = fMode == B_OP_ALPHA ? fHigh.alpha : 255;
	while (utf8 < end && *utf8 != '\0') {
		const FontGlyph* glyph = renderer->Glyph(font_engine::NextCodePoint(&utf8, end));
		// The pen stays a float and is turned into a pixel anew for each glyph, so rounding does
		// not add up along the string.
		int32 left = PixelOf(pen) + glyph->left;
		int32 top = baseline - glyph->top;
		PixelRect area = PixelRect{left, top, left + glyph->width - 1, top + glyph->rows - 1} & fClip;
		for (int32 py = area.top; py <= area.bottom; py++) {
			const uint8* coverage = &glyph->coverage[(size_t)(py - top) * glyph->width];
			uint32* row = fBits + (size_t)py * fWidth;
			for (int32 px = area.left; px <= area.right; px++) {
				// Coverage 128 with alpha 128 gives 64. Outside B_OP_ALPHA the colour's alpha is
				// ignored.
				int32 amount = coverage[px - left] * strength / 255;
				if (amount == 0)
					continue;
				rgb_color d = Unpack(row[px]);
				// Inversion is all or nothing: a pixel with any amount left is flipped fully.
				// Modes other than invert and erase mix towards the high colour.
				if (fMode == B_OP_INVERT)
					d.set_to(255 - d.red, 255 - d.green, 255 - d.blue);
				else if (fMode == B_OP_ERASE)
					d.set_to(Mix(d.red, fLow.red, amount), Mix(d.green, fLow.green, amount),
						Mix(d.blue, fLow.blue, amount));
				else
					d.set_to(Mix(d.red, fHigh.red, amount), Mix(d.green, fHigh.green, amount),
						Mix(d.blue, fHigh.blue, amount));
				row[px] = Pack(d);
			}
		}
		if (area.IsValid())
			Touch(area);
		pen += glyph->advance;
	}
	return pen - x;
}

void Painter::DrawBitmap(const BBitmap* bitmap, BRect source, PixelRect dest)
{
	if (bitmap == nullptr || !bitmap->IsValid() || !dest.IsValid())
		return;
	PixelRect src = PixelsOf(source);
	if (!src.IsValid())
		return;
	int32 srcWidth = src.right - src.left + 1, srcHeight = src.bottom - src.top + 1;
	int32 dstWidth = dest.right - dest.left + 1, dstHeight = dest.bottom - dest.top + 1;
	PixelRect bounds = PixelsOf(bitmap->Bounds());
	color_space space = bitmap->ColorSpace();
	PixelRect area = dest & fClip;
	for (int32 y = area.top; y <= area.bottom; y++) {
		// Picks the nearest source row by proportion, in 64 bits so the product cannot overflow.
		// It counts from dest, not from the clipped area, so clipping does not shift the picture.
		// With 10 rows stretched to 20, row 7 reads source row 3.
		int32 sy = src.top + (int32)(((int64)(y - dest.top) * srcHeight) / dstHeight);
		if (sy < bounds.top || sy > bounds.bottom)
			continue;
		uint32* row = fBits + (size_t)y * fWidth;
		for (int32 x = area.left; x <= area.right; x++) {
			// Columns work the same way; source pixels outside the bitmap leave the target
			// unchanged.
			int32 sx = src.left + (int32)(((int64)(x - dest.left) * srcWidth) / dstWidth);
			if (sx < bounds.left || sx > bounds.right)
				continue;
			rgb_color c = bitmap->ColorAt(sx, sy);
			// B_RGB32 marks transparency by a special colour, so that space is tested for it as
			// well as for zero alpha. B_OP_COPY ignores the result and copies such pixels too.
			bool transparent = c.alpha == 0
				|| (space == B_RGB32 && c.red == B_TRANSPARENT_COLOR.red
					&& c.green == B_TRANSPARENT_COLOR.green && c.blue == B_TRANSPARENT_COLOR.blue);
			uint32& word = row[x];
			switch (fMode) {
				case B_OP_COPY:
					word = Pack(c);
					break;
				case B_OP_OVER:
				case B_OP_SELECT:
					if (!transparent)
						word = Pack(c);
					break;
				case B_OP_ERASE:
					if (!transparent)
						word = Pack(fLow);
					break;
				case B_OP_INVERT:
					if (!transparent)
						word = 0xff000000u | (~word & 0x00ffffffu);
					break;
				case B_OP_ALPHA:
					word = Combine(word, c, B_OP_ALPHA);
					break;
				default:
					if (!transparent)
						word = Combine(word, c, fMode);
					break;
			}
		}
	}
	if (area.IsValid())
		Touch(area);
}
