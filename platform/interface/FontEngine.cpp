#include "FontEngine.h"

#include "FontCache.h"
#include "FontconfigCalls.h"
#include "FreeTypeCalls.h"

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Lock order: sFontconfigLock before sLibraryLock, never the other way.
std::mutex sFontconfigLock; // every call into fontconfig
std::mutex sLibraryLock;    // FT_Library, faces and the renderers, the answers
FT_Library sLibrary = nullptr;

// FreeType, loaded on first use (said once when it cannot be). Called with sLibraryLock held.
FT_Library Library()
{
	static bool sLoaded = [] {
		std::string error;
		if (FreeTypeCalls::Load(&error) == B_OK)
			return true;
		fprintf(stderr, "%s; no text is drawn.\n", error.c_str());
		return false;
	}();
	if (sLoaded && sLibrary == nullptr && FT_Init_FreeType(&sLibrary) != 0)
		sLibrary = nullptr;
	return sLibrary;
}

// Made on first use, so that fonts made during static initialisation find them ready, and
// never freed, so that windows still drawing while the process exits find them intact. Faces are
// few (one per file and size) and keep their glyph caches for the life of the process.
std::map<std::tuple<std::string, int, int>, std::shared_ptr<BFont::Renderer>>& Renderers()
{
	static auto* renderers = new std::map<std::tuple<std::string, int, int>, std::shared_ptr<BFont::Renderer>>;
	return *renderers;
}

// What fonts were asked for, and what the cache knows. An answer given stays the process's
// answer: views were laid out with it.
struct Answers {
	std::map<FontCache::Query, font_engine::Match> given;
	FontCache::Entries saved;   // as the cache holds them
	FontCache::Entries changes; // found through fontconfig since; written over saved
	bool loaded = false;
	bool displayOpen = false;
	bool ending = false;
	std::thread* recheck = nullptr;
	std::condition_variable wake; // the recheck, when the process ends
};

const std::chrono::milliseconds kRecheckDelay(250);

Answers& TheAnswers()
{
	static auto* answers = new Answers;
	return *answers;
}

// The headless display is the tests': its fonts come from fontconfig alone, and nothing is kept
// in a home that may be the user's own.
bool CacheWanted()
{
	const char* display = getenv("TESSOLT_DISPLAY");
	return display == nullptr || strcmp(display, "headless") != 0;
}

uint16 FaceFor(int weight, int slant)
{
	uint16 face = 0;
	if (weight >= FC_WEIGHT_BOLD)
		face |= B_BOLD_FACE;
	if (slant != FC_SLANT_ROMAN)
		face |= B_ITALIC_FACE;
	return face == 0 ? (uint16)B_REGULAR_FACE : face;
}

std::string StringOf(FcPattern* pattern, const char* object)
{
	FcChar8* value = nullptr;
	if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || value == nullptr)
		return std::string();
	return reinterpret_cast<const char*>(value);
}

std::shared_ptr<BFont::Renderer> RendererLocked(const std::string& file, int index, float size)
{
	auto key = std::make_tuple(file, index, (int)std::lround(size * 64));
	auto found = Renderers().find(key);
	if (found != Renderers().end())
		return found->second;
	FT_Library library = Library();
	FT_Face face = nullptr;
	if (library == nullptr || FT_New_Face(library, file.c_str(), index, &face) != 0)
		return nullptr;
	if (FT_Set_Char_Size(face, 0, (FT_F26Dot6)std::lround(size * 64), 72, 72) != 0) {
		FT_Done_Face(face);
		return nullptr;
	}
	auto renderer = std::make_shared<BFont::Renderer>(face, size);
	Renderers()[key] = renderer;
	return renderer;
}

// Fontconfig's best scalable font for pattern (which it takes and destroys); NULL for none.
FcPattern* BestScalable(FcPattern* pattern)
{
	FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
	FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
	FcDefaultSubstitute(pattern);
	FcResult result = FcResultNoMatch;
	FcPattern* best = FcFontMatch(nullptr, pattern, &result);
	FcPatternDestroy(pattern);
	return best;
}

