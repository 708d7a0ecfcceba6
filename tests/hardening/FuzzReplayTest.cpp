#include "FuzzTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Every seed and every kept crash of a target, run through its entry: a broken promise aborts
// the test, a sanitizer report fails it.
void Replay(const char* target, int (*entry)(const uint8_t*, size_t))
{
	std::vector<std::filesystem::path> inputs;
	for (const char* kind : {"corpus", "regressions"}) {
		std::filesystem::path folder = std::filesystem::path(TESSOLT_SOURCE_DIR) / "fuzz" / kind / target;
		if (!std::filesystem::is_directory(folder))
			continue;
		for (const auto& file : std::filesystem::directory_iterator(folder)) {
			if (file.is_regular_file() && file.path().filename().string()[0] != '.')
				inputs.push_back(file.path());
		}
	}
	std::sort(inputs.begin(), inputs.end());
	EXPECT_FALSE(inputs.empty()) << "no seeds for " << target;
	for (const std::filesystem::path& input : inputs) {
		SCOPED_TRACE(input.string());
		std::ifstream in(input, std::ios::binary);
		std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
	}
}

TEST(FuzzReplay, MailCompose)
{
	Replay("mail-compose", FuzzMailCompose);
}

TEST(FuzzReplay, PeopleMenu)
{
	Replay("people-menu", FuzzPeopleMenu);
}

TEST(FuzzReplay, VCardImport)
{
	Replay("vcard-import", FuzzVCardImport);
}

TEST(FuzzReplay, MessageUnflatten)
{
	Replay("message-unflatten", FuzzMessageUnflatten);
}

} // namespace
