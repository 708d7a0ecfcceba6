/*
 * Replaces what could steer a display rather than be read on it. Printable decodes the text one
 * UTF-8 sequence at a time and copies only those that are valid and visible; Plain escapes its
 * result.
 */
#include <DisplayText.h>

#include <cstdint>

namespace {

const char* kReplacement = "\xef\xbf\xbd";

// The length of the UTF-8 sequence at text[at] and its code point; 0 when it is none.
size_t Decode(const std::string& text, size_t at, uint32_t* code)
{
	unsigned char lead = text[at];
	size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
		: (lead >> 3) == 30 ? 4 : 0;
	if (length == 0 || at + length > text.size())
		return 0;
	// Keeps the lead byte's payload: for 0xc3 0xa9 the mask is 0x1f, leaving 3, and the next byte
	// makes it 0xe9.
	uint32_t value = length == 1 ? lead : lead & (0x7f >> length);
	for (size_t i = 1; i < length; i++) {
		unsigned char next = text[at + i];
		if ((next & 0xc0) != 0x80)
			return 0;
		value = (value << 6) | (next & 0x3f);
	}
	// The least code point for each length refuses overlong forms: 0xc0 0x80 decodes to 0, below
	// 0x80.
	static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
	if (value < kLeast[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
		return 0;
	*code = value;
	return length;
}

bool IsHidden(uint32_t code)
{
	return code < 0x20 || (code >= 0x7f && code < 0xa0) || (code >= 0x202a && code <= 0x202e)
		|| (code >= 0x2066 && code <= 0x2069) || code == 0x200e || code == 0x200f;
}

} // namespace

std::string DisplayText::Printable(const std::string& text)
{
	std::string shown;
	shown.reserve(text.size());
	for (size_t at = 0; at < text.size();) {
		uint32_t code = 0;
		size_t length = Decode(text, at, &code);
		if (length == 0 || IsHidden(code)) {
			shown += code == '\t' && length == 1 ? " " : kReplacement;
			// After a bad byte only that byte is skipped, so a valid character right behind it is
			// kept.
			at += length == 0 ? 1 : length;
			continue;
		}
		shown.append(text, at, length);
		at += length;
	}
	return shown;
}

std::string DisplayText::Plain(const std::string& text)
{
	std::string plain;
	// Going by bytes is enough, as those of longer sequences are all 0x80 or above.
	for (char c : Printable(text)) {
		if (c == '&')
			plain += "&amp;";
		else if (c == '<')
			plain += "&lt;";
		else if (c == '>')
			plain += "&gt;";
		else
			plain += c;
	}
	return plain;
}
