/*
 * Compares Base64Encoder with GLib's encoder, line breaks included. The caller sizes the buffer
 * with EncodedSize, and EncodeLines returns how much of it was used.
 */
#include <gtest/gtest.h>

#include <Base64Encoder.h>

#include <glib.h>

#include <random>
#include <string>
#include <vector>

namespace {

// GLib's encoder, wrapped at 76 characters with LF, as the reference.
std::string Reference(const std::vector<uint8>& data)
{
	gchar* plain = g_base64_encode(data.data(), data.size());
	std::string text = plain;
	g_free(plain);
	std::string lines;
	// The last line may be shorter but ends with LF too; empty input gives no line.
	for (size_t i = 0; i < text.size(); i += 76)
		lines += text.substr(i, 76) + "\n";
	return lines;
}

TEST(Base64EncoderTest, MatchesReferenceForEveryTail)
{
	// A fixed seed gives the same bytes on each run, so a failing length can be repeated.
	std::mt19937 generator(7);
	// 57 bytes fill one line of 76, so 399 bytes end exactly at the seventh full line.
	for (size_t length = 0; length < 400; length++) {
		std::vector<uint8> data(length);
		for (uint8& byte : data)
			byte = generator() & 0xff;
		std::string out(Base64Encoder::EncodedSize(length), '?');
		size_t written = Base64Encoder::EncodeLines(data.data(), length, &out[0]);
		// EncodedSize is an upper bound, so the text is cut to what was written.
		ASSERT_LE(written, out.size());
		out.resize(written);
		EXPECT_EQ(out, Reference(data)) << length << " bytes";
	}
}

TEST(Base64EncoderTest, EveryByteValue)
{
	std::vector<uint8> data;
	// Three rounds with steps of 1, 2 and 3 give 768 bytes, so the values meet in varying groups.
	for (int round = 0; round < 3; round++)
		for (int value = 0; value < 256; value++)
			data.push_back((uint8)(value * (round + 1) + round));
	std::string out(Base64Encoder::EncodedSize(data.size()), '?');
	out.resize(Base64Encoder::EncodeLines(data.data(), data.size(), &out[0]));
	EXPECT_EQ(out, Reference(data));
}

} // namespace
