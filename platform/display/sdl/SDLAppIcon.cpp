/*
 * Gathers the program's icons as ARGB images, trying the application's own resources and then each
 * loaded object in the order the loader lists them. The first source with a usable large palette
 * icon wins; its mini and PNG icons are extras whose absence is ignored.
 */
#include "SDLAppIcon.h"

#include <Application.h>
#include <GraphicsDefs.h>
#include <Resources.h>
#include <TypeConstants.h>

#include <PngCalls.h>

#include <link.h>
#include <string>

namespace {

bool palette_icon(const BResources& resources, type_code type, const char* name, int32 side,
	std::vector<SDLAppIcon::Image>* images)
{
	size_t size = 0;
	const uint8* data = static_cast<const uint8*>(resources.LoadResource(type, name, &size));
	// One palette index per pixel, so side 16 needs exactly 256 bytes and side 32 needs 1024.
	if (data == NULL || size != (size_t)(side * side))
		return false;
	const color_map* palette = system_colors();
	SDLAppIcon::Image image;
	image.side = side;
	image.pixels.resize(size);
	for (size_t i = 0; i < size; i++) {
		rgb_color color = palette->color_list[data[i]];
		// The transparent index becomes 0; red 255, green 128, blue 0 becomes 0xffff8000.
		image.pixels[i] = data[i] == B_TRANSPARENT_MAGIC_CMAP8 ? 0
			: 0xff000000u | (uint32)color.red << 16 | (uint32)color.green << 8 | color.blue;
	}
	images->push_back(std::move(image));
	return true;
}

void png_icon(const BResources& resources, int32 side, std::vector<SDLAppIcon::Image>* images)
{
	std::string name = "BEOS:" + std::to_string(side) + ":STD_ICON";
	size_t size = 0;
	const void* data = resources.LoadResource(B_PNG_FORMAT, name.c_str(), &size);
	if (data == NULL || PngCalls::Load() != B_OK)
		return;
	png_image png = {};
	png.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_memory(&png, data, size))
		return;
	// The picture must have the size its resource name gives; the begun read holds memory, so it
	// is freed here too.
	if (png.width != (png_uint_32)side || png.height != (png_uint_32)side) {
		png_image_free(&png);
		return;
	}
	// BGRA bytes are ARGB words on a little-endian machine, as the window icons want them.
	png.format = PNG_FORMAT_BGRA;
	SDLAppIcon::Image image;
	image.side = side;
	image.pixels.resize((size_t)side * side);
	if (png_image_finish_read(&png, NULL, image.pixels.data(), 0, NULL))
		images->push_back(std::move(image));
	png_image_free(&png);
}

bool icons_of(const BResources& resources, std::vector<SDLAppIcon::Image>* images)
{
	if (resources.InitCheck() != B_OK)
		return false;
	images->clear();
	palette_icon(resources, B_MINI_ICON_TYPE, "BEOS:M:STD_ICON", 16, images);
	// A mini icon alone does not count: it is dropped again, so a failed source leaves nothing
	// behind.
	if (!palette_icon(resources, B_LARGE_ICON_TYPE, "BEOS:L:STD_ICON", SDLAppIcon::kSide, images)) {
		images->clear();
		return false;
	}
	for (int32 side : {48, 64, 128})
		png_icon(resources, side, images);
	return true;
}

int add_loaded_object(struct dl_phdr_info* info, size_t, void* data)
{
	if (info->dlpi_name != NULL && info->dlpi_name[0] != '\0')
		static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
	// A nonzero result would end the walk early.
	return 0;
}

} // namespace

std::vector<SDLAppIcon::Image> SDLAppIcon::Images()
{
	std::vector<Image> images;
	if (BResources* own = BApplication::AppResources(); own != NULL && icons_of(*own, &images))
		return images;
	std::vector<std::string> objects;
	// Paths are only collected during the walk; resources are opened after it, outside the
	// loader's callback.
	dl_iterate_phdr(add_loaded_object, &objects);
	for (const std::string& path : objects) {
		if (icons_of(BResources(path.c_str()), &images))
			return images;
	}
	return {};
}
