#include <Base64Encoder.h>

#include <cstring>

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

} // namespace

size_t Base64Encoder::EncodedSize(size_t length)
{
	size_t lines = (length + kLineInput - 1) / kLineInput;
	return lines * kLineOutput;
}

size_t Base64Encoder::EncodeLines(const uint8* input, size_t length, char* output)
{
	char* out = output;
	while (length >= kLineInput) {
		EncodeLine(input, out);
		input += kLineInput;
		length -= kLineInput;
		out += kLineOutput;
	}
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
