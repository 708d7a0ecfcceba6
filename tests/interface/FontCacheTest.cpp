// Fontconfig's answers kept between starts: real starts of a small program of the kit
// (font_start) on a private X server, with a fontconfig setup of the test's own over copies of
// the DejaVu fonts.

#include <gtest/gtest.h>

#include <OtherUser.h>
#include <Skip.h>
#include <SpawnedProcess.h>
#include <XvfbServer.h>

#include <filesystem>
#include <iostream>
#include <iterator>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu";
const char* const kFontFiles[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
	"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"};

struct FontLine {
	std::string family;
	std::string style;
	std::string file;
	std::string inFile; // the family FreeType reads in the file
};

struct Start {
	int status = -1;
	int beforeMain = -1; // 1 when fontconfig was loaded while the statics were built, else 0
	std::map<std::string, FontLine> fonts;
	std::string output;
};

std::string ReadFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
	std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class FontStarts : public ::testing::Test {
protected:
	void SetUp() override
	{
		for (const char* name : kFontFiles) {
			if (!fs::exists(std::string(kDejaVu) + "/" + name))
				TESSOLT_SKIP() << "the DejaVu fonts (fonts-dejavu-core) are not installed";
		}
		char pattern[] = "/tmp/tessolt-fontcache-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		fRoot = pattern;
		// Another user may start the program here too.
		chmod(fRoot.c_str(), 0755);
		CopyFonts();
		fs::create_directories(Home() + "/.config");
		fs::create_directories(Home() + "/.run");
		chmod((Home() + "/.run").c_str(), 0700);
		SetSans("DejaVu Sans");
		fXvfb = std::make_unique<XvfbServer>();
		ASSERT_TRUE(fXvfb->IsRunning()) << fXvfb->Error();
	}

	void TearDown() override
	{
		fXvfb.reset();
		if (!fRoot.empty()) {
			std::error_code ignored;
			fs::permissions(CacheFolder(), fs::perms::owner_all, ignored);
			fs::remove_all(fRoot, ignored);
		}
	}

	void CopyFonts()
	{
		fs::create_directories(fRoot + "/fonts");
		for (const char* name : kFontFiles)
			fs::copy_file(std::string(kDejaVu) + "/" + name, Font(name));
	}

	std::string Font(const std::string& name) const { return fRoot + "/fonts/" + name; }
	std::string Home() const { return fRoot + "/home"; }
	std::string CacheFolder() const { return Home() + "/.cache/tessolt"; }
	std::string CacheFile() const { return CacheFolder() + "/fonts"; }

	// The user's font settings: which family "sans" stands for.
	void SetSans(const std::string& family)
	{
		WriteFile(fRoot + "/fonts.conf",
			"<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
			"  <dir>" + fRoot + "/fonts</dir>\n"
			"  <cachedir>" + fRoot + "/fontconfig-cache</cachedir>\n"
			"  <alias binding=\"same\"><family>sans</family><prefer><family>" + family
			+ "</family></prefer></alias>\n"
			"  <alias binding=\"same\"><family>monospace</family><prefer><family>DejaVu Sans Mono</family>"
			"</prefer></alias>\n"
			"</fontconfig>\n");
	}

	// Starts font_start (with a window when asked) and waits for its end; as another user when
	// one is given, on the display backend given ("TESSOLT_DISPLAY=headless"; else X11).
	Start Run(bool window, const OtherUser* user = nullptr, const std::string& display = "TESSOLT_DISPLAY",
		const std::vector<std::string>& extra = {})
	{
		std::vector<std::string> env = fXvfb->Environment();
		env.insert(env.end(), {display, "HOME=" + Home(), "XDG_CONFIG_HOME=" + Home() + "/.config",
			"XDG_DATA_HOME=" + Home() + "/.local/share", "XDG_CACHE_HOME=" + Home() + "/.cache",
			"XDG_RUNTIME_DIR=" + Home() + "/.run", "FONTCONFIG_FILE=" + fRoot + "/fonts.conf"});
		env.insert(env.end(), extra.begin(), extra.end());
		std::vector<std::string> argv = {fProgram};
		if (window)
			argv.push_back("window");
		if (user != nullptr)
			argv = user->As(argv);
		SpawnedProcess process(argv, env);
		Start start;
		if (!process.Started())
			return start;
		process.CloseInput();
		start.status = process.Wait(60000);
		start.output = process.Output() + process.Errors();
		std::istringstream lines(process.Output());
		for (std::string line; std::getline(lines, line);) {
			if (line.rfind("before-main ", 0) == 0) {
				start.beforeMain = atoi(line.c_str() + 12);
				continue;
			}
			size_t space = line.find(' ');
			if (space == std::string::npos)
				continue;
			std::vector<std::string> fields;
			std::istringstream split(line.substr(space + 1));
			for (std::string field; std::getline(split, field, '\t');)
				fields.push_back(field);
			if (fields.size() == 4)
				start.fonts[line.substr(0, space)] = {fields[0], fields[1], fields[2], fields[3]};
		}
		return start;
	}

	// A start that went well: three fonts, each of them in the file named for it.
	static void ExpectSound(const Start& start)
	{
		EXPECT_EQ(start.status, 0) << start.output;
		ASSERT_EQ(start.fonts.size(), 3u) << start.output;
		for (const auto& [name, font] : start.fonts) {
			EXPECT_FALSE(font.family.empty()) << name;
			EXPECT_EQ(font.inFile, font.family) << name << " in " << font.file;
		}
	}

	std::string fRoot;
	std::string fProgram = FONT_START_PROGRAM;
	std::unique_ptr<XvfbServer> fXvfb;
};

