/*
 * Steps between character starts in UTF-8 text, and checks or cleans such text. Stepping looks
 * only at whether a byte is a continuation byte, so it works on malformed text too. Clean and
 * IsWellFormed instead decode through SequenceLength, which alone decides what a valid character
 * is.
 */
#include "Utf8.h"

namespace {

bool IsContinuation(uint8 byte)
{
	return (byte & 0xc0) == 0x80;
}

// The length of the well-formed sequence at offset, or 0.
int32 SequenceLength(const std::string& text, size_t offset)
{
	uint8 lead = uint8(text[offset]);
	int32 length;
	uint32 minimum;
	if (lead < 0x80)
		return 1;
	else if ((lead & 0xe0) == 0xc0) {
		length = 2;
		minimum = 0x80;
	} else if ((lead & 0xf0) == 0xe0) {
		length = 3;
		minimum = 0x800;
	} else if ((lead & 0xf8) == 0xf0) {
		length = 4;
		minimum = 0x10000;
	} else
		return 0;
	if (offset + length > text.size())
		return 0;
	// The shift leaves the lead's own bits: 0x1f, 0x0f or 0x07 for 2, 3 or 4 bytes. So C3 A9
	// starts with 3 and ends as 0xE9.
	uint32 code = lead & (0x7f >> length);
	for (int32 i = 1; i < length; i++) {
		uint8 byte = uint8(text[offset + i]);
		if (!IsContinuation(byte))
			return 0;
		code = (code << 6) | (byte & 0x3f);
	}
	// The minimum catches overlong forms: C0 80 decodes to 0, below 0x80.
	if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
		return 0;
	return length;
}

} // namespace

int32 Utf8::Next(const std::string& text, int32 offset)
{
	int32 size = int32(text.size());
	if (offset >= size)
		return size;
	offset++;
	while (offset < size && IsContinuation(uint8(text[offset])))
		offset++;
	return offset;
}

int32 Utf8::Previous(const std::string& text, int32 offset)
{
	if (offset <= 0)
		return 0;
	if (offset > int32(text.size()))
		offset = int32(text.size());
	offset--;
	while (offset > 0 && IsContinuation(uint8(text[offset])))
		offset--;
	return offset;
}

int32 Utf8::Align(const std::string& text, int32 offset)
{
	if (offset <= 0)
		return 0;
	if (offset >= int32(text.size()))
		return int32(text.size());
	while (offset > 0 && IsContinuation(uint8(text[offset])))
		offset--;
	return offset;
}

std::string Utf8::Clean(const std::string& text, bool singleLine)
{
	std::string out;
	bool pendingBreak = false;
	size_t i = 0;
	while (i < text.size()) {
		uint8 byte = uint8(text[i]);
		if (singleLine && (byte == '\n' || byte == '\r')) {
			// The blank waits for a kept character, so "\na\r\nb\n" becomes "a b".
			pendingBreak = true;
			i++;
			continue;
		}
		int32 length = SequenceLength(text, i);
		if (length == 0) {
			// Only one byte is dropped, since the next may start a valid character.
			i++;
			continue;
		}
		if (length == 1 && byte == '\t')
			byte = ' ';
		else if (length == 1 && (byte < 0x20 || byte == 0x7f)) {
			i++;
			continue;
		}
		if (pendingBreak && !out.empty())
			out += ' ';
		pendingBreak = false;
		if (length == 1)
			out += char(byte);
		else
			out.append(text, i, length);
		i += length;
	}
	return out;
}

bool Utf8::IsWellFormed(const std::string& text)
{
	for (size_t i = 0; i < text.size();) {
		int32 length = SequenceLength(text, i);
		if (length == 0)
			return false;
		i += length;
	}
	return true;
}

bool Utf8::IsWordByte(uint8 byte)
{
	// Bytes from 0x80 up count, so a character beyond ASCII is never split.
	return byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z')
		|| (byte >= 'A' && byte <= 'Z') || byte == '_';
}
