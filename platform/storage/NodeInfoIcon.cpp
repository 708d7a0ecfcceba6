// BNodeInfo's icons, drawn into the interface kit's bitmaps.
#include <NodeInfo.h>

#include <Bitmap.h>
#include <TypeConstants.h>

#include "TrackerIcon.h"

#include <cstring>
#include <vector>

// Copies size by size palette indexes into an 8-bit or 32-bit bitmap of that size.
static status_t put_icon(const std::vector<uint8>& indexes, int size, BBitmap* icon)
{
	// Expects size * size indexes and a bitmap that check_bitmap has passed, as nothing is checked
	// here.
	uint8* bits = (uint8*)icon->Bits();
	int32 bytesPerRow = icon->BytesPerRow();
	const color_map* colors = system_colors();
	for (int y = 0; y < size; y++) {
		uint8* row = bits + (size_t)y * bytesPerRow;
		const uint8* source = indexes.data() + y * size;
		if (icon->ColorSpace() == B_CMAP8) {
			memcpy(row, source, size);
			continue;
		}
		for (int x = 0; x < size; x++) {
			rgb_color c = colors->color_list[source[x]];
			// The palette's transparent index becomes alpha 0, any other is opaque. Bytes are
			// stored in the order blue, green, red, alpha.
			uint8 alpha = source[x] == B_TRANSPARENT_MAGIC_CMAP8 ? 0 : 255;
			row[4 * x] = c.blue;
			row[4 * x + 1] = c.green;
			row[4 * x + 2] = c.red;
			row[4 * x + 3] = alpha;
		}
	}
	return B_OK;
}

static status_t check_bitmap(const BBitmap* icon, icon_size which)
{
	if (icon == NULL || icon->InitCheck() != B_OK || (which != B_MINI_ICON && which != B_LARGE_ICON))
		return B_BAD_VALUE;
	BRect bounds = icon->Bounds();
	// IntegerWidth is one less than the pixel count: bounds from 0 to 31 give 31 and fit a
	// 32-pixel icon.
	if (bounds.IntegerWidth() + 1 != which || bounds.IntegerHeight() + 1 != which)
		return B_BAD_VALUE;
	color_space space = icon->ColorSpace();
	if (space != B_CMAP8 && space != B_RGB32 && space != B_RGBA32)
		return B_BAD_VALUE;
	int32 pixelBytes = space == B_CMAP8 ? 1 : 4;
	// The last row needs no padding: 32 pixels of 4 bytes need rows of at least 128 bytes, and 31
	// full rows plus 128 bytes in all.
	if (icon->Bits() == NULL || icon->BytesPerRow() < which * pixelBytes
		|| icon->BitsLength() < icon->BytesPerRow() * (which - 1) + which * pixelBytes)
		return B_BAD_VALUE;
	return B_OK;
}

// Reads the node's icon through read into the bitmap, when the info and the bitmap are fit for it.
static status_t read_icon(status_t infoStatus, const BNode* node,
	status_t (*read)(const BNode&, int, std::vector<uint8>*), BBitmap* icon, icon_size which)
{
	// The info's status comes first, since node is NULL when SetTo failed; each later step runs
	// only if the one before succeeded, so a failed read leaves the bitmap untouched.
	status_t status = infoStatus != B_OK ? infoStatus : check_bitmap(icon, which);
	std::vector<uint8> indexes;
	if (status == B_OK)
		status = read(*node, which, &indexes);
	if (status == B_OK)
		status = put_icon(indexes, which, icon);
	return status;
}

status_t BNodeInfo::GetIcon(BBitmap* icon, icon_size which) const
{
	return read_icon(fStatus, fNode, &TrackerIcon::Own, icon, which);
}

status_t BNodeInfo::GetTrackerIcon(BBitmap* icon, icon_size which) const
{
	return read_icon(fStatus, fNode, &TrackerIcon::Get, icon, which);
}
