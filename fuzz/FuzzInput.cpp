/*
 * Cuts raw input at a separator byte and lets a short field stand for a long run of one byte.
 */
#include "FuzzInput.h"

#include <algorithm>

FuzzInput::FuzzInput(const uint8_t* data, size_t size)
	:
	fBytes(reinterpret_cast<const char*>(data), size)
{
}

std::vector<std::string> FuzzInput::Split(char separator, size_t limit) const
{
	std::vector<std::string> fields;
	size_t start = 0;
	while (fields.size() < limit) {
		size_t end = fBytes.find(separator, start);
		if (end == std::string::npos) {
			fields.push_back(fBytes.substr(start));
			break;
		}
		fields.push_back(fBytes.substr(start, end - start));
		start = end + 1;
	}
	return fields;
}

std::string FuzzInput::Expand(const std::string& field, size_t maxCount)
{
	if (field.size() < 3 || field[0] != kRepeat)
		return field;
	size_t count = 0;
	size_t at = 1;
	// With maxCount 20000, the digits 99999 followed by x give 20000 times x. A sixth digit is not
	// read, so such a field comes back unchanged, and count cannot overflow.
	while (at < field.size() && field[at] >= '0' && field[at] <= '9' && count <= maxCount)
		count = count * 10 + (field[at++] - '0');
	if (at == 1 || at + 1 != field.size())
		return field;
	return std::string(std::min(count, maxCount), field[at]);
}
