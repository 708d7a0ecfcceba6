#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The bytes a fuzzer hands to a target, cut into fields at separator bytes.
class FuzzInput {
public:
	FuzzInput(const uint8_t* data, size_t size);

	// The fields between separators; past limit fields the rest is dropped.
	std::vector<std::string> Split(char separator, size_t limit) const;

	// A field "\x1d<decimal count><byte>" stands for count copies of byte (at most maxCount), so
	// that a small input can ask for a large value; any other field is itself.
	static std::string Expand(const std::string& field, size_t maxCount);

	static const char kRepeat = '\x1d';

private:
	std::string fBytes;
};
