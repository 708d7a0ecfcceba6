/*
 * Tests the lookup that turns a file or folder into a square of 8-bit colour indexes, and the
 * bitmap calls built on it. The fixture makes a private theme tree in a temporary home and points
 * the XDG variables and the GTK settings at it. Tests then give files a type or an icon attribute,
 * ask for the icon and compare single pixels with a picture whose colours are known. The variables
 * belong to the whole process and have to be set before the first lookup of a test. Two tests work
 * without the fixture: one has no open node, the other reads the installed desktop theme.
 */
#include "Skip.h"
#include "SpawnedProcess.h"
#include "TempHome.h"

#include <Bitmap.h>
#include <File.h>
#include <GraphicsDefs.h>
#include <Node.h>
#include <NodeInfo.h>
#include <IconTheme.h>
#include <TrackerIcon.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <sys/stat.h>
#include <utime.h>
#include <png.h>

namespace {

// These are indexes into a 6 by 6 by 6 colour cube, 36 * red + 6 * green + blue, with levels 51
// apart. For (51, 102, 153) the levels are 1, 2 and 3, so the index is 36 + 12 + 3 = 51. The test
// colours lie exactly on such levels, so no rounding can blur a comparison.
const uint8 kRed = 36 * 5;                // (255, 0, 0)
const uint8 kBlue = 36 * 1 + 6 * 2 + 3;   // (51, 102, 153)
const uint8 kGreen = 6 * 5;               // (0, 255, 0)
const uint8 kClear = B_TRANSPARENT_MAGIC_CMAP8;

// Takes tightly packed rows of four bytes a pixel, so rgba has to hold width * height * 4 bytes;
// the stride of 0 tells libpng so. ASSERT_TRUE leaves only this function when it fails, and the
// caller goes on.
void WritePng(const std::string& path, int width, int height, const std::vector<uint8>& rgba)
{
	png_image image = {};
	image.version = PNG_IMAGE_VERSION;
	image.width = width;
	image.height = height;
	image.format = PNG_FORMAT_RGBA;
	ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, NULL)) << path;
}

// 16 by 16: the top row clear, then red on the left half and blue on the right; (3, 5) at
// alpha 100 and (4, 5) at alpha 200.
std::vector<uint8> KnownPicture()
{
	std::vector<uint8> rgba(16 * 16 * 4);
	for (int y = 0; y < 16; y++) {
		for (int x = 0; x < 16; x++) {
			uint8* p = &rgba[(y * 16 + x) * 4];
			if (x < 8) {
				p[0] = 255; p[1] = 0; p[2] = 0;
			} else {
				p[0] = 51; p[1] = 102; p[2] = 153;
			}
			p[3] = y == 0 ? 0 : 255;
		}
	}
	// Alpha is the fourth byte of a pixel: (5 * 16 + 3) * 4 + 3 = 335 for (3, 5), and 339 for its
	// neighbour. The two values lie on either side of the cut between clear and opaque, as an
	// index has no partial alpha.
	rgba[(5 * 16 + 3) * 4 + 3] = 100;
	rgba[(5 * 16 + 4) * 4 + 3] = 200;
	return rgba;
}

