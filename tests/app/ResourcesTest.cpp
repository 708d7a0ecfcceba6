/*
 * Checks the resources built into an executable in three ways: as the listres tool prints them, as
 * BResources loads them, and as the iconpng tool turns the icons into PNG files. The probe
 * executable carries the application's resources, so one table of expected entries serves for it
 * and, where it is built, for the application too. Further tests feed BResources files without
 * resources, files that are no executables and damaged copies of the probe, which must give a
 * status and not a crash.
 */
#include "ChildProcess.h"

#include <AppDefs.h>
#include <GraphicsDefs.h>
#include <Resources.h>
#include <TypeConstants.h>

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

namespace {

// Name, type code, id and size in bytes, in the order of the columns that listres prints.
typedef std::tuple<std::string, std::string, int, int> Listed;

// Splits each output line at its tabs. Output is read to its end before the exit status is
// fetched, so the tool cannot block on a full pipe while the test waits for it.
std::set<Listed> list_resources(const char* path, int* status)
{
	ChildProcess listres(LISTRES, {path});
	std::set<Listed> result;
	std::string line;
	while (listres.ReadLine(&line)) {
		std::istringstream fields(line);
		std::string name, type, id, size;
		std::getline(fields, name, '\t');
		std::getline(fields, type, '\t');
		std::getline(fields, id, '\t');
		std::getline(fields, size, '\t');
		// A PNG of any size above 0 becomes -1 to match the table; an empty one keeps its 0 and so
		// fails the comparison.
		result.insert({name, type, std::stoi(id), type == "PNG." && std::stoi(size) > 0 ? -1 : std::stoi(size)});
	}
	*status = listres.Wait();
	return result;
}

std::string read_file(const char* path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream bytes;
	bytes << in.rdbuf();
	return bytes.str();
}

// Holds the given bytes in a file of its own for as long as the object lives. The constructor uses
// EXPECT because the ASSERT macros return from the function, which a constructor does not allow.
class TempFile {
public:
	explicit TempFile(const std::string& bytes)
	{
		char pattern[] = "/tmp/tessolt-resources-XXXXXX";
		int fd = mkstemp(pattern);
		EXPECT_GE(fd, 0);
		EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
		close(fd);
		path = pattern;
	}
	~TempFile() { unlink(path.c_str()); }
	std::string path;
};

// Text sizes include the closing zero byte, so the 31 characters of the signature give 32. The
// version entry is two records of 340 bytes, and the pixel icons take one byte per pixel: 32 x 32
// = 1024 and 16 x 16 = 256.
const std::set<Listed> kExpected = {
	{"BEOS:APP_SIG", "MIMS", 1, 32},
	{"BEOS:TYPE", "MIMS", 2, 35},
	{"BEOS:APP_FLAGS", "APPF", 1, 4},
	{"BEOS:APP_VERSION", "APPV", 1, 680},
	{"BEOS:L:STD_ICON", "ICON", 101, 1024},
	{"BEOS:M:STD_ICON", "MICN", 101, 256},
	// The PNG icons, whose sizes are the renderer's: -1 stands for any.
	{"BEOS:48:STD_ICON", "PNG.", 148, -1},
	{"BEOS:64:STD_ICON", "PNG.", 164, -1},
	{"BEOS:128:STD_ICON", "PNG.", 228, -1},
};

} // namespace

TEST(Resources, ListresShowsExactlyTheApplicationsResources)
{
	std::vector<const char*> executables = {RESOURCE_PROBE};
#ifdef TESSOLT_EXECUTABLE
	executables.push_back(TESSOLT_EXECUTABLE);
#endif
	for (const char* executable : executables) {
		int status;
		EXPECT_EQ(list_resources(executable, &status), kExpected) << executable;
		EXPECT_EQ(status, 0);
	}
}

