#include "FuzzInputs.h"
#include "FuzzTargets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Every seed and every kept crash of a target, run through its entry: a broken promise aborts
// the test, a sanitizer report fails it.
void Replay(const char* target, int (*entry)(const uint8_t*, size_t))
{
	std::vector<std::filesystem::path> inputs = FuzzInputs(target);
	EXPECT_FALSE(inputs.empty()) << "no seeds for " << target;
	for (const std::filesystem::path& input : inputs) {
		SCOPED_TRACE(input.string());
		std::string bytes = FuzzInputBytes(input);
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
