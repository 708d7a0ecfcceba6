#pragma once

#include <SupportDefs.h>

#include <vector>

// The program's icon for its windows: the 32 by 32 icon resource of the executable, else of
// the first loaded add-on that has one (the file manager's host runs the program as an add-on).
// Pixels are 32-bit ARGB words, row by row; empty when no image holds an icon.
struct SDLAppIcon {
	static const int32 kSide = 32;
	static std::vector<uint32> Pixels();
};
