#pragma once

#include <SupportDefs.h>

// Base64 for MIME bodies (SSSE3 where the processor has it): lines of 76 characters, each
// ended by one LF.
class Base64Encoder {
public:
	static const size_t kLineInput = 57;  // input bytes per full line
	static const size_t kLineOutput = 77; // 76 characters and the LF

	// Room needed to encode length bytes with EncodeLines.
	static size_t EncodedSize(size_t length);

	// Encodes length bytes as lines, the last one shorter and padded when length is not a
	// multiple of kLineInput; returns the characters written.
	static size_t EncodeLines(const uint8* input, size_t length, char* output);
};
