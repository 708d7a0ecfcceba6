// iconpng [--mini] EXECUTABLE OUT.png: writes the executable's 32 by 32 icon (or, with --mini,
// its 16 by 16 one) as an RGBA PNG; the transparent palette index becomes alpha 0.
#include <GraphicsDefs.h>
#include <Resources.h>
#include <TypeConstants.h>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

// Writes side rows of side pixels, so rgba must hold side * side * 4 bytes. It returns false when
// the file cannot be opened, libpng reports an error or the closing fails.
static bool write_png(const char* path, const std::vector<uint8>& rgba, int side)
{
	FILE* file = fopen(path, "wb");
	if (file == NULL)
		return false;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
	png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
	// When a libpng call below fails, control comes back to setjmp with a nonzero value, so this
	// branch cleans up after later errors as well as a failed creation. info is tested first
	// because it is NULL whenever png is, and png_jmpbuf needs a png.
	if (info == NULL || setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		fclose(file);
		return false;
	}
	png_init_io(png, file);
	png_set_IHDR(png, info, (png_uint_32)side, (png_uint_32)side, 8, PNG_COLOR_TYPE_RGB_ALPHA,
		PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	for (int y = 0; y < side; y++)
		png_write_row(png, &rgba[(size_t)y * side * 4]);
	png_write_end(png, NULL);
	png_destroy_write_struct(&png, &info);
	// Buffered data may reach the disk only here, so a full disk can show up as a failed close.
	return fclose(file) == 0;
}

int main(int argc, char** argv)
{
	// With four arguments the first must be --mini; the two paths are the last two in either form.
	bool mini = argc == 4 && strcmp(argv[1], "--mini") == 0;
	if (argc != 3 && !mini) {
		fprintf(stderr, "usage: iconpng [--mini] EXECUTABLE OUT.png\n");
		return 2;
	}
	const char* executable = argv[argc - 2];
	const char* out = argv[argc - 1];
	BResources resources(executable);
	if (resources.InitCheck() != B_OK) {
		fprintf(stderr, "iconpng: %s: %s\n", executable, strerror_status(resources.InitCheck()));
		return 1;
	}
	const int side = mini ? 16 : 32;
	size_t size = 0;
	const void* data = resources.LoadResource(mini ? B_MINI_ICON_TYPE : B_LARGE_ICON_TYPE,
		mini ? "BEOS:M:STD_ICON" : "BEOS:L:STD_ICON", &size);
	// The icon has one byte per pixel, 1024 for 32 by 32 and 256 for 16 by 16. Another size is
	// refused, which keeps the loop below within the data.
	if (data == NULL || size != (size_t)(side * side)) {
		fprintf(stderr, "iconpng: %s: no %d by %d icon\n", executable, side, side);
		return 1;
	}
	const uint8* pixels = static_cast<const uint8*>(data);
	const color_map* palette = system_colors();
	std::vector<uint8> rgba((size_t)side * side * 4);
	for (size_t i = 0; i < (size_t)side * side; i++) {
		rgb_color color = palette->color_list[pixels[i]];
		bool transparent = pixels[i] == B_TRANSPARENT_MAGIC_CMAP8;
		rgba[i * 4 + 0] = transparent ? 0 : color.red;
		rgba[i * 4 + 1] = transparent ? 0 : color.green;
		rgba[i * 4 + 2] = transparent ? 0 : color.blue;
		rgba[i * 4 + 3] = transparent ? 0 : 255;
	}
	if (!write_png(out, rgba, side)) {
		fprintf(stderr, "iconpng: cannot write %s\n", out);
		return 1;
	}
	return 0;
}
