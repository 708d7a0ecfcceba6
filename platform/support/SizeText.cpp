/*
 * Formats a byte count in decimal megabytes: 50000 gives "0.05 MB".
 */
#include <SizeText.h>

#include <cstdio>

std::string SizeText::Megabytes(off_t bytes)
{
	char text[32];
	double megabytes = bytes / 1e6;
	snprintf(text, sizeof(text), megabytes < 0.1 && bytes > 0 ? "%.2f MB" : "%.1f MB",
		megabytes);
	return text;
}
