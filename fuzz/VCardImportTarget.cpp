#include "FuzzCheck.h"
#include "FuzzHome.h"
#include "FuzzTargets.h"

#include <PeopleFolder.h>
#include <VCardReader.h>

#include <cstring>
#include <sys/xattr.h>

namespace {

const size_t kMaxAdded = 3;

bool IsControl(unsigned char c)
{
	return c < 0x20 || c == 0x7f;
}

// What SafeFileName promises of a name that is not empty.
void CheckFileName(const std::string& name)
{
	if (name.empty())
		return;
	FUZZ_CHECK(name.size() <= 255, "a name of %zu bytes", name.size());
	FUZZ_CHECK(name != "." && name != "..", "the name \"%s\"", name.c_str());
	FUZZ_CHECK(name.front() != ' ' && name.back() != ' ', "blanks around \"%s\"", name.c_str());
	for (unsigned char c : name)
		FUZZ_CHECK(c != '/' && !IsControl(c), "the byte %02x in a file name", c);
}

std::string ReadBack(const std::string& path, const char* name)
{
	char value[65536];
	ssize_t size = getxattr(path.c_str(), (std::string("user.") + name).c_str(), value,
		sizeof(value));
	return size > 0 ? std::string(value, strnlen(value, size)) : "";
}

} // namespace

// The reader refuses a text with a reason or reads cards from it; the names, addresses and
// groups made from them are safe as file names and attribute values, and a person file made
// from a card holds exactly the values that were cleaned for it.
int FuzzVCardImport(const uint8_t* data, size_t size)
{
	const FuzzHome& home = FuzzHome::Get();
	std::vector<VCard> cards;
	std::string error;
	VCardReader reader;
	if (!reader.Read(std::string(reinterpret_cast<const char*>(data), size), &cards, &error)) {
		FUZZ_CHECK(!error.empty(), "a refusal without a reason");
		return 0;
	}

	PeopleFolder folder;
	bool folderReady = false;
	size_t added = 0;
	for (const VCard& card : cards) {
		FUZZ_CHECK(card.line >= 1, "a card at line %d", card.line);
		std::string name = PeopleFolder::SafeFileName(card.name);
		CheckFileName(name);
		CheckFileName(PeopleFolder::SafeFileName(card.name, 200));
		FUZZ_CHECK(PeopleFolder::SafeFileName(card.name, 200).size() <= 200, "past the limit");
		std::string email = PeopleFolder::CleanAddress(card.email);
		for (unsigned char c : email)
			FUZZ_CHECK(!IsControl(c), "the byte %02x in an address", c);
		std::string group = PeopleFolder::CleanGroup(card.group);
		for (unsigned char c : group)
			FUZZ_CHECK(!IsControl(c) && c != 0, "the byte %02x in a group", c);

		if (name.empty() || email.empty() || added >= kMaxAdded)
			continue;
		if (!folderReady) {
			home.Clear("people");
			folderReady = folder.SetTo(true) == B_OK;
			FUZZ_CHECK(folderReady, "no People folder");
		}
		std::string made;
		status_t status = folder.Add(Person{card.name, card.email, card.group}, true, &made);
		FUZZ_CHECK(status == B_OK, "a card with a usable name and address is not added: %d",
			(int)status);
		added++;
		CheckFileName(made);
		std::string path = folder.Path() + "/" + made;
		FUZZ_CHECK(ReadBack(path, "META:email") == email, "the stored address differs");
		FUZZ_CHECK(ReadBack(path, "META:group") == group, "the stored group differs");
	}
	return 0;
}
