#pragma once

// libpng is opened when the first image is read or written (the window icon, a file's icon, a
// test's frame), on the thread that does it, not by the loader before main. Included instead of
// <png.h>, this routes the file's calls through the functions PngCalls::Load() resolved; call
// them only after it gave B_OK. A function missing from the list makes the link fail.

#include <LazyLibrary.h>
#include <SupportDefs.h>

#include <png.h>

#include <string>

#define TESSOLT_PNG_CALLS(X) \
	X(png_image_begin_read_from_file) \
	X(png_image_begin_read_from_memory) \
	X(png_image_finish_read) \
	X(png_image_free) \
	X(png_image_write_to_file)

TESSOLT_LAZY_CALLS(PngCalls, TESSOLT_PNG_CALLS)

#define png_image_begin_read_from_file (PngCalls::sTable.png_image_begin_read_from_file)
#define png_image_begin_read_from_memory (PngCalls::sTable.png_image_begin_read_from_memory)
#define png_image_finish_read (PngCalls::sTable.png_image_finish_read)
#define png_image_free (PngCalls::sTable.png_image_free)
#define png_image_write_to_file (PngCalls::sTable.png_image_write_to_file)
