#pragma once

// cmake --install of the build tree into a temporary prefix, and the helper that reads what
// it installed (desktop_files.py).

#include <SpawnedProcess.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline std::string ReadFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Helper()
{
	return std::string(TESSOLT_SOURCE_DIR) + "/tests/install/desktop_files.py";
}

// A prefix of its own, installed to from the build tree.
class Installed {
public:
	Installed()
	{
		char pattern[] = "/tmp/tessolt-prefix-XXXXXX";
		prefix = mkdtemp(pattern);
		status = SpawnedProcess::Run({TESSOLT_CMAKE, "--install", TESSOLT_BINARY_DIR, "--prefix", prefix},
			{}, &output, 60000, &errors);
	}
	~Installed()
	{
		std::error_code ignored;
		std::filesystem::remove_all(prefix, ignored);
	}

	std::string operator/(const std::string& relative) const { return prefix + "/" + relative; }

	std::string prefix;
	int status = -1;
	std::string output, errors;
};