class IconFixture : public ::testing::Test {
protected:
	void SetUp() override
	{
		share = temp.root + "/share";
		setenv("XDG_DATA_DIRS", share.c_str(), 1);
		setenv("XDG_CONFIG_DIRS", (temp.root + "/xdg").c_str(), 1);
		std::string theme = share + "/icons/TestTheme", parent = share + "/icons/ParentTheme";
		// mkdir makes one level at a time, so each parent stands before its children in this list.
		for (const std::string& dir : {share, share + "/icons", theme, theme + "/16x16", theme + "/16x16/mimetypes",
				theme + "/scalable", theme + "/scalable/mimetypes", parent, parent + "/32x32",
				parent + "/32x32/places", temp.home + "/.config", temp.home + "/.config/gtk-3.0"})
			mkdir(dir.c_str(), 0755);
		// The unnamed stream is destroyed at the end of the statement, which flushes and closes
		// the file before any lookup reads it. Inherits is what leads a folder's icon to
		// ParentTheme, as this theme has none.
		std::ofstream(theme + "/index.theme") << "[Icon Theme]\nName=Test\nInherits=ParentTheme\n"
			"Directories=16x16/mimetypes,scalable/mimetypes\n\n"
			"[16x16/mimetypes]\nSize=16\nType=Fixed\n\n[scalable/mimetypes]\nSize=64\nType=Scalable\nMinSize=8\nMaxSize=512\n";
		std::ofstream(parent + "/index.theme") << "[Icon Theme]\nName=Parent\nDirectories=32x32/places\n\n"
			"[32x32/places]\nSize=32\nType=Threshold\n";
		std::ofstream(temp.home + "/.config/gtk-3.0/settings.ini") << "[Settings]\ngtk-icon-theme-name = TestTheme\n";
		WritePng(theme + "/16x16/mimetypes/text-plain.png", 16, 16, KnownPicture());
		// an SVG-only folder is passed over
		std::ofstream(theme + "/scalable/mimetypes/image-x-generic.svg") << "<svg/>";

		// 32 by 32 green, with the 2 by 2 block at (0, 0) half clear
		std::vector<uint8> green(32 * 32 * 4);
		for (int i = 0; i < 32 * 32; i++) {
			green[i * 4 + 1] = 255;
			green[i * 4 + 3] = 255;
		}
		// Clears the alpha of (0, 0) and (1, 1), two of the four pixels that shrink into one at
		// size 16. Their mean alpha is 510 / 4 = 127.5, which the folder test expects to come out
		// clear.
		green[3] = 0;
		green[(32 + 1) * 4 + 3] = 0;
		WritePng(parent + "/32x32/places/folder.png", 32, 32, green);
	}

	// Gives one byte a pixel, row by row, so (x, y) is at y * size + x. The checks are EXPECT
	// because ASSERT cannot be used in a function that returns a value.
	std::vector<uint8> IconOf(const std::string& path, int size = 16)
	{
		BNode node(path.c_str());
		EXPECT_EQ(node.InitCheck(), B_OK) << path;
		std::vector<uint8> indexes;
		EXPECT_EQ(TrackerIcon::Get(node, size, &indexes), B_OK) << path;
		EXPECT_EQ(indexes.size(), (size_t)(size * size));
		return indexes;
	}

	TempHome temp;
	std::string share;
};

} // namespace

TEST_F(IconFixture, ThemeIconOfTheDeclaredType)
{
	std::string path = temp.MakeFile("notes");
	// The explicit length of 11 keeps the closing NUL in the attribute; a plain literal would stop
	// before it. Other tests store the type without the NUL, so both forms have to work.
	TempHome::SetAttr(path, "BEOS:TYPE", std::string("text/plain\0", 11));
	std::vector<uint8> icon = IconOf(path);
	for (int y = 0; y < 16; y++) {
		for (int x = 0; x < 16; x++) {
			uint8 expected = y == 0 ? kClear : x < 8 ? kRed : kBlue;
			if (y == 5 && x == 3)
				expected = kClear;
			EXPECT_EQ(icon[y * 16 + x], expected) << x << "," << y;
		}
	}
}

TEST_F(IconFixture, SniffedTypeWhenNoneIsDeclared)
{
	std::string path = temp.MakeFile("readme", "Just some plain words.\n");
	EXPECT_EQ(IconOf(path)[1 * 16 + 0], kRed);
	std::string type;
	BFile file(path.c_str(), B_READ_ONLY);
	ASSERT_EQ(TrackerIcon::TypeOf(file, &type), B_OK);
	EXPECT_EQ(type, "text/plain");
	// Sniffing has to read the contents, yet the caller's file position must stay where it was.
	EXPECT_EQ(file.Position(), 0);
}

TEST_F(IconFixture, FolderIconFromTheInheritedThemeScaledDown)
{
	std::string path = temp.MakeFolder("folder");
	std::vector<uint8> icon = IconOf(path);
	EXPECT_EQ(icon[0], kClear);
	for (int i = 1; i < 256; i++)
		EXPECT_EQ(icon[i], kGreen) << i;
}