TEST_F(FontStarts, SecondStartAnswersFromTheCache)
{
	Start first = Run(true);
	ExpectSound(first);
	EXPECT_GT(first.beforeMain, 0);
	EXPECT_EQ(first.fonts["plain"].family, "DejaVu Sans");
	EXPECT_EQ(first.fonts["plain"].file, Font("DejaVuSans.ttf"));
	EXPECT_EQ(first.fonts["bold"].file, Font("DejaVuSans-Bold.ttf"));
	EXPECT_EQ(first.fonts["fixed"].file, Font("DejaVuSansMono.ttf"));

	struct stat folder, file;
	ASSERT_EQ(stat(CacheFolder().c_str(), &folder), 0);
	ASSERT_EQ(stat(CacheFile().c_str(), &file), 0);
	EXPECT_EQ(folder.st_mode & 07777, 0700u);
	EXPECT_EQ(file.st_mode & 07777, 0600u);

	for (bool window : {false, true}) {
		Start again = Run(window);
		ExpectSound(again);
		EXPECT_EQ(again.beforeMain, 0) << again.output;
		for (const char* name : {"plain", "bold", "fixed"}) {
			EXPECT_EQ(again.fonts[name].file, first.fonts[name].file) << name;
			EXPECT_EQ(again.fonts[name].style, first.fonts[name].style) << name;
		}
	}
	// Nothing changed, so nothing was written.
	struct stat after;
	ASSERT_EQ(stat(CacheFile().c_str(), &after), 0);
	EXPECT_EQ(after.st_ino, file.st_ino);
}

TEST_F(FontStarts, ChangedSettingsReachTheNextStart)
{
	ExpectSound(Run(true));
	SetSans("DejaVu Serif");

	// Without a window the answers are not asked again.
	Start statics = Run(false);
	ExpectSound(statics);
	EXPECT_EQ(statics.beforeMain, 0);
	EXPECT_EQ(statics.fonts["plain"].family, "DejaVu Sans");

	// With one, this start keeps what it began with, and the next one follows the settings.
	Start shown = Run(true);
	ExpectSound(shown);
	EXPECT_EQ(shown.beforeMain, 0);
	EXPECT_EQ(shown.fonts["plain"].family, "DejaVu Sans");
	Start next = Run(false);
	ExpectSound(next);
	EXPECT_EQ(next.beforeMain, 0) << next.output;
	EXPECT_EQ(next.fonts["plain"].family, "DejaVu Serif");
	EXPECT_EQ(next.fonts["plain"].file, Font("DejaVuSerif.ttf"));
	EXPECT_EQ(next.fonts["bold"].file, Font("DejaVuSerif-Bold.ttf"));
	EXPECT_EQ(next.fonts["fixed"].file, Font("DejaVuSansMono.ttf"));
}

