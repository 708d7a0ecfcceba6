#pragma once

// An icon read from a PNG file into palette indexes; kit-internal.

#include <SupportDefs.h>

#include <string>
#include <vector>

class PngIcon {
public:
	// size by size indexes of the system palette, row by row; pixels under half opacity are
	// B_TRANSPARENT_MAGIC_CMAP8. A picture of another size is scaled to fit, keeping its shape.
	static status_t Load(const std::string& file, int size, std::vector<uint8>* indexes);
	// The same from pixels already in memory: width by height, 4 bytes each (R, G, B, A).
	static void FromRgba(const uint8* rgba, int width, int height, int size, std::vector<uint8>* indexes);
};
