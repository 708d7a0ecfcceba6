#pragma once

// The inputs of a fuzz target kept in the repository: its seeds and kept crashes, plus any
// further folders, sorted; hidden files left out.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<std::filesystem::path> FuzzInputs(const char* target,
	std::vector<std::filesystem::path> folders = {})
{
	for (const char* kind : {"corpus", "regressions"})
		folders.push_back(std::filesystem::path(TESSOLT_SOURCE_DIR) / "fuzz" / kind / target);
	std::vector<std::filesystem::path> inputs;
	for (const std::filesystem::path& folder : folders) {
		if (!std::filesystem::is_directory(folder))
			continue;
		for (const auto& file : std::filesystem::directory_iterator(folder)) {
			if (file.is_regular_file() && file.path().filename().string()[0] != '.')
				inputs.push_back(file.path());
		}
	}
	std::sort(inputs.begin(), inputs.end());
	return inputs;
}

inline std::string FuzzInputBytes(const std::filesystem::path& input)
{
	std::ifstream in(input, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
