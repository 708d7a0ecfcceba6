#pragma once

#include <string>
#include <sys/types.h>

// A mail's size in words for the user.
class SizeText {
public:
	// "12.3 MB"; two decimals under a tenth of a megabyte.
	static std::string Megabytes(off_t bytes);
};
