#include <GraphicsDefs.h>

#include <gtest/gtest.h>

// Every 15-bit colour maps to the nearest palette entry, the first one on equal distances,
// as a search of the whole palette finds it.
TEST(SystemColors, EachColourMapsToTheFirstNearestEntry)
{
	const color_map* map = system_colors();
	for (int i = 0; i < 32768; i++) {
		int r = ((i >> 10) & 31) * 255 / 31, g = ((i >> 5) & 31) * 255 / 31, b = (i & 31) * 255 / 31;
		int best = 0, bestDistance = 1 << 30;
		for (int j = 0; j < 255; j++) {
			const rgb_color& c = map->color_list[j];
			int d = (c.red - r) * (c.red - r) + (c.green - g) * (c.green - g) + (c.blue - b) * (c.blue - b);
			if (d < bestDistance) {
				bestDistance = d;
				best = j;
			}
		}
		ASSERT_EQ(map->index_map[i], best) << "colour " << r << "," << g << "," << b;
	}
	EXPECT_EQ(index_for_color(make_color(255, 255, 255)), map->index_map[32767]);
}
