#include "HeadlessDisplay.h"

#include <PngCalls.h>

#include <cstring>

status_t HeadlessDisplay::SavePNG(const HeadlessFrame& frame, const char* path)
{
	if (path == nullptr || frame.width <= 0 || frame.height <= 0
		|| frame.pixels.size() < (size_t)frame.width * frame.height)
		return B_BAD_VALUE;
	if (status_t loaded = PngCalls::Load(); loaded != B_OK)
		return loaded;
	png_image image;
	memset(&image, 0, sizeof(image));
	image.version = PNG_IMAGE_VERSION;
	image.width = (png_uint_32)frame.width;
	image.height = (png_uint_32)frame.height;
	image.format = PNG_FORMAT_BGRA; // the bytes of a little-endian B_RGB32 word
	// Frames are opaque: alpha is written as 255 whatever the word holds.
	std::vector<uint32> opaque(frame.pixels.begin(), frame.pixels.begin() + (size_t)frame.width * frame.height);
	for (uint32& word : opaque)
		word |= 0xff000000u;
	if (png_image_write_to_file(&image, path, 0, opaque.data(), frame.width * 4, nullptr) == 0) {
		png_image_free(&image);
		return B_ERROR;
	}
	return B_OK;
}
