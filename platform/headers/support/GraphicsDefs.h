#pragma once

#include <SupportDefs.h>

struct rgb_color {
	uint8 red;
	uint8 green;
	uint8 blue;
	uint8 alpha;

	rgb_color& set_to(uint8 r, uint8 g, uint8 b, uint8 a = 255)
	{
		red = r; green = g; blue = b; alpha = a;
		return *this;
	}
	bool operator==(const rgb_color& o) const
	{
		return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
	}
	bool operator!=(const rgb_color& o) const { return !(*this == o); }
};

inline rgb_color make_color(uint8 r, uint8 g, uint8 b, uint8 a = 255)
{
	rgb_color c;
	return c.set_to(r, g, b, a);
}

struct pattern {
	uint8 data[8];
};

extern const pattern B_SOLID_HIGH;
extern const pattern B_SOLID_LOW;
extern const pattern B_MIXED_COLORS;

enum color_space : uint32 {
	B_NO_COLOR_SPACE = 0,
	B_RGB32 = 0x0008,  // B, G, R, unused: one 32-bit word per pixel, little endian
	B_RGBA32 = 0x2008, // B, G, R, A
	B_CMAP8 = 0x0004,  // one byte per pixel, an index into the system palette
	B_GRAY8 = 0x0002,
};

enum drawing_mode : uint32 {
	B_OP_COPY,
	B_OP_OVER,
	B_OP_ERASE,
	B_OP_INVERT,
	B_OP_ADD,
	B_OP_SUBTRACT,
	B_OP_BLEND,
	B_OP_MIN,
	B_OP_MAX,
	B_OP_SELECT,
	B_OP_ALPHA,
};

// The palette index that B_OP_OVER leaves out in a B_CMAP8 bitmap.
const uint8 B_TRANSPARENT_MAGIC_CMAP8 = 0xff;
const uint8 B_TRANSPARENT_8_BIT = 0xff;
extern const rgb_color B_TRANSPARENT_COLOR;

// The system palette of B_CMAP8 bitmaps. Index 36 * r + 6 * g + b (r, g, b in 0..5) is the colour
// (51 r, 51 g, 51 b) for indexes 0..215; 216..254 are greys from black to white in 38 even steps;
// 255 is B_TRANSPARENT_MAGIC_CMAP8.
struct color_map {
	int32 id;
	rgb_color color_list[256];
	uint8 inversion_map[256];
	uint8 index_map[32768]; // nearest index for a colour of 5 bits per channel: (r << 10) | (g << 5) | b
};

const color_map* system_colors();
// The nearest opaque palette index for a colour.
uint8 index_for_color(rgb_color color);
