#pragma once

#include <SupportDefs.h>

#include <vector>

// The program's icon for its windows, from the resources of the executable, else of the first
// loaded add-on that has an icon (the file manager's host runs the program as an add-on): the
// 16 and 32 pixel icons and the larger PNG ones ("BEOS:48:STD_ICON", 64 and 128) beside them.
// Pixels are 32-bit ARGB words, row by row.
struct SDLAppIcon {
	struct Image {
		int32 side = 0;
		std::vector<uint32> pixels;
	};
	static const int32 kSide = 32;
	// From the smallest; empty when no image holds an icon.
	static std::vector<Image> Images();
};
