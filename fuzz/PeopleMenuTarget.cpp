/*
 * Fills a folder with files made from fuzz bytes, then holds the menu a window builds against what
 * those files really store. Each input record becomes a file name and up to two attribute values.
 * The expected result is read back from the disk, not taken from the input, so a write that the
 * file system refuses is no false alarm. The menu is then walked once, and a set of the names met
 * serves both directions: nobody is listed wrongly or twice, and nobody is left out.
 */
#include "FuzzCheck.h"
#include "FuzzHome.h"
#include "FuzzInput.h"
#include "FuzzTargets.h"
#include "WindowTestAccess.h"

#include <Menu.h>
#include <MenuItem.h>
#include <Message.h>
#include <PopUpMenu.h>
#include <TypeConstants.h>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const size_t kMaxPeople = 12;
// Above kMaxAttribute (70000 against 65536), which leaves room for values on both sides of the
// limit that Usable applies.
const size_t kMaxValue = 70000;
const ssize_t kMaxAttribute = 64 * 1024;

// What the window must make of one file: its stored values as read back from the disk.
struct Stored {
	bool listed = false;
	std::string email;
	bool grouped = false;
	std::string group;
};

// A value the scan uses: 2 bytes up to 64 KiB; its text ends at the first NUL.
bool Usable(const std::string& path, const char* name, std::string* text)
{
	std::string attribute = std::string("user.") + name;
	ssize_t size = getxattr(path.c_str(), attribute.c_str(), NULL, 0);
	// A missing attribute gives -1 and is refused here too. One byte is refused, 2 and 65536 are
	// taken, 65537 is refused.
	if (size < 2 || size > kMaxAttribute)
		return false;
	std::string value(size, '\0');
	if (getxattr(path.c_str(), attribute.c_str(), value.data(), size) != size)
		return false;
	*text = value.substr(0, strnlen(value.data(), size));
	return true;
}

// The group is NULL for a person at the top level; whether such a person may stand there is
// checked by the caller once the whole menu is read.
void CheckPerson(BMenuItem* item, const std::map<std::string, Stored>& people,
	std::set<std::string>* seen, const char* group)
{
	std::string label = item->Label();
	auto found = people.find(label);
	FUZZ_CHECK(found != people.end() && found->second.listed, "a person \"%s\" that should not be listed",
		label.c_str());
	// The set is shared by all submenus and the top level, so the same person in two groups fails
	// as well.
	FUZZ_CHECK(seen->insert(label).second, "\"%s\" listed twice", label.c_str());
	BMessage* message = item->Message();
	FUZZ_CHECK(message != NULL && message->what == 'mper', "a person item without its message");
	// With the lookup below, this makes "email" the only field of the message.
	FUZZ_CHECK(message->CountNames(B_ANY_TYPE) == 1, "%d fields", (int)message->CountNames(B_ANY_TYPE));
	const void* data = NULL;
	ssize_t size = 0;
	FUZZ_CHECK(message->FindData("email", B_STRING_TYPE, &data, &size) == B_OK, "no \"email\" string");
	const std::string& email = found->second.email;
	// The field counts its closing NUL: the stored text "ab" must be 3 bytes here, and the
	// comparison includes that NUL.
	FUZZ_CHECK(size == (ssize_t)email.size() + 1 && memcmp(data, email.c_str(), size) == 0,
		"the address of \"%s\" is %zd bytes, the stored text %zu", label.c_str(), size - 1,
		email.size());
	if (group != NULL) {
		FUZZ_CHECK(found->second.grouped && found->second.group == group,
			"\"%s\" in the group \"%s\"", label.c_str(), group);
	}
}

} // namespace

