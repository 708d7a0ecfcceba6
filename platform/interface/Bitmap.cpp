/*
 * Keeps pixels in one byte vector and converts between four colour spaces by way of rgb_color. The
 * constructor checks the geometry and sets the status; after a failure the vector stays empty, and
 * the accessors and SetBits handle that. SetBits and ColorAt both rely on the ReadPixel helper, so
 * a new colour space has to be added to all three helpers.
 */
#include <Bitmap.h>

#include <algorithm>
#include <cstring>

namespace {

// 0 marks a colour space that is not supported; the constructor and SetBits refuse it on that
// basis.
int32 BytesPerPixel(color_space space)
{
	switch (space) {
		case B_RGB32:
		case B_RGBA32:
			return 4;
		case B_CMAP8:
		case B_GRAY8:
			return 1;
		default:
			return 0;
	}
}

rgb_color ReadPixel(const uint8* p, color_space space)
{
	switch (space) {
		case B_RGB32:
			// The fourth byte is ignored here, and the pixel counts as opaque.
			return make_color(p[2], p[1], p[0], 255);
		case B_RGBA32:
			return make_color(p[2], p[1], p[0], p[3]);
		case B_CMAP8:
			return system_colors()->color_list[p[0]];
		case B_GRAY8:
			return make_color(p[0], p[0], p[0], 255);
		default:
			return make_color(0, 0, 0, 0);
	}
}

void WritePixel(uint8* p, color_space space, rgb_color c)
{
	switch (space) {
		case B_RGB32:
			p[0] = c.blue; p[1] = c.green; p[2] = c.red; p[3] = 255;
			break;
		case B_RGBA32:
			p[0] = c.blue; p[1] = c.green; p[2] = c.red; p[3] = c.alpha;
			break;
		case B_CMAP8:
			// The palette has no alpha, so full transparency gets its own index; partly
			// transparent colours are matched like opaque ones.
			p[0] = c.alpha == 0 ? B_TRANSPARENT_MAGIC_CMAP8 : index_for_color(c);
			break;
		case B_GRAY8:
			// The weights add up to 100, so white stays 255; pure green becomes 255 * 59 / 100 =
			// 150.
			p[0] = (uint8)((c.red * 30 + c.green * 59 + c.blue * 11) / 100);
			break;
		default:
			break;
	}
}

} // namespace

BBitmap::BBitmap(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow)
	:
	fBounds(bounds),
	fSpace(space)
{
	int32 pixelSize = BytesPerPixel(space);
	if (pixelSize == 0 || !bounds.IsValid()) {
		fStatus = B_BAD_VALUE;
		return;
	}
	// A rectangle includes both edges: 0 to 9 is ten pixels.
	int32 width = bounds.IntegerWidth() + 1;
	int32 height = bounds.IntegerHeight() + 1;
	int32 minimum = width * pixelSize;
	if (bytesPerRow == B_ANY_BYTES_PER_ROW)
		bytesPerRow = (minimum + 3) & ~3;
	// The product is taken in 64 bits so that it cannot wrap before the comparison. The limit of
	// 256 MiB also keeps BitsLength within an int32.
	if (bytesPerRow < minimum || width <= 0 || height <= 0 || (int64)bytesPerRow * height > (1 << 28)) {
		fStatus = B_BAD_VALUE;
		return;
	}
	fBytesPerRow = bytesPerRow;
	fBits.assign((size_t)bytesPerRow * height, 0);
	if ((flags & B_BITMAP_CLEAR_TO_WHITE) != 0) {
		for (int32 y = 0; y < height; y++)
			for (int32 x = 0; x < width; x++)
				WritePixel(&fBits[(size_t)y * bytesPerRow + x * pixelSize], space, make_color(255, 255, 255));
	}
	fStatus = B_OK;
}

BBitmap::BBitmap(BRect bounds, color_space space, bool acceptsViews, bool needsContiguous)
	:
	BBitmap(bounds, (acceptsViews ? B_BITMAP_ACCEPTS_VIEWS : 0) | (needsContiguous ? B_BITMAP_IS_CONTIGUOUS : 0),
		space)
{
}

// Copies the vector too, so the two bitmaps do not share pixels.
BBitmap::BBitmap(const BBitmap& other) = default;

BBitmap::~BBitmap() = default;

status_t BBitmap::InitCheck() const
{
	return fStatus;
}

bool BBitmap::IsValid() const
{
	return fStatus == B_OK;
}

BRect BBitmap::Bounds() const
{
	return fBounds;
}

color_space BBitmap::ColorSpace() const
{
	return fSpace;
}

void* BBitmap::Bits() const
{
	return fBits.empty() ? nullptr : const_cast<uint8*>(fBits.data());
}

int32 BBitmap::BitsLength() const
{
	return (int32)fBits.size();
}

int32 BBitmap::BytesPerRow() const
{
	return fBytesPerRow;
}

void BBitmap::SetBits(const void* data, int32 length, int32 offset, color_space space)
{
	if (data == nullptr || length <= 0 || offset < 0 || fStatus != B_OK || offset >= BitsLength())
		return;
	const uint8* source = static_cast<const uint8*>(data);
	if (space == fSpace) {
		// Clipped at the end of the bitmap: 20 bytes at offset 90 of 100 copy just 10. Bytes go
		// over as they are, so the row layouts must match.
		memcpy(&fBits[offset], source, std::min(length, BitsLength() - offset));
		return;
	}
	int32 sourceSize = BytesPerPixel(space);
	int32 targetSize = BytesPerPixel(fSpace);
	if (sourceSize == 0)
		return;
	// Pixels are converted one by one and written on from offset, row padding included.
	int32 count = length / sourceSize;
	for (int32 i = 0; i < count; i++) {
		int64 at = offset + (int64)i * targetSize;
		if (at + targetSize > BitsLength())
			break;
		WritePixel(&fBits[at], fSpace, ReadPixel(source + (size_t)i * sourceSize, space));
	}
}

rgb_color BBitmap::ColorAt(int32 x, int32 y) const
{
	// Coordinates are those of the bounds, not of the buffer: with a left edge of 10, x = 12 is
	// the third pixel. Outside the bounds the result is transparent black.
	int32 px = x - (int32)fBounds.left;
	int32 py = y - (int32)fBounds.top;
	if (fStatus != B_OK || px < 0 || py < 0 || px > fBounds.IntegerWidth() || py > fBounds.IntegerHeight())
		return make_color(0, 0, 0, 0);
	return ReadPixel(&fBits[(size_t)py * fBytesPerRow + px * BytesPerPixel(fSpace)], fSpace);
}
