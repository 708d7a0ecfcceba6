#pragma once

#include <Font.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

// One rendered glyph: 8-bit coverage, placed relative to the pen on the baseline.
struct FontGlyph {
	int32 width = 0;
	int32 rows = 0;
	int32 left = 0; // from the pen to the first column
	int32 top = 0;  // from the baseline up to the first row
	float advance = 0;
	std::vector<uint8> coverage;
};

// A FreeType face at one size with its glyph cache. Safe to use from several threads.
struct BFont::Renderer {
	Renderer(FT_Face face, float size);
	~Renderer();

	// The glyph of a code point; never NULL (a missing one falls back to another font or to
	// the face's own missing-glyph box). Glyphs stay valid as long as the renderer.
	const FontGlyph* Glyph(uint32 codePoint);
	float Width(const char* utf8, int32 length);

	float ascent = 0;
	float descent = 0;
	float leading = 0;

private:
	FontGlyph* Load(FT_Face face, uint32 glyphIndex);

	std::mutex fLock;
	FT_Face fFace;
	float fSize;
	std::unordered_map<uint32, std::unique_ptr<FontGlyph>> fGlyphs;
	float fAsciiAdvance[128]; // of the glyphs cached, -1 for the others
	std::unordered_map<uint32, std::shared_ptr<Renderer>> fFallbacks;
};

namespace font_engine {

struct Match {
	std::string family;
	std::string style;
	uint16 face = B_REGULAR_FACE;
	std::string file;
	int index = 0;
};

// Finds a font: fontconfig's answer, kept from an earlier start while the file it named is
// unchanged. With exactFamily the family must exist as asked.
bool Resolve(const std::string& family, const std::string& style, uint16 face, bool exactFamily,
	Match* match);
// The answer Resolve() gives without asking fontconfig: one given before, or one kept from an
// earlier start; false when fontconfig would have to be asked.
bool Known(const std::string& family, const std::string& style, uint16 face, bool exactFamily, Match* match);
// Loads fontconfig for a question to come, without asking anything yet.
void WillAsk();
// Called before each frame goes to an open display. The first time, the answers this start had
// to ask fontconfig for are saved for the next start.
void DisplayOpened();
// Called after each frame went to an open display. The first time, the saved answers are asked
// again on a thread of their own once the first frames are out (at once when the process ends
// first); the cache is rewritten where fontconfig's answer changed. The running process keeps
// the answers it gave.
void FramePresented();
// The renderer of a font file at a size, shared by every BFont that uses it.
std::shared_ptr<BFont::Renderer> RendererFor(const std::string& file, int index, float size);
// A renderer of some installed font that has the code point, or NULL.
std::shared_ptr<BFont::Renderer> FallbackFor(uint32 codePoint, float size);

// Decodes one UTF-8 character at *p (advancing it, never past end); U+FFFD for a bad sequence.
uint32 NextCodePoint(const char** p, const char* end);

} // namespace font_engine