// Whatever the People folder holds, BuildMenu lists exactly the people with a usable address,
// with that address's text and nothing past the bytes stored, in the group their group text
// names.
int FuzzPeopleMenu(const uint8_t* data, size_t size)
{
	const FuzzHome& home = FuzzHome::Get();
	home.Clear("people");

	std::map<std::string, Stored> people;
	for (const std::string& record : FuzzInput(data, size).Split('\x1e', kMaxPeople)) {
		std::vector<std::string> fields = FuzzInput(reinterpret_cast<const uint8_t*>(record.data()),
			record.size()).Split('\x1f', 3);
		std::string name;
		// Neither byte can be part of a file name. Dropping them can make two records meet in one
		// file: "a/b" and "ab" both give "ab".
		for (char c : fields[0]) {
			if (c != '/' && c != '\0')
				name += c;
		}
		name.resize(std::min<size_t>(name.size(), 255));
		if (name.empty() || name == "." || name == "..")
			continue;
		std::string path = home.Path("people/" + name);
		// Without O_TRUNC or O_EXCL a repeated name opens the same file again, and attributes set
		// by the earlier record stay unless this one replaces them.
		int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
		if (fd < 0)
			continue;
		const char* attributes[] = {"user.META:email", "user.META:group"};
		// Field 0 is the name, so field 1 goes to the first attribute and field 2 to the second.
		for (size_t i = 1; i < fields.size(); i++) {
			std::string value = FuzzInput::Expand(fields[i], kMaxValue);
			// The result is not needed: what counts is what Usable finds on the disk afterwards.
			fsetxattr(fd, attributes[i - 1], value.data(), value.size(), 0);
		}
		close(fd);
		Stored stored;
		stored.listed = Usable(path, "META:email", &stored.email);
		// A group value that starts with a NUL is usable but has empty text, and counts as no
		// group.
		stored.grouped = Usable(path, "META:group", &stored.group) && !stored.group.empty();
		people[name] = stored;
	}

	CTessoltWindow* window = new CTessoltWindow();
	BPopUpMenu* menu = TessoltWindowTestAccess::PeopleMenu(window);
	std::set<std::string> seen;
	std::set<std::string> groups;
	int32 separators = 0;
	std::vector<std::string> ungroupedWithGroup;
	for (int32 i = 0; i < menu->CountItems(); i++) {
		BMenuItem* item = menu->ItemAt(i);
		if (item->IsSeparator()) {
			separators++;
			continue;
		}
		if (BMenu* submenu = item->Submenu()) {
			// The order asked for is groups first, then one separator, then the people without a
			// group.
			FUZZ_CHECK(separators == 0, "a group below the separator");
			FUZZ_CHECK(groups.insert(item->Label()).second, "the group \"%s\" twice", item->Label());
			FUZZ_CHECK(submenu->CountItems() > 0, "an empty group");
			for (int32 j = 0; j < submenu->CountItems(); j++) {
				FUZZ_CHECK(submenu->ItemAt(j)->Submenu() == NULL && !submenu->ItemAt(j)->IsSeparator(),
					"a group within a group");
				CheckPerson(submenu->ItemAt(j), people, &seen, item->Label());
			}
			continue;
		}
		FUZZ_CHECK(separators == 1, "a person above the separator");
		CheckPerson(item, people, &seen, NULL);
		// CheckPerson has required this label to be in the map, so the lookup adds no entry.
		const Stored& stored = people[item->Label()];
		if (stored.grouped)
			ungroupedWithGroup.push_back(stored.group);
	}
	// The separator is required even when the folder gives no people at all.
	FUZZ_CHECK(separators == 1, "%d separators", (int)separators);
	for (const auto& [name, stored] : people)
		FUZZ_CHECK(!stored.listed || seen.count(name) == 1, "\"%s\" is missing", name.c_str());
	// Listed without its group only when the group text names a person.
	for (const std::string& group : ungroupedWithGroup)
		FUZZ_CHECK(seen.count(group) == 1, "a person of the group \"%s\" listed without it", group.c_str());

	window->Lock();
	window->Quit();
	return 0;
}
