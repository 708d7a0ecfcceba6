#pragma once

#include <SupportDefs.h>

#include <memory>
#include <string>

enum : uint32 {
	B_FONT_FAMILY_AND_STYLE = 0x00000001,
	B_FONT_SIZE = 0x00000002,
	B_FONT_SHEAR = 0x00000004,
	B_FONT_ROTATION = 0x00000008,
	B_FONT_SPACING = 0x00000010,
	B_FONT_ENCODING = 0x00000020,
	B_FONT_FACE = 0x00000040,
	B_FONT_FLAGS = 0x00000080,
	B_FONT_ALL = 0x000000ff,
};

enum : uint16 {
	B_REGULAR_FACE = 0x0040,
	B_BOLD_FACE = 0x0020,
	B_ITALIC_FACE = 0x0001,
};

const int32 B_FONT_FAMILY_LENGTH = 63;
typedef char font_family[B_FONT_FAMILY_LENGTH + 1];
typedef char font_style[B_FONT_FAMILY_LENGTH + 1];

namespace font_engine {
struct Match;
}

struct font_height {
	float ascent;
	float descent;
	float leading;
};

// A font: family and style found through fontconfig, rendered with FreeType.
// Sizes are in points; one point is one unit (one pixel at scale 1).
class BFont {
public:
	BFont();
	BFont(const BFont& font);
	BFont(const BFont* font);
	BFont& operator=(const BFont& font);
	~BFont();

	status_t SetFamilyAndStyle(const char* family, const char* style);
	void GetFamilyAndStyle(font_family* family, font_style* style) const;
	void SetSize(float size);
	float Size() const;
	void SetFace(uint16 face);
	uint16 Face() const;

	float StringWidth(const char* string) const;
	float StringWidth(const char* string, int32 length) const;
	void GetHeight(font_height* height) const;

	bool operator==(const BFont& other) const;
	bool operator!=(const BFont& other) const { return !(*this == other); }

	// The FreeType face to render with (internal).
	struct Renderer;
	std::shared_ptr<Renderer> GetRenderer() const;
	// be_plain_font and its kin (internal): found at once where an earlier start kept the
	// answer, else on first use.
	struct Pending;
	BFont(const char* family, uint16 face, Pending* pending);

private:
	void _SetFrom(const font_engine::Match& match);
	void _Settle() const;

	std::string fFamily;
	std::string fStyle;
	float fSize = 10.0f;
	uint16 fFace = B_REGULAR_FACE;
	// The file the answer for the family, style and face named.
	std::string fFile;
	int fIndex = 0;
	// Set while a standard font waits for its first use.
	Pending* fPending = nullptr;
};

extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
extern const BFont* be_fixed_font;