// Fontconfig reads its configuration's numbers through the locale, and the display may switch
// the process's locale while it opens (SDL does, beside this thread): each call into
// fontconfig runs in a C locale of its calling thread's own.
class CLocale {
public:
	CLocale() : fBefore(uselocale(Locale())) {}
	~CLocale() { uselocale(fBefore); }

private:
	static locale_t Locale()
	{
		static locale_t sLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
		return sLocale;
	}

	locale_t fBefore;
};

void WaitForRecheck()
{
	std::thread* recheck;
	{
		std::lock_guard<std::mutex> guard(sLibraryLock);
		TheAnswers().ending = true;
		recheck = TheAnswers().recheck;
	}
	TheAnswers().wake.notify_all();
	if (recheck != nullptr && recheck->joinable())
		recheck->join();
}

void ReleaseFontconfig()
{
	WaitForRecheck();
	std::lock_guard<std::mutex> guard(sFontconfigLock);
	CLocale locale;
	FcFini();
}

// Fontconfig, loaded on first use; false (said once) when it cannot be. Its configuration is
// released at exit, so that leak checkers see none of it. Called with sFontconfigLock held.
bool Fontconfig()
{
	static bool sLoaded = [] {
		std::string error;
		if (FontconfigCalls::Load(&error) != B_OK) {
			fprintf(stderr, "%s; fonts are not looked up.\n", error.c_str());
			return false;
		}
		atexit(ReleaseFontconfig);
		return true;
	}();
	return sLoaded;
}

// Fontconfig's answer to a query, with the stamp of its file; false for none.
bool Ask(const FontCache::Query& query, FontCache::Entry* entry)
{
	const auto& [family, style, face, exactFamily] = query;
	std::lock_guard<std::mutex> guard(sFontconfigLock);
	if (!Fontconfig())
		return false;
	CLocale locale;
	FcPattern* pattern = FcPatternCreate();
	if (pattern == nullptr)
		return false;
	FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
	if (!style.empty())
		FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(style.c_str()));
	else {
		FcPatternAddInteger(pattern, FC_WEIGHT,
			(face & B_BOLD_FACE) != 0 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
		FcPatternAddInteger(pattern, FC_SLANT,
			(face & B_ITALIC_FACE) != 0 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
	}
	FcPattern* best = BestScalable(pattern);
	if (best == nullptr)
		return false;

	font_engine::Match& m = entry->match;
	m.family = StringOf(best, FC_FAMILY);
	m.style = StringOf(best, FC_STYLE);
	m.file = StringOf(best, FC_FILE);
	int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
	FcPatternGetInteger(best, FC_WEIGHT, 0, &weight);
	FcPatternGetInteger(best, FC_SLANT, 0, &slant);
	FcPatternGetInteger(best, FC_INDEX, 0, &m.index);
	m.face = FaceFor(weight, slant);
	FcPatternDestroy(best);

	if (m.file.empty())
		return false;
	if (exactFamily && strcasecmp(m.family.c_str(), family.c_str()) != 0)
		return false;
	// A file fontconfig names but that is not there now is no answer to keep.
	if (!FontCache::Stamp::Of(m.file, &entry->stamp))
		entry->stamp = FontCache::Stamp();
	return true;
}

// Writes the saved answers with the changes over them, when that differs from what the cache
// holds. Writers take turns, so that the last one written is the newest.
void SaveAnswers()
{
	static std::mutex sWriting;
	std::lock_guard<std::mutex> writing(sWriting);
	FontCache::Entries next;
	{
		std::lock_guard<std::mutex> guard(sLibraryLock);
		Answers& answers = TheAnswers();
		// Answers without a file (a zero stamp) are dropped; those this process gave come first
		// when there are too many to keep.
		for (const auto& [query, entry] : answers.changes) {
			if (entry.stamp.inode != 0 && answers.given.count(query) != 0 && next.size() < FontCache::kMaxEntries)
				next[query] = entry;
		}
		for (const auto& [query, entry] : answers.changes) {
			if (entry.stamp.inode != 0 && next.size() < FontCache::kMaxEntries)
				next.emplace(query, entry);
		}
		for (const auto& [query, entry] : answers.saved) {
			if (answers.changes.count(query) == 0 && next.size() < FontCache::kMaxEntries)
				next.emplace(query, entry);
		}
		if (next == answers.saved)
			return;
	}
	if (!FontCache::Save(next))
		return;
	std::lock_guard<std::mutex> guard(sLibraryLock);
	TheAnswers().saved = next;
}

// Asks fontconfig again what the saved answers were found for, so that the next start follows
// the user's font settings as they are now.
void Recheck(std::vector<FontCache::Query> queries)
{
	// The next start's business: asked once this start's first frames are out (or as it ends).
	{
		std::unique_lock<std::mutex> guard(sLibraryLock);
		TheAnswers().wake.wait_for(guard, kRecheckDelay, [] { return TheAnswers().ending; });
	}
	FontCache::Entries found;
	for (const FontCache::Query& query : queries) {
		FontCache::Entry entry;
		if (!Ask(query, &entry))
			entry = FontCache::Entry(); // dropped when written
		found[query] = entry;
	}
	// Where an answer changed, what was asked by the old answer's name is asked by the new one's:
	// the next start asks for that.
	std::vector<FontCache::Query> named;
	{
		std::lock_guard<std::mutex> guard(sLibraryLock);
		const FontCache::Entries& saved = TheAnswers().saved;
		for (const FontCache::Query& query : queries) {
			auto before = saved.find(query);
			if (before == saved.end())
				continue;
			const font_engine::Match& was = before->second.match;
			const font_engine::Match& now = found[query].match;
			if (found[query].stamp.inode == 0 || (now.family == was.family && now.style == was.style))
				continue;
			for (const auto& [other, entry] : saved) {
				const auto& [family, style, face, exactFamily] = other;
				if (family != was.family || style != was.style)
					continue;
				FontCache::Query asked(now.family, now.style, face == was.face ? now.face : face, exactFamily);
				if (saved.count(asked) == 0 && found.count(asked) == 0)
					named.push_back(asked);
			}
		}
	}
	for (const FontCache::Query& query : named) {
		FontCache::Entry entry;
		if (Ask(query, &entry))
			found[query] = entry;
	}
	{
		std::lock_guard<std::mutex> guard(sLibraryLock);
		for (const auto& [query, entry] : found)
			TheAnswers().changes.emplace(query, entry); // unless found this run already
	}
	SaveAnswers();
}

} // namespace