// The headless display is the tests': what its programs do with fonts stays as without a cache.
TEST_F(FontStarts, HeadlessStartsNeitherUseNorKeepAnswers)
{
	const std::string headless = "TESSOLT_DISPLAY=headless";
	Start first = Run(true, nullptr, headless);
	ExpectSound(first);
	EXPECT_GT(first.beforeMain, 0);
	EXPECT_FALSE(fs::exists(CacheFile()));

	ExpectSound(Run(true));
	ASSERT_TRUE(fs::exists(CacheFile()));
	std::string saved = ReadFile(CacheFile());
	SetSans("DejaVu Serif");
	Start again = Run(true, nullptr, headless);
	ExpectSound(again);
	EXPECT_GT(again.beforeMain, 0);
	EXPECT_EQ(again.fonts["plain"].family, "DejaVu Serif");
	EXPECT_EQ(ReadFile(CacheFile()), saved);
}

// Where a spoiled case does its harm.
struct Place {
	std::string fonts;  // the font folder
	std::string folder; // the cache's
	std::string file;   // the cache
	uid_t other;        // another user
};

struct Spoiled {
	const char* name;
	bool needsOtherUser;
	bool writable; // whether a start may write the cache afresh afterwards
	std::function<void(const Place&)> spoil;
};

TEST_F(FontStarts, SpoiledCacheIsNotUsedAndBreaksNothing)
{
	const std::vector<Spoiled> cases = {
		{"font file removed", false, true, [](const Place& p) { fs::remove(p.fonts + "/DejaVuSans.ttf"); }},
		{"font file replaced by another", false, true,
			[](const Place& p) {
				fs::copy_file(p.fonts + "/DejaVuSerif.ttf", p.fonts + "/new");
				fs::rename(p.fonts + "/new", p.fonts + "/DejaVuSans.ttf");
			}},
		{"font file written again", false, true,
			[](const Place& p) {
				std::string path = p.fonts + "/DejaVuSans.ttf";
				WriteFile(path, ReadFile(path));
			}},
		{"cache cut short", false, true,
			[](const Place& p) {
				std::string text = ReadFile(p.file);
				WriteFile(p.file, text.substr(0, text.size() / 2));
			}},
		{"cache without its last line", false, true,
			[](const Place& p) {
				std::string text = ReadFile(p.file);
				WriteFile(p.file, text.substr(0, text.rfind("end ")));
			}},
		{"cache of garbage", false, true,
			[](const Place& p) { WriteFile(p.file, std::string("\x89PNG\r\n\x1a\n\0\0\0", 11)); }},
		{"cache with a bad number", false, true,
			[](const Place& p) {
				std::string text = ReadFile(p.file);
				size_t at = text.find("\t64\t");
				ASSERT_NE(at, std::string::npos);
				WriteFile(p.file, text.replace(at, 4, "\t6x4\t"));
			}},
		{"cache is a link", false, true,
			[](const Place& p) {
				fs::rename(p.file, p.folder + "/elsewhere");
				fs::create_symlink(p.folder + "/elsewhere", p.file);
			}},
		{"cache of another user", true, true,
			[](const Place& p) { ASSERT_EQ(chown(p.file.c_str(), p.other, (gid_t)-1), 0); }},
		{"cache folder of another user", true, false,
			[](const Place& p) { ASSERT_EQ(chown(p.folder.c_str(), p.other, (gid_t)-1), 0); }},
		{"cache folder open to others", false, false,
			[](const Place& p) { ASSERT_EQ(chmod(p.folder.c_str(), 0777), 0); }},
	};
	OtherUser other;
	for (const Spoiled& c : cases) {
		SCOPED_TRACE(c.name);
		if (c.needsOtherUser && !other.Made()) {
			std::cout << "[ SKIPPED  ] " << c.name << ": " << other.Reason() << "\n";
			continue;
		}
		// Afresh, fontconfig's own cache too: it misses files changed in place.
		std::error_code ignored;
		for (const char* folder : {"/home/.cache", "/fonts", "/fontconfig-cache"})
			fs::remove_all(fRoot + folder, ignored);
		CopyFonts();
		Start first = Run(true);
		ExpectSound(first);
		ASSERT_TRUE(fs::exists(CacheFile()));
		c.spoil({fRoot + "/fonts", CacheFolder(), CacheFile(), other.Uid()});
		if (HasFatalFailure())
			return;

		Start spoiled = Run(true);
		ExpectSound(spoiled);
		EXPECT_GT(spoiled.beforeMain, 0) << "the spoiled cache was used";
		for (const auto& [name, font] : spoiled.fonts)
			EXPECT_TRUE(fs::exists(font.file)) << name << ": " << font.file;

		// Sound again after the start that found it spoiled, where that one could write.
		Start after = Run(false);
		ExpectSound(after);
		if (c.writable)
			EXPECT_EQ(after.beforeMain, 0) << after.output;
		else
			EXPECT_GT(after.beforeMain, 0);
	}
}

