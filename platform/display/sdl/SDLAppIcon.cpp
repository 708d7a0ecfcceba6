/*
 * Finds the icon as ARGB pixels by trying the application's own resources first and then each
 * loaded object in the order the dynamic linker lists them, stopping at the first usable one.
 */
#include "SDLAppIcon.h"

#include <Application.h>
#include <GraphicsDefs.h>
#include <Resources.h>
#include <TypeConstants.h>

#include <cstring>
#include <link.h>
#include <string>

namespace {

const char kIconName[] = "BEOS:L:STD_ICON";

bool icon_of(const BResources& resources, std::vector<uint32>* pixels)
{
	if (resources.InitCheck() != B_OK)
		return false;
	size_t size = 0;
	const uint8* data = static_cast<const uint8*>(resources.LoadResource(B_LARGE_ICON_TYPE, kIconName, &size));
	// One palette index per pixel, so exactly 32 * 32 = 1024 bytes are accepted.
	if (data == NULL || size != (size_t)(SDLAppIcon::kSide * SDLAppIcon::kSide))
		return false;
	const color_map* palette = system_colors();
	pixels->resize(size);
	for (size_t i = 0; i < size; i++) {
		// Opaque red (255, 0, 0) becomes 0xffff0000; the transparent index becomes 0.
		rgb_color color = palette->color_list[data[i]];
		(*pixels)[i] = data[i] == B_TRANSPARENT_MAGIC_CMAP8 ? 0
			: 0xff000000u | (uint32)color.red << 16 | (uint32)color.green << 8 | color.blue;
	}
	return true;
}

int add_loaded_object(struct dl_phdr_info* info, size_t, void* data)
{
	if (info->dlpi_name != NULL && info->dlpi_name[0] != '\0')
		static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
	// Zero keeps dl_iterate_phdr going; any other value would end the listing.
	return 0;
}

} // namespace

std::vector<uint32> SDLAppIcon::Pixels()
{
	std::vector<uint32> pixels;
	if (BResources* own = BApplication::AppResources(); own != NULL && icon_of(*own, &pixels))
		return pixels;
	std::vector<std::string> objects;
	dl_iterate_phdr(add_loaded_object, &objects);
	for (const std::string& path : objects) {
		if (icon_of(BResources(path.c_str()), &pixels))
			return pixels;
	}
	return {};
}