TEST(Resources, ContentsAreTheDeclaredOnes)
{
	BResources resources(RESOURCE_PROBE);
	ASSERT_EQ(resources.InitCheck(), B_OK);
	EXPECT_EQ(resources.CountResources(), 9);
	size_t size;
	const char* data = (const char*)resources.LoadResource(B_MIME_STRING_TYPE, 1, &size);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(std::string(data, size), std::string("application/x-vnd.kovel-tessolt", 32));
	// Compares addresses, not text: loading by name must give the very same data as loading by id.
	EXPECT_EQ(resources.LoadResource(B_MIME_STRING_TYPE, "BEOS:APP_SIG", NULL), data);
	data = (const char*)resources.LoadResource(B_MIME_STRING_TYPE, "BEOS:TYPE", &size);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(std::string(data, size), std::string("application/x-vnd.Be-elfexecutable", 35));

	const uint8* flags = (const uint8*)resources.LoadResource(B_APP_FLAGS_TYPE, 1, &size);
	ASSERT_NE(flags, nullptr);
	EXPECT_EQ(std::vector<uint8>(flags, flags + size), std::vector<uint8>(4, 0)); // B_SINGLE_LAUNCH

	const uint8* version = (const uint8*)resources.LoadResource(B_VERSION_INFO_TYPE, "BEOS:APP_VERSION", &size);
	ASSERT_EQ(size, 2 * sizeof(version_info));
	version_info app, system;
	// Copied out because the bytes in the resource need not be aligned for the struct.
	memcpy(&app, version, sizeof(app));
	memcpy(&system, version + sizeof(app), sizeof(system));
	EXPECT_EQ(app.major, 1u);
	EXPECT_EQ(app.middle, 0u);
	EXPECT_EQ(app.minor, 2u);
	EXPECT_EQ(app.variety, 5u);
	EXPECT_EQ(app.internal, 0u);
	EXPECT_EQ(std::string(app.short_info, sizeof(app.short_info)), std::string(64, '\0'));
	EXPECT_STREQ(app.long_info, "1.0.2 <tessolt@example.org>");
	// The text has 27 characters, so the remaining 229 of the 256 bytes must be zero.
	EXPECT_EQ(std::string(app.long_info + strlen(app.long_info), 256 - strlen(app.long_info)),
		std::string(256 - strlen(app.long_info), '\0'));
	// The second record, for the system, is present but entirely zero.
	EXPECT_EQ(std::string((const char*)&system, sizeof(system)), std::string(sizeof(system), '\0'));

	struct Icon {
		type_code type;
		const char* name;
		size_t pixels;
	} icons[] = {{B_LARGE_ICON_TYPE, "BEOS:L:STD_ICON", 1024}, {B_MINI_ICON_TYPE, "BEOS:M:STD_ICON", 256}};
	for (const Icon& icon : icons) {
		const uint8* pixels = (const uint8*)resources.LoadResource(icon.type, 101, &size);
		ASSERT_EQ(size, icon.pixels);
		EXPECT_EQ(resources.LoadResource(icon.type, icon.name, NULL), pixels);
		size_t transparent = 0;
		for (size_t i = 0; i < size; i++)
			transparent += pixels[i] == B_TRANSPARENT_MAGIC_CMAP8;
		// An icon needs some transparent pixels but fewer than half: 1 to 511 of 1024 for the
		// large one.
		EXPECT_GT(transparent, 0u) << icon.name;
		EXPECT_LT(transparent, size / 2) << icon.name;
	}

	// The larger icons are PNG pictures of their size.
	for (int side : {48, 64, 128}) {
		std::string name = "BEOS:" + std::to_string(side) + ":STD_ICON";
		const char* png = (const char*)resources.LoadResource(B_PNG_FORMAT, name.c_str(), &size);
		ASSERT_NE(png, nullptr) << name;
		// The size is checked first because the width and height are read from bytes 16 to 23.
		ASSERT_GT(size, 24u);
		EXPECT_EQ(std::string(png, 8), "\x89PNG\r\n\x1a\n");
		// A PNG header stores width and height as four bytes each, highest first, so 48 is 0, 0,
		// 0, 48. The explicit length 3 keeps the zeros, which would otherwise end the string at
		// once.
		EXPECT_EQ(std::string(png + 16, 8), std::string("\0\0\0", 3) + char(side) + std::string("\0\0\0", 3) + char(side));
	}

	int32 id;
	const char* name;
	EXPECT_TRUE(resources.GetResourceInfo(B_MIME_STRING_TYPE, 1, &id, &name, &size));
	// The number is an index from 0 among the resources of the type, not an id. Two have this
	// type, so index 2 is out of range although a resource with id 2 exists.
	EXPECT_FALSE(resources.GetResourceInfo(B_MIME_STRING_TYPE, 2, &id, &name, &size));
	// Without a type the index runs over all nine resources, 0 to 8.
	EXPECT_FALSE(resources.GetResourceInfo(9, NULL, NULL, NULL, NULL));
	EXPECT_FALSE(resources.GetResourceInfo(-1, NULL, NULL, NULL, NULL));
	EXPECT_TRUE(resources.HasResource(B_LARGE_ICON_TYPE, 101));
	EXPECT_FALSE(resources.HasResource(B_LARGE_ICON_TYPE, 102));
	// The name exists, but under the large icon's type; type and name must match together.
	EXPECT_FALSE(resources.HasResource(B_MINI_ICON_TYPE, "BEOS:L:STD_ICON"));
	EXPECT_EQ(resources.LoadResource(B_RAW_TYPE, 1, &size), nullptr);
}

