/*
 * Describes a font by family, style, face and size, and finds the file that draws it through
 * font_engine. The standard fonts may start with just the family and face asked for; _Settle()
 * fills in the real answer, so methods that read or change anything but the size call it first.
 * Measuring goes through GetRenderer(), which turns the file, index and size into a shared
 * renderer.
 */
#include <Font.h>

#include "FontEngine.h"

#include <cstring>
#include <mutex>

struct BFont::Pending {
	std::once_flag settled;
};

void BFont::_SetFrom(const font_engine::Match& match)
{
	fFamily = match.family;
	fStyle = match.style;
	fFace = match.face;
	fFile = match.file;
	fIndex = match.index;
}

// A start with nothing kept asks fontconfig when the font is first used, not while the statics
// are built: the display opens meanwhile. The answer names its family and style, so that
// nothing is asked for again by name.
BFont::BFont(const char* family, uint16 face, Pending* pending)
{
	// Known() looks only at answers already given or saved, so it asks fontconfig nothing.
	font_engine::Match match;
	if (font_engine::Known(family, "", face, false, &match)) {
		_SetFrom(match);
		return;
	}
	fFamily = family;
	fFace = face;
	fPending = pending;
	// Loads the fontconfig library now; the query itself waits for _Settle().
	font_engine::WillAsk();
}

// Every use of a standard font that waits for its answer comes here first; only the standard
// fonts, which are never assigned to, have one to wait for.
void BFont::_Settle() const
{
	if (fPending == nullptr)
		return;
	// Threads that use the font at the same time wait here until its fields are filled. fPending
	// stays set, so later calls just pass the finished flag.
	std::call_once(fPending->settled, [this] {
		BFont* self = const_cast<BFont*>(this);
		font_engine::Match match;
		if (font_engine::Resolve(fFamily, "", fFace, false, &match)) {
			self->_SetFrom(match);
			return;
		}
		// With no match, the name comes from a default font, which has nothing pending itself. The
		// file is not copied, so GetRenderer() looks it up by name.
		BFont plain;
		self->fFamily = plain.fFamily;
		self->fStyle = plain.fStyle;
		self->fFace = plain.fFace;
	});
}

namespace {

BFont::Pending sPlainPending, sBoldPending, sFixedPending;
BFont sPlainFont("sans", B_REGULAR_FACE, &sPlainPending);
BFont sBoldFont("sans", B_BOLD_FACE, &sBoldPending);
BFont sFixedFont("monospace", B_REGULAR_FACE, &sFixedPending);

} // namespace

const BFont* be_plain_font = &sPlainFont;
const BFont* be_bold_font = &sBoldFont;
const BFont* be_fixed_font = &sFixedFont;

BFont::BFont()
{
	font_engine::Match match;
	if (font_engine::Resolve("sans", "", B_REGULAR_FACE, false, &match))
		_SetFrom(match);
}

BFont::BFont(const BFont& font)
{
	*this = font;
}

BFont::BFont(const BFont* font)
	:
	BFont()
{
	if (font != nullptr)
		*this = *font;
}

BFont& BFont::operator=(const BFont& font)
{
	if (this == &font)
		return *this;
	// Both sides settle first: a later answer would overwrite the values assigned here, and
	// fPending is not copied with the rest.
	_Settle();
	font._Settle();
	fFamily = font.fFamily;
	fStyle = font.fStyle;
	fSize = font.fSize;
	fFace = font.fFace;
	fFile = font.fFile;
	fIndex = font.fIndex;
	return *this;
}

BFont::~BFont() = default;

status_t BFont::SetFamilyAndStyle(const char* family, const char* style)
{
	_Settle();
	std::string wantFamily = family != nullptr ? family : fFamily;
	std::string wantStyle = style != nullptr ? style : std::string();
	font_engine::Match match;
	// A named style decides the match alone, but the face is still part of the query's key, so a
	// fixed one lets equal requests share an answer. A null style searches by the current face
	// instead. Another family than the one wanted counts as not found and leaves the font
	// unchanged.
	if (!font_engine::Resolve(wantFamily, wantStyle, style != nullptr ? (uint16)B_REGULAR_FACE : fFace, true,
			&match))
		return B_NAME_NOT_FOUND;
	_SetFrom(match);
	return B_OK;
}

void BFont::GetFamilyAndStyle(font_family* family, font_style* style) const
{
	_Settle();
	if (family != nullptr) {
		strncpy(*family, fFamily.c_str(), B_FONT_FAMILY_LENGTH);
		(*family)[B_FONT_FAMILY_LENGTH] = '\0';
	}
	if (style != nullptr) {
		strncpy(*style, fStyle.c_str(), B_FONT_FAMILY_LENGTH);
		(*style)[B_FONT_FAMILY_LENGTH] = '\0';
	}
}

void BFont::SetSize(float size)
{
	// Sizes out of range, and NaN, leave the old size in place.
	if (size > 0 && size < 10000)
		fSize = size;
}

float BFont::Size() const
{
	return fSize;
}

void BFont::SetFace(uint16 face)
{
	_Settle();
	font_engine::Match match;
	// The style is left empty because a named one would make the search ignore the face.
	if (font_engine::Resolve(fFamily, "", face, false, &match)) {
		fStyle = match.style;
		fFace = face;
		fFile = match.file;
		fIndex = match.index;
	}
}

uint16 BFont::Face() const
{
	_Settle();
	return fFace;
}

float BFont::StringWidth(const char* string) const
{
	return string != nullptr ? StringWidth(string, (int32)strlen(string)) : 0;
}

// The length counts bytes of UTF-8, not characters; a NUL ends the text earlier.
float BFont::StringWidth(const char* string, int32 length) const
{
	if (string == nullptr || length <= 0)
		return 0;
	std::shared_ptr<Renderer> renderer = GetRenderer();
	if (renderer == nullptr)
		return 0;
	return renderer->Width(string, length);
}

void BFont::GetHeight(font_height* height) const
{
	if (height == nullptr)
		return;
	std::shared_ptr<Renderer> renderer = GetRenderer();
	if (renderer == nullptr) {
		// Without a renderer the two still add up to the size: 12 gives 9.6 and 2.4.
		height->ascent = fSize * 0.8f;
		height->descent = fSize * 0.2f;
		height->leading = 0;
		return;
	}
	height->ascent = renderer->ascent;
	height->descent = renderer->descent;
	height->leading = renderer->leading;
}

bool BFont::operator==(const BFont& other) const
{
	_Settle();
	other._Settle();
	return fFamily == other.fFamily && fStyle == other.fStyle && fSize == other.fSize
		&& fFace == other.fFace;
}

std::shared_ptr<BFont::Renderer> BFont::GetRenderer() const
{
	_Settle();
	// The answer that named this font named its file too.
	if (!fFile.empty())
		return font_engine::RendererFor(fFile, fIndex, fSize);
	// The match is not stored in the font, but Resolve() remembers it, so repeated calls do not
	// ask fontconfig again.
	font_engine::Match match;
	if (!font_engine::Resolve(fFamily, fStyle, fFace, false, &match))
		return nullptr;
	return font_engine::RendererFor(match.file, match.index, fSize);
}