TEST_F(FontStarts, UnwritableCacheBreaksNothing)
{
	// Nothing can be made where the cache would go.
	fs::create_directories(Home() + "/.cache");
	WriteFile(CacheFolder(), "in the way");
	for (int round = 0; round < 2; round++) {
		Start start = Run(true);
		ExpectSound(start);
		EXPECT_GT(start.beforeMain, 0);
	}
	fs::remove(CacheFolder());

	// A cache that can be read but not rewritten: as root, only another user is kept out of a
	// folder by its mode.
	OtherUser other;
	const OtherUser* user = nullptr;
	if (geteuid() == 0) {
		if (!other.Made())
			TESSOLT_SKIP() << other.Reason();
		user = &other;
		ASSERT_EQ(chown(Home().c_str(), other.Uid(), other.Gid()), 0);
		for (const char* folder : {"/.config", "/.cache", "/.run"}) {
			fs::create_directories(Home() + folder);
			ASSERT_EQ(chown((Home() + folder).c_str(), other.Uid(), other.Gid()), 0);
		}
		fs::create_directories(fRoot + "/fontconfig-cache");
		ASSERT_EQ(chown((fRoot + "/fontconfig-cache").c_str(), other.Uid(), other.Gid()), 0);
		// The build tree may be closed to other users.
		fProgram = fRoot + "/font_start";
		fs::copy_file(FONT_START_PROGRAM, fProgram);
	}
	ExpectSound(Run(true, user));
	std::string saved = ReadFile(CacheFile());
	ASSERT_FALSE(saved.empty());
	ASSERT_EQ(chmod(CacheFolder().c_str(), 0500), 0);
	SetSans("DejaVu Serif");
	Start start = Run(true, user);
	ExpectSound(start);
	EXPECT_EQ(start.beforeMain, 0);
	EXPECT_EQ(ReadFile(CacheFile()), saved);
	// Nor was anything left beside it.
	EXPECT_EQ(std::distance(fs::directory_iterator(CacheFolder()), fs::directory_iterator()), 1);
}

TEST_F(FontStarts, WithoutFontconfigTheKeptAnswersStillServe)
{
	ExpectSound(Run(true));
	// A file that is no library in fontconfig's place.
	std::string folder = fRoot + "/libraries";
	fs::create_directories(folder);
	WriteFile(folder + "/" + FONTCONFIG_SONAME, std::string(4096, 'x'));
	std::vector<std::string> broken = {"LD_LIBRARY_PATH=" + folder};
	Start kept = Run(true, nullptr, "TESSOLT_DISPLAY", broken);
	ExpectSound(kept);
	EXPECT_EQ(kept.beforeMain, 0);
	// With nothing kept, the start says why it finds no fonts, and ends well.
	fs::remove(CacheFile());
	Start bare = Run(true, nullptr, "TESSOLT_DISPLAY", broken);
	EXPECT_EQ(bare.status, 0) << bare.output;
	EXPECT_NE(bare.output.find(std::string("The library ") + FONTCONFIG_SONAME + " could not be loaded"),
		std::string::npos) << bare.output;
}

} // namespace