TEST(Resources, FilesWithoutResourcesOrNotExecutables)
{
	BResources resources(LISTRES); // an ELF file without resources
	EXPECT_EQ(resources.InitCheck(), B_OK);
	EXPECT_EQ(resources.CountResources(), 0);
	// The same object is pointed at one file after another, and SetTo returns the result for the
	// new one.
	EXPECT_EQ(resources.SetTo("/nonexistent/file"), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(resources.SetTo("/tmp"), B_BAD_DATA);
	EXPECT_EQ(resources.SetTo(NULL), B_BAD_VALUE);
	TempFile text("#!/bin/sh\necho not an ELF file\n");
	EXPECT_EQ(resources.SetTo(text.path.c_str()), B_BAD_DATA);
	int status;
	// The tool exits with 1 for a file that it cannot read as an executable, but with 0 for an
	// executable that has no resources.
	EXPECT_TRUE(list_resources(text.path.c_str(), &status).empty());
	EXPECT_EQ(status, 1);
	list_resources(LISTRES, &status);
	EXPECT_EQ(status, 0);
}

TEST(Resources, DamagedFilesAreRefusedWithoutHarm)
{
	std::string original = read_file(RESOURCE_PROBE);
	// The marker's position is the base for the offsets below, so the damage hits the fields of
	// the first entry.
	size_t magic = original.find("TRSR");
	ASSERT_NE(magic, std::string::npos);

	// Writes the bytes to a temporary file and opens it. A refused file must also show no
	// resources at all.
	auto status_of = [](const std::string& bytes) {
		TempFile file(bytes);
		BResources resources(file.path.c_str());
		if (resources.InitCheck() != B_OK) {
			EXPECT_EQ(resources.CountResources(), 0);
		}
		return resources.InitCheck();
	};
	std::string damaged = original;
	damaged[magic] = 'X';
	EXPECT_EQ(status_of(damaged), B_BAD_DATA);
	damaged = original;
	damaged[magic + 16] = (char)0xff; // a data size past the end of the section
	damaged[magic + 17] = (char)0xff;
	EXPECT_EQ(status_of(damaged), B_BAD_DATA);
	damaged = original;
	damaged[magic + 12] = 0; // a name size of 0
	EXPECT_EQ(status_of(damaged), B_BAD_DATA);
	// 40 bytes end inside the ELF header; the next cut ends 100 bytes after the marker, within the
	// resource data.
	EXPECT_EQ(status_of(original.substr(0, 40)), B_BAD_DATA);
	EXPECT_EQ(status_of(original.substr(0, magic + 100)), B_BAD_DATA);

	// Random damage to the headers and the section: read or refused, never a crash.
	std::mt19937 random(7);
	const size_t headers = 64;
	for (int round = 0; round < 300; round++) {
		damaged = original;
		// Even rounds hit the first 64 bytes of the file, odd rounds the 2400 bytes from the
		// marker on.
		size_t at = round % 2 == 0 ? random() % headers : magic + random() % 2400;
		if (at >= damaged.size())
			continue;
		// The value is 1 to 255 and never 0, so the XOR is sure to change the byte.
		damaged[at] = (char)(damaged[at] ^ (1 + random() % 255));
		status_t status = status_of(damaged);
		// B_OK is fine too, since a changed pixel, for example, leaves the structure intact.
		EXPECT_TRUE(status == B_OK || status == B_BAD_DATA) << at;
	}
}

TEST(Resources, IconpngWritesTheLargeAndTheMiniIcon)
{
	BResources resources(RESOURCE_PROBE);
	ASSERT_EQ(resources.InitCheck(), B_OK);
	const color_map* palette = system_colors();
	for (bool mini : {false, true}) {
		char pattern[] = "/tmp/tessolt-icon-XXXXXX";
		int fd = mkstemp(pattern);
		ASSERT_GE(fd, 0);
		close(fd);
		std::vector<std::string> args;
		if (mini)
			args.push_back("--mini");
		args.push_back(RESOURCE_PROBE);
		args.push_back(pattern);
		ChildProcess iconpng(ICONPNG, args);
		ASSERT_EQ(iconpng.Wait(), 0);

		png_image image;
		// libpng requires a zeroed structure with its version set before reading begins.
		memset(&image, 0, sizeof(image));
		image.version = PNG_IMAGE_VERSION;
		ASSERT_TRUE(png_image_begin_read_from_file(&image, pattern));
		const unsigned side = mini ? 16 : 32;
		EXPECT_EQ(image.width, side);
		EXPECT_EQ(image.height, side);
		// Has to be set before PNG_IMAGE_SIZE, which counts by format: 32 x 32 pixels of 4 bytes
		// make 4096.
		image.format = PNG_FORMAT_RGBA;
		std::vector<uint8> rgba(PNG_IMAGE_SIZE(image));
		ASSERT_TRUE(png_image_finish_read(&image, NULL, rgba.data(), 0, NULL));
		unlink(pattern);

		size_t size;
		const uint8* pixels = (const uint8*)resources.LoadResource(mini ? B_MINI_ICON_TYPE : B_LARGE_ICON_TYPE, 101, &size);
		ASSERT_EQ(size, side * side);
		for (size_t i = 0; i < size; i++) {
			if (pixels[i] == B_TRANSPARENT_MAGIC_CMAP8) {
				// Only the alpha of a transparent pixel is checked; its colour does not matter.
				EXPECT_EQ(rgba[i * 4 + 3], 0) << i;
				continue;
			}
			// The resource holds palette indexes, so the colour is looked up. Pixel 5 is compared
			// with bytes 20 to 23 of the picture.
			rgb_color color = palette->color_list[pixels[i]];
			EXPECT_EQ(rgba[i * 4 + 0], color.red) << i;
			EXPECT_EQ(rgba[i * 4 + 1], color.green) << i;
			EXPECT_EQ(rgba[i * 4 + 2], color.blue) << i;
			EXPECT_EQ(rgba[i * 4 + 3], 255) << i;
		}
	}
	// An executable without icons gives status 1 and must not leave an output file behind; missing
	// arguments give 2.
	ChildProcess without(ICONPNG, {LISTRES, "/tmp/tessolt-icon-never-written.png"});
	EXPECT_EQ(without.Wait(), 1);
	EXPECT_NE(access("/tmp/tessolt-icon-never-written.png", F_OK), 0);
	ChildProcess usage(ICONPNG, {});
	EXPECT_EQ(usage.Wait(), 2);
}
