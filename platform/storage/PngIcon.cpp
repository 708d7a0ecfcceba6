/*
 * Turns a PNG picture into a square icon of palette indexes. Load checks the picture's size and
 * has libpng decode it to RGBA, then hands the pixels to FromRgba, which scales, centres and maps
 * them. The caller's indexes are touched only once decoding has succeeded.
 */
#include "PngIcon.h"

#include <GraphicsDefs.h>

#include <algorithm>
#include <cmath>
#include <PngCalls.h>

static const int kMaxSide = 1024;

status_t PngIcon::Load(const std::string& file, int size, std::vector<uint8>* indexes)
{
	if (status_t loaded = PngCalls::Load(); loaded != B_OK)
		return loaded;
	png_image image = {};
	image.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&image, file.c_str()))
		return B_BAD_DATA;
	// Checked before the pixels are allocated, so the buffer is at most 1024 * 1024 * 4 bytes, or
	// 4 MiB.
	if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
		png_image_free(&image);
		return B_BAD_DATA;
	}
	image.format = PNG_FORMAT_RGBA;
	std::vector<uint8> pixels(PNG_IMAGE_SIZE(image));
	if (!png_image_finish_read(&image, NULL, pixels.data(), 0, NULL)) {
		png_image_free(&image);
		return B_BAD_DATA;
	}
	FromRgba(pixels.data(), image.width, image.height, size, indexes);
	return B_OK;
}

void PngIcon::FromRgba(const uint8* rgba, int width, int height, int size, std::vector<uint8>* indexes)
{
	indexes->assign(size * size, B_TRANSPARENT_MAGIC_CMAP8);
	// Fit the picture in the square, centred.
	double scale = std::min((double)size / width, (double)size / height);
	// A 100 by 1 picture at size 16 has scale 0.16, so its height would round to 0 without the
	// max.
	int outWidth = std::max(1, (int)std::lround(width * scale));
	int outHeight = std::max(1, (int)std::lround(height * scale));
	int left = (size - outWidth) / 2, top = (size - outHeight) / 2;
	double stepX = (double)width / outWidth, stepY = (double)height / outHeight;
	for (int y = 0; y < outHeight; y++) {
		for (int x = 0; x < outWidth; x++) {
			// The area the output pixel covers, averaged with alpha weights; a pixel seen larger
			// than it is simply repeats.
			double x0 = x * stepX, x1 = x0 + stepX, y0 = y * stepY, y1 = y0 + stepY;
			double red = 0, green = 0, blue = 0, alpha = 0, area = 0;
			for (int sy = (int)y0; sy < height && sy < y1; sy++) {
				double h = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
				for (int sx = (int)x0; sx < width && sx < x1; sx++) {
					double w = (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0)) * h;
					if (w <= 0)
						continue;
					const uint8* p = rgba + 4 * ((size_t)sy * width + sx);
					double a = p[3] * w;
					red += p[0] * a;
					green += p[1] * a;
					blue += p[2] * a;
					alpha += a;
					area += w;
				}
			}
			// An output pixel half covered by opaque ones averages 127.5 and keeps the transparent
			// index. Going on also means alpha is above zero for the divisions below.
			if (area <= 0 || alpha / area < 128)
				continue;
			rgb_color color = make_color((uint8)std::lround(red / alpha), (uint8)std::lround(green / alpha),
				(uint8)std::lround(blue / alpha));
			(*indexes)[(top + y) * size + left + x] = index_for_color(color);
		}
	}
}