TEST_F(IconFixture, OwnIconAttributeComesFirst)
{
	std::string path = temp.MakeFile("own");
	TempHome::SetAttr(path, "BEOS:TYPE", "text/plain");
	std::string mini(256, '\0'), large(1024, '\0');
	for (int i = 0; i < 256; i++)
		mini[i] = (char)i;
	// Each index fills four pixels in a row, which no doubling of the mini icon gives: large[4] is
	// 1 here, while a doubled mini would have mini[2] = 2 there. So the large attribute itself
	// must have been read.
	for (int i = 0; i < 1024; i++)
		large[i] = (char)(i / 4);
	TempHome::SetAttr(path, "BEOS:M:STD_ICON", mini);
	TempHome::SetAttr(path, "BEOS:L:STD_ICON", large);
	EXPECT_EQ(IconOf(path), std::vector<uint8>(mini.begin(), mini.end()));
	EXPECT_EQ(IconOf(path, 32), std::vector<uint8>(large.begin(), large.end()));

	// One of the wrong size is passed over.
	TempHome::SetAttr(path, "BEOS:M:STD_ICON", std::string(100, 'x'));
	EXPECT_EQ(IconOf(path)[1 * 16], kRed);
}

TEST_F(IconFixture, UnknownTypeGetsOurGenericIcon)
{
	std::string path = temp.MakeFile("thing");
	TempHome::SetAttr(path, "BEOS:TYPE", "application/x-vnd.nobody-knows");
	std::vector<uint8> generic;
	TrackerIcon::Generic(false, 16, &generic);
	EXPECT_EQ(IconOf(path), generic);
	// an empty theme search path gives our folder icon too
	setenv("XDG_DATA_DIRS", (temp.root + "/nothing").c_str(), 1);
	// The search path changed within the running process, so the lookup must not hold on to the
	// folders it found before.
	TrackerIcon::Generic(true, 16, &generic);
	EXPECT_EQ(IconOf(temp.MakeFolder("dir")), generic);
	EXPECT_NE(generic, IconOf(path));
}

TEST_F(IconFixture, LargeIconFromASmallPictureRepeatsPixels)
{
	std::string path = temp.MakeFile("notes");
	TempHome::SetAttr(path, "BEOS:TYPE", "text/plain");
	// The theme has this picture only at 16 by 16, so pixel (x, y) comes from (x / 2, y / 2). For
	// example (7, 11) comes from (3, 5), which is clear, and (8, 11) from (4, 5), which is red.
	std::vector<uint8> icon = IconOf(path, 32);
	EXPECT_EQ(icon[0], kClear);
	EXPECT_EQ(icon[2 * 32 + 0], kRed);
	EXPECT_EQ(icon[3 * 32 + 31], kBlue);
	EXPECT_EQ(icon[11 * 32 + 7], kClear);
	EXPECT_EQ(icon[11 * 32 + 8], kRed);
}

TEST(TrackerIcon, NodeThatIsNotOpenHasNoIcon)
{
	BNode node;
	std::vector<uint8> indexes;
	EXPECT_NE(TrackerIcon::Get(node, 16, &indexes), B_OK);
	EXPECT_EQ(TrackerIcon::Get(node, 20, &indexes), B_BAD_VALUE);
}

TEST(TrackerIcon, DesktopThemeIconForAPlainTextFile)
{
	if (access("/usr/share/icons/Adwaita/index.theme", R_OK) != 0)
		TESSOLT_SKIP() << "adwaita-icon-theme is not installed";
	TempHome temp;
	setenv("XDG_DATA_DIRS", "/usr/share", 1);
	std::string path = temp.MakeFile("letter.txt", "Dear reader,\nhello.\n");
	BFile file(path.c_str(), B_READ_ONLY);
	std::vector<uint8> icon, generic;
	ASSERT_EQ(TrackerIcon::Get(file, 16, &icon), B_OK);
	TrackerIcon::Generic(false, 16, &generic);
	EXPECT_NE(icon, generic);
	EXPECT_EQ(icon[0], kClear);
	// More than a quarter of the 256 pixels must be drawn, so a nearly empty picture does not
	// pass.
	EXPECT_GT(std::count_if(icon.begin(), icon.end(), [](uint8 i) { return i != kClear; }), 64);
}

