#include <GraphicsDefs.h>

const pattern B_SOLID_HIGH = {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
const pattern B_SOLID_LOW = {{0, 0, 0, 0, 0, 0, 0, 0}};
const pattern B_MIXED_COLORS = {{0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}};
const rgb_color B_TRANSPARENT_COLOR = {0x77, 0x74, 0x77, 0x00};

#include <algorithm>
#include <cstdlib>

namespace {

constexpr rgb_color Color(int r, int g, int b, int a = 255)
{
	return rgb_color{(uint8)r, (uint8)g, (uint8)b, (uint8)a};
}

constexpr color_map MakeSystemColors()
{
	color_map map{};
	map.id = 0;
	for (int i = 0; i < 216; i++)
		map.color_list[i] = Color(51 * (i / 36), 51 * ((i / 6) % 6), 51 * (i % 6));
	for (int i = 216; i < 255; i++) {
		int v = ((i - 216) * 255 + 19) / 38;
		map.color_list[i] = Color(v, v, v);
	}
	map.color_list[255] = Color(0x77, 0x74, 0x77, 0x00); // B_TRANSPARENT_COLOR
	// The nearest entry, found without trying all 255: the cube's nearest point is each channel
	// rounded on its own, and the grey ramp's is one of the two greys around the mean. On equal
	// distances the lower index wins, as a search from the start would have it.
	auto distance = [](const rgb_color& c, int r, int g, int b) {
		return (c.red - r) * (c.red - r) + (c.green - g) * (c.green - g) + (c.blue - b) * (c.blue - b);
	};
	for (int i = 0; i < 32768; i++) {
		int r = ((i >> 10) & 31) * 255 / 31, g = ((i >> 5) & 31) * 255 / 31, b = (i & 31) * 255 / 31;
		int best = 36 * ((r + 25) / 51) + 6 * ((g + 25) / 51) + (b + 25) / 51;
		int bestDistance = distance(map.color_list[best], r, g, b);
		// Greys k and k + 1 of the ramp lie around the mean.
		int mean = r + g + b;
		int k = std::clamp((mean * 38 / 3 - 19 + 254) / 255 - 1, 0, 37);
		while (k > 0 && map.color_list[216 + k].red * 3 > mean)
			k--;
		while (k < 37 && map.color_list[216 + k + 1].red * 3 <= mean)
			k++;
		for (int j = 216 + k; j <= 216 + k + 1; j++) {
			int d = distance(map.color_list[j], r, g, b);
			if (d < bestDistance) {
				bestDistance = d;
				best = j;
			}
		}
		map.index_map[i] = (uint8)best;
	}
	for (int i = 0; i < 256; i++) {
		const rgb_color& c = map.color_list[i];
		map.inversion_map[i] = i == 255 ? 255
			: map.index_map[((31 - (c.red >> 3)) << 10) | ((31 - (c.green >> 3)) << 5) | (31 - (c.blue >> 3))];
	}
	return map;
}

// Worked out when the kit is compiled: a start spends nothing on it.
constexpr color_map kSystemColors = MakeSystemColors();

} // namespace

const color_map* system_colors()
{
	return &kSystemColors;
}

uint8 index_for_color(rgb_color c)
{
	return system_colors()->index_map[((c.red >> 3) << 10) | ((c.green >> 3) << 5) | (c.blue >> 3)];
}
