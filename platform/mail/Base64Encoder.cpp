#include <Base64Encoder.h>

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

const char kAlphabet[]
	= "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit value, in memory order.
struct PairTable {
	uint16 pairs[4096];

	PairTable()
	{
		for (int i = 0; i < 4096; i++) {
			char two[2] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
			memcpy(&pairs[i], two, 2);
		}
	}
};

const PairTable sTable;

inline void EncodeGroup(const uint8* in, char* out)
{
	uint32 v = (uint32(in[0]) << 16) | (uint32(in[1]) << 8) | in[2];
	memcpy(out, &sTable.pairs[v >> 12], 2);
	memcpy(out + 2, &sTable.pairs[v & 0xfff], 2);
}

inline void EncodeLine(const uint8* in, char* out)
{
	// 57 bytes: nine groups of six bytes read as one word, then one group of three.
	for (int i = 0; i < 9; i++) {
		uint64 w = (uint64(in[0]) << 40) | (uint64(in[1]) << 32) | (uint64(in[2]) << 24)
			| (uint64(in[3]) << 16) | (uint64(in[4]) << 8) | uint64(in[5]);
		memcpy(out, &sTable.pairs[(w >> 36) & 0xfff], 2);
		memcpy(out + 2, &sTable.pairs[(w >> 24) & 0xfff], 2);
		memcpy(out + 4, &sTable.pairs[(w >> 12) & 0xfff], 2);
		memcpy(out + 6, &sTable.pairs[w & 0xfff], 2);
		in += 6;
		out += 8;
	}
	EncodeGroup(in, out);
	out[4] = '\n';
}

#if defined(__x86_64__)
// Sixteen characters for twelve bytes at a time (the reshuffle and the multiplies that put each
// six bits in a byte of their own, then one table look-up for the offset to the character).
__attribute__((target("ssse3"))) inline __m128i EncodeTwelve(const uint8* in)
{
	__m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
	// Each group of three a, b, c as the 32-bit word b a c b.
	bytes = _mm_shuffle_epi8(bytes, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
	__m128i first = _mm_mulhi_epu16(_mm_and_si128(bytes, _mm_set1_epi32(0x0fc0fc00)),
		_mm_set1_epi32(0x04000040));
	__m128i second = _mm_mullo_epi16(_mm_and_si128(bytes, _mm_set1_epi32(0x003f03f0)),
		_mm_set1_epi32(0x01000010));
	__m128i indices = _mm_or_si128(first, second);
	// 0 for a-z, 1-10 for digits, 11 '+', 12 '/', 13 A-Z: the offset from the index.
	__m128i which = _mm_subs_epu8(indices, _mm_set1_epi8(51));
	which = _mm_or_si128(which, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), indices),
		_mm_set1_epi8(13)));
	__m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
		'0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
	return _mm_add_epi8(_mm_shuffle_epi8(offsets, which), indices);
}

__attribute__((target("ssse3"))) size_t EncodeFullLinesSsse3(const uint8* in, size_t lines, char* out)
{
	for (size_t line = 0; line < lines; line++) {
		// 48 bytes by twelve (each load reads sixteen, all within the line), the last nine
		// by three.
		for (int i = 0; i < 4; i++)
			_mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), EncodeTwelve(in + 12 * i));
		for (int i = 0; i < 3; i++)
			EncodeGroup(in + 48 + 3 * i, out + 64 + 4 * i);
		out[76] = '\n';
		in += Base64Encoder::kLineInput;
		out += Base64Encoder::kLineOutput;
	}
	return lines * Base64Encoder::kLineOutput;
}

const bool sHasSsse3 = __builtin_cpu_supports("ssse3");
#endif

size_t EncodeFullLines(const uint8* in, size_t lines, char* out)
{
#if defined(__x86_64__)
	if (sHasSsse3)
		return EncodeFullLinesSsse3(in, lines, out);
#endif
	for (size_t line = 0; line < lines; line++) {
		EncodeLine(in, out);
		in += Base64Encoder::kLineInput;
		out += Base64Encoder::kLineOutput;
	}
	return lines * Base64Encoder::kLineOutput;
}

} // namespace

size_t Base64Encoder::EncodedSize(size_t length)
{
	size_t lines = (length + kLineInput - 1) / kLineInput;
	return lines * kLineOutput;
}

size_t Base64Encoder::EncodeLines(const uint8* input, size_t length, char* output)
{
	size_t lines = length / kLineInput;
	char* out = output + EncodeFullLines(input, lines, output);
	input += lines * kLineInput;
	length -= lines * kLineInput;
	if (length > 0) {
		while (length >= 3) {
			EncodeGroup(input, out);
			input += 3;
			length -= 3;
			out += 4;
		}
		if (length > 0) {
			uint8 last[3] = {input[0], length > 1 ? input[1] : uint8(0), 0};
			EncodeGroup(last, out);
			out[3] = '=';
			if (length == 1)
				out[2] = '=';
			out += 4;
		}
		*out++ = '\n';
	}
	return out - output;
}