namespace font_engine {

bool Known(const std::string& family, const std::string& style, uint16 face, bool exactFamily, Match* match)
{
	FontCache::Query query(family, style, face, exactFamily);
	std::lock_guard<std::mutex> guard(sLibraryLock);
	Answers& answers = TheAnswers();
	auto given = answers.given.find(query);
	if (given != answers.given.end()) {
		*match = given->second;
		return true;
	}
	if (!answers.loaded) {
		answers.loaded = true;
		if (CacheWanted())
			FontCache::Load(&answers.saved);
	}
	auto saved = answers.saved.find(query);
	if (saved != answers.saved.end() && saved->second.Current()) {
		*match = answers.given[query] = saved->second.match;
		return true;
	}
	return false;
}

void WillAsk()
{
	std::lock_guard<std::mutex> guard(sFontconfigLock);
	Fontconfig();
}

bool Resolve(const std::string& family, const std::string& style, uint16 face, bool exactFamily,
	Match* match)
{
	if (Known(family, style, face, exactFamily, match))
		return true;
	FontCache::Query query(family, style, face, exactFamily);
	FontCache::Entry entry;
	if (!Ask(query, &entry))
		return false;
	bool save;
	{
		std::lock_guard<std::mutex> guard(sLibraryLock);
		Answers& answers = TheAnswers();
		// Another thread may have asked the same meanwhile: the first answer stands.
		auto given = answers.given.emplace(query, entry.match).first;
		*match = given->second;
		answers.changes[query] = entry;
		save = answers.displayOpen;
	}
	if (save)
		SaveAnswers();
	return true;
}

void DisplayOpened()
{
	static std::once_flag sOnce;
	std::call_once(sOnce, [] {
		if (!CacheWanted())
			return;
		{
			std::lock_guard<std::mutex> guard(sLibraryLock);
			TheAnswers().displayOpen = true;
		}
		// What this start had to ask fontconfig for is kept at once: the next start needs it.
		SaveAnswers();
	});
}

void FramePresented()
{
	static std::once_flag sOnce;
	std::call_once(sOnce, [] {
		if (!CacheWanted())
			return;
		std::vector<FontCache::Query> queries;
		{
			std::lock_guard<std::mutex> guard(sLibraryLock);
			Answers& answers = TheAnswers();
			if (answers.ending)
				return;
			for (const auto& [query, entry] : answers.saved) {
				if (answers.changes.count(query) == 0)
					queries.push_back(query);
			}
		}
		if (queries.empty())
			return;
		// Loaded here, before the end is told to wait for the recheck: the process's end opens
		// no library, and lets the recheck finish first.
		{
			std::lock_guard<std::mutex> guard(sFontconfigLock);
			if (!Fontconfig())
				return;
		}
		std::lock_guard<std::mutex> guard(sLibraryLock);
		Answers& answers = TheAnswers();
		if (answers.ending)
			return;
		// Waited for at exit, before the statics it uses are gone and before fontconfig is released.
		atexit(WaitForRecheck);
		answers.recheck = new std::thread(Recheck, std::move(queries));
	});
}

std::shared_ptr<BFont::Renderer> RendererFor(const std::string& file, int index, float size)
{
	std::lock_guard<std::mutex> guard(sLibraryLock);
	return RendererLocked(file, index, size);
}

std::shared_ptr<BFont::Renderer> FallbackFor(uint32 codePoint, float size)
{
	std::string file;
	int index = 0;
	{
		std::lock_guard<std::mutex> guard(sFontconfigLock);
		if (!Fontconfig())
			return nullptr;
		CLocale locale;
		FcPattern* pattern = FcPatternCreate();
		FcCharSet* charset = FcCharSetCreate();
		if (pattern == nullptr || charset == nullptr) {
			if (pattern != nullptr)
				FcPatternDestroy(pattern);
			if (charset != nullptr)
				FcCharSetDestroy(charset);
			return nullptr;
		}
		FcCharSetAddChar(charset, codePoint);
		FcPatternAddCharSet(pattern, FC_CHARSET, charset);
		FcPattern* best = BestScalable(pattern);
		FcCharSetDestroy(charset);
		if (best == nullptr)
			return nullptr;
		FcCharSet* has = nullptr;
		if (FcPatternGetCharSet(best, FC_CHARSET, 0, &has) == FcResultMatch
			&& FcCharSetHasChar(has, codePoint)) {
			FcPatternGetInteger(best, FC_INDEX, 0, &index);
			file = StringOf(best, FC_FILE);
		}
		FcPatternDestroy(best);
	}
	if (file.empty())
		return nullptr;
	std::lock_guard<std::mutex> guard(sLibraryLock);
	return RendererLocked(file, index, size);
}

uint32 NextCodePoint(const char** p, const char* end)
{
	const uint8* s = reinterpret_cast<const uint8*>(*p);
	const uint8* e = reinterpret_cast<const uint8*>(end);
	uint32 c = *s++;
	int extra = 0;
	uint32 min = 0;
	if (c < 0x80) {
		*p = reinterpret_cast<const char*>(s);
		return c;
	} else if ((c & 0xe0) == 0xc0) {
		extra = 1; c &= 0x1f; min = 0x80;
	} else if ((c & 0xf0) == 0xe0) {
		extra = 2; c &= 0x0f; min = 0x800;
	} else if ((c & 0xf8) == 0xf0) {
		extra = 3; c &= 0x07; min = 0x10000;
	} else {
		*p = reinterpret_cast<const char*>(s);
		return 0xfffd;
	}
	for (int i = 0; i < extra; i++) {
		if (s >= e || (*s & 0xc0) != 0x80) {
			*p = reinterpret_cast<const char*>(s);
			return 0xfffd;
		}
		c = (c << 6) | (*s++ & 0x3f);
	}
	*p = reinterpret_cast<const char*>(s);
	if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
		return 0xfffd;
	return c;
}

} // namespace font_engine