TEST_F(IconFixture, ThreadsShareTheThemeAndMagicSafely)
{
	std::string text = temp.MakeFile("plain", "words and more words\n");
	std::string folder = temp.MakeFolder("box");
	// The expected icons are made on one thread before the others start, then only read.
	std::vector<uint8> textIcon = IconOf(text), folderIcon = IconOf(folder);
	std::vector<std::thread> threads;
	std::atomic<int> mismatches{0};
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&] {
			for (int i = 0; i < 25; i++) {
				BFile a(text.c_str(), B_READ_ONLY), b(folder.c_str(), B_READ_ONLY);
				std::vector<uint8> one, two;
				// The order matters: each picture is compared only after its Get succeeded. A
				// round adds at most one mismatch, however many of its checks fail.
				if (TrackerIcon::Get(a, 16, &one) != B_OK || one != textIcon
					|| TrackerIcon::Get(b, 16, &two) != B_OK || two != folderIcon)
					mismatches++;
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(IconFixture, NodeInfoWritesTheIconIntoABitmap)
{
	std::string path = temp.MakeFile("notes");
	TempHome::SetAttr(path, "BEOS:TYPE", "text/plain");
	BFile file(path.c_str(), B_READ_ONLY);
	BNodeInfo info(&file);
	// BRect includes both edges, so 0 to 15 is 16 pixels. Rows may be padded, which is why the
	// offsets below use BytesPerRow().
	BBitmap icon(BRect(0, 0, 15, 15), B_CMAP8, false, false);
	ASSERT_EQ(info.GetTrackerIcon(&icon, B_MINI_ICON), B_OK);
	const uint8* bits = (const uint8*)icon.Bits();
	EXPECT_EQ(bits[0], kClear);
	EXPECT_EQ(bits[icon.BytesPerRow() * 1 + 0], kRed);
	EXPECT_EQ(bits[icon.BytesPerRow() * 15 + 15], kBlue);
	EXPECT_EQ(icon.ColorAt(3, 5).alpha, 0);
	EXPECT_EQ(icon.ColorAt(4, 5), make_color(255, 0, 0));

	BBitmap colour(BRect(0, 0, 15, 15), B_RGBA32);
	ASSERT_EQ(info.GetTrackerIcon(&colour, B_MINI_ICON), B_OK);
	EXPECT_EQ(colour.ColorAt(9, 9), make_color(51, 102, 153));
	EXPECT_EQ(colour.ColorAt(0, 0).alpha, 0);

	// No icon of its own; the wrong bitmap for the size; a node that did not open.
	EXPECT_EQ(info.GetIcon(&icon, B_MINI_ICON), B_ENTRY_NOT_FOUND);
	BBitmap large(BRect(0, 0, 31, 31), B_CMAP8);
	EXPECT_EQ(info.GetTrackerIcon(&large, B_MINI_ICON), B_BAD_VALUE);
	EXPECT_EQ(info.GetTrackerIcon(NULL, B_MINI_ICON), B_BAD_VALUE);
	// The same bitmap is accepted once the size asked for matches it.
	EXPECT_EQ(info.GetTrackerIcon(&large, B_LARGE_ICON), B_OK);
	BFile missing(temp.Path("missing").c_str(), B_READ_ONLY);
	EXPECT_NE(BNodeInfo(&missing).GetTrackerIcon(&icon, B_MINI_ICON), B_OK);
}

TEST_F(IconFixture, NodeInfoGetIconReadsTheOwnAttribute)
{
	std::string path = temp.MakeFile("own");
	std::string mini(256, (char)kGreen);
	// Byte 17 is 1 * 16 + 1, the pixel (1, 1).
	mini[17] = (char)kClear;
	TempHome::SetAttr(path, "BEOS:M:STD_ICON", mini);
	BNode node(path.c_str());
	BNodeInfo info(&node);
	BBitmap icon(BRect(0, 0, 15, 15), B_CMAP8);
	ASSERT_EQ(info.GetIcon(&icon, B_MINI_ICON), B_OK);
	EXPECT_EQ(icon.ColorAt(0, 0), make_color(0, 255, 0));
	EXPECT_EQ(icon.ColorAt(1, 1).alpha, 0);
	EXPECT_EQ(info.GetIcon(&icon, B_LARGE_ICON), B_BAD_VALUE);
}

// The cache gtk-update-icon-cache writes is read instead of the folders while it is fresh: an
// icon it lists is found (a PNG, not an SVG-only one); one older than the theme's folder, or
// damaged, is passed over and the folders are listed.
TEST_F(IconFixture, ThemeCacheIsUsedWhileFresh)
{
	const char* kinds[] = {"fresh", "stale", "damaged"};
	for (const char* kind : kinds) {
		SCOPED_TRACE(kind);
		// A theme of its own for each, since a theme is read once a process.
		std::string name = std::string("Cached") + kind;
		std::string theme = share + "/icons/" + name;
		for (const std::string& dir : {theme, theme + "/16x16", theme + "/16x16/mimetypes"})
			mkdir(dir.c_str(), 0755);
		std::ofstream(theme + "/index.theme") << "[Icon Theme]\nName=" << name
			<< "\nDirectories=16x16/mimetypes\n\n[16x16/mimetypes]\nSize=16\nType=Fixed\n";
		WritePng(theme + "/16x16/mimetypes/text-plain.png", 16, 16, KnownPicture());
		std::ofstream(theme + "/16x16/mimetypes/image-x-generic.svg") << "<svg/>";
		std::string output;
		// The tool needs index.theme and lists the pictures it finds, so both are written before
		// it runs.
		ASSERT_EQ(SpawnedProcess::Run({"/usr/bin/gtk-update-icon-cache", "-f", "-q", theme}, {}, &output), 0)
			<< output;
		std::string later = theme + "/16x16/mimetypes/text-x-later.png";
		if (std::string(kind) == "stale") {
			// An icon put in after the cache, the theme's folder touched since.
			WritePng(later, 16, 16, KnownPicture());
			struct stat info;
			ASSERT_EQ(stat((theme + "/icon-theme.cache").c_str(), &info), 0);
			// Adding a picture changes the time of the mimetypes folder, not of the theme's own,
			// so that one is set by hand. Ten seconds past the cache's time leaves no tie on
			// clocks that count whole seconds.
			struct utimbuf times = {info.st_mtime + 10, info.st_mtime + 10};
			ASSERT_EQ(utime(theme.c_str(), &times), 0);
		} else if (std::string(kind) == "damaged") {
			// Opening for both reading and writing keeps the old contents, so only the first 64
			// bytes are overwritten. The folder's time does not change either, so the cache is
			// still fresh and only its damage can rule it out.
			std::ofstream(theme + "/icon-theme.cache", std::ios::in | std::ios::out | std::ios::binary)
				<< std::string(64, '\xff');
		}
		std::ofstream(temp.home + "/.config/gtk-3.0/settings.ini") << "[Settings]\ngtk-icon-theme-name = " << name << "\n";
		std::string file;
		EXPECT_TRUE(IconTheme::FindIcon({"text-plain"}, 16, &file));
		// TestTheme has a text-plain picture too, so the full path is compared to show which theme
		// answered.
		EXPECT_EQ(file, theme + "/16x16/mimetypes/text-plain.png");
		EXPECT_FALSE(IconTheme::FindIcon({"image-x-generic"}, 16, &file)) << file;
		if (std::string(kind) == "stale") {
			// The cache was written before this picture existed, so only listing the folders can
			// find it.
			EXPECT_TRUE(IconTheme::FindIcon({"text-x-later"}, 16, &file));
			EXPECT_EQ(file, later);
		}
	}
}
