#pragma once

#include <GraphicsDefs.h>
#include <Rect.h>

#include <vector>

enum {
	B_BITMAP_CLEAR_TO_WHITE = 0x01,
	B_BITMAP_ACCEPTS_VIEWS = 0x02,
	B_BITMAP_IS_CONTIGUOUS = 0x08,
};

const int32 B_ANY_BYTES_PER_ROW = -1;

// Pixels in memory. B_CMAP8 holds one palette index per pixel (system_colors());
// B_RGB32 and B_RGBA32 hold one little-endian 32-bit word per pixel: blue, green, red, alpha.
class BBitmap {
public:
	BBitmap(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow = B_ANY_BYTES_PER_ROW);
	BBitmap(BRect bounds, color_space space, bool acceptsViews = false, bool needsContiguous = false);
	BBitmap(const BBitmap& other);
	virtual ~BBitmap();

	status_t InitCheck() const;
	bool IsValid() const;

	BRect Bounds() const;
	color_space ColorSpace() const;
	void* Bits() const;
	int32 BitsLength() const;
	int32 BytesPerRow() const;

	// Copies length bytes of data in the given colour space into the bitmap at offset.
	void SetBits(const void* data, int32 length, int32 offset, color_space space);

	// The colour of one pixel, whatever the colour space (the transparent index gives alpha 0).
	rgb_color ColorAt(int32 x, int32 y) const;

private:
	BRect fBounds;
	color_space fSpace;
	int32 fBytesPerRow = 0;
	std::vector<uint8> fBits;
	status_t fStatus = B_NO_INIT;
};