BFont::Renderer::Renderer(FT_Face face, float size)
	:
	fFace(face),
	fSize(size)
{
	const FT_Size_Metrics& metrics = face->size->metrics;
	ascent = std::ceil(metrics.ascender / 64.0f);
	descent = std::ceil(-metrics.descender / 64.0f);
	leading = std::max(0.0f, std::ceil(metrics.height / 64.0f) - ascent - descent);
	std::fill(std::begin(fAsciiAdvance), std::end(fAsciiAdvance), -1.0f);
}

BFont::Renderer::~Renderer()
{
	std::lock_guard<std::mutex> guard(sLibraryLock);
	FT_Done_Face(fFace);
}

FontGlyph* BFont::Renderer::Load(FT_Face face, uint32 glyphIndex)
{
	auto glyph = std::make_unique<FontGlyph>();
	if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) == 0
		&& FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
		FT_GlyphSlot slot = face->glyph;
		const FT_Bitmap& bitmap = slot->bitmap;
		glyph->width = (int32)bitmap.width;
		glyph->rows = (int32)bitmap.rows;
		glyph->left = slot->bitmap_left;
		glyph->top = slot->bitmap_top;
		glyph->advance = std::round(slot->advance.x / 64.0f);
		glyph->coverage.resize((size_t)glyph->width * glyph->rows);
		for (int32 y = 0; y < glyph->rows; y++) {
			const uint8* row = bitmap.buffer + (ptrdiff_t)y * bitmap.pitch;
			if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
				memcpy(&glyph->coverage[(size_t)y * glyph->width], row, glyph->width);
			else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
				for (int32 x = 0; x < glyph->width; x++)
					glyph->coverage[(size_t)y * glyph->width + x]
						= (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
			}
		}
	}
	return glyph.release();
}

