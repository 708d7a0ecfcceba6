#pragma once

#include <SupportDefs.h>

#include <string>

// Byte offsets of characters in UTF-8 text.
class Utf8 {
public:
	static int32 Next(const std::string& text, int32 offset);
	static int32 Previous(const std::string& text, int32 offset);
	// The nearest character start at or before offset.
	static int32 Align(const std::string& text, int32 offset);
	// Well-formed UTF-8 without control characters. With singleLine, each run of line breaks
	// becomes one blank, and runs at the start or the end are dropped; tabs become blanks.
	static std::string Clean(const std::string& text, bool singleLine);
	// Well-formed UTF-8 throughout: no overlong forms, surrogates or code points past U+10FFFF.
	static bool IsWellFormed(const std::string& text);
	static bool IsWordByte(uint8 byte);
};