const FontGlyph* BFont::Renderer::Glyph(uint32 codePoint)
{
	std::shared_ptr<Renderer> fallback;
	{
		std::lock_guard<std::mutex> guard(fLock);
		auto found = fGlyphs.find(codePoint);
		if (found != fGlyphs.end())
			return found->second.get();
		FT_UInt index = FT_Get_Char_Index(fFace, codePoint);
		if (index != 0 || codePoint < 0x20) {
			FontGlyph* glyph = Load(fFace, index);
			fGlyphs[codePoint].reset(glyph);
			return glyph;
		}
		auto known = fFallbacks.find(codePoint);
		if (known != fFallbacks.end())
			fallback = known->second;
	}
	if (fallback == nullptr)
		fallback = font_engine::FallbackFor(codePoint, fSize);

	std::lock_guard<std::mutex> guard(fLock);
	auto found = fGlyphs.find(codePoint);
	if (found != fGlyphs.end())
		return found->second.get();
	fFallbacks[codePoint] = fallback;
	FontGlyph* glyph;
	if (fallback != nullptr && fallback.get() != this) {
		// Copied so that this renderer's cache owns all its glyphs.
		glyph = new FontGlyph(*fallback->Glyph(codePoint));
	} else
		glyph = Load(fFace, 0);
	fGlyphs[codePoint].reset(glyph);
	return glyph;
}

float BFont::Renderer::Width(const char* utf8, int32 length)
{
	if (utf8 == nullptr)
		return 0;
	const char* end = utf8 + length;
	float width = 0;
	// One lock for the whole text while its glyphs are cached (long lists measure many labels).
	std::unique_lock<std::mutex> guard(fLock);
	while (utf8 < end && *utf8 != '\0') {
		uint8 byte = uint8(*utf8);
		if (byte < 128 && fAsciiAdvance[byte] >= 0) {
			width += fAsciiAdvance[byte];
			utf8++;
			continue;
		}
		uint32 codePoint = font_engine::NextCodePoint(&utf8, end);
		auto found = fGlyphs.find(codePoint);
		float advance;
		if (found != fGlyphs.end()) {
			advance = found->second->advance;
		} else {
			guard.unlock();
			advance = Glyph(codePoint)->advance;
			guard.lock();
		}
		if (codePoint < 128)
			fAsciiAdvance[codePoint] = advance;
		width += advance;
	}
	return width;
}
