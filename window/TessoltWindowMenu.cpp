#include "TessoltWindow.h"

#include <Directory.h>
#include <Message.h>
#include <Entry.h>
#include <File.h>
#include <FindDirectory.h>
#include <MenuItem.h>
#include <Path.h>
#include <TypeConstants.h>
#include <PopUpMenu.h>

#include <cstdlib>
#include <cstring>
#include <string>

// One attribute value is at most this large on Linux; anything bigger is not a person's.
static const off_t kMaxAttributeSize = 64 * 1024;

// Reads a whole string attribute of at least 2 bytes. Its text is the bytes up to the first
// NUL, or all of them; false when it is missing, too small or large, or cannot be read whole.
static bool ReadStringAttribute(BFile& file, const char* name, char** buffer, std::string* text)
{
	attr_info info;
	if (file.GetAttrInfo(name, &info) != B_OK || info.size < 2 || info.size > kMaxAttributeSize)
		return false;
	char* resized = static_cast<char*>(realloc(*buffer, info.size));
	if (resized == NULL)
		return false;
	*buffer = resized;
	ssize_t read = file.ReadAttr(name, B_STRING_TYPE, 0, *buffer, info.size);
	if (read != info.size)
		return false;
	text->assign(*buffer, strnlen(*buffer, read));
	return true;
}

void CTessoltWindow::BuildMenu()
{
	BPath path;
	find_directory(B_USER_DIRECTORY, &path, false, NULL);
	path.Append("people", false);

	BDirectory people;
	if (people.SetTo(path.Path()) == B_ENTRY_NOT_FOUND)
		return;

	m_PeopleMenu->AddSeparatorItem();

	char name[B_FILE_NAME_LENGTH];
	char* buffer = NULL;
	// Made once and set again for each entry, so that their storage is reused.
	BEntry entry;
	BFile file;
	std::string email, group;
	status_t status;
	// Any answer but B_OK or the end means the folder cannot be read: stop there.
	while ((status = people.GetNextEntry(&entry, false)) == B_OK) {
		// An entry gone since the folder was read fails to open here, and is passed over as
		// one without an address; the folder's own handle finds it even after a rename.
		if (entry.InitCheck() != B_OK || entry.GetName(name) != B_OK)
			continue;

		file.SetTo(&entry, B_READ_ONLY);
		if (!ReadStringAttribute(file, "META:email", &buffer, &email))
			continue;

		BMessage* message = new BMessage(MSG_PERSON);
		message->AddString("email", email.c_str());
		BMenuItem* person = new BMenuItem(name, message, 0, 0);

		BMenuItem* groupItem = NULL;
		if (ReadStringAttribute(file, "META:group", &buffer, &group) && !group.empty()) {
			groupItem = m_PeopleMenu->FindItem(group.c_str());
			if (groupItem == NULL) {
				BMenu* submenu = new BMenu(group.c_str(), B_ITEMS_IN_COLUMN);
				submenu->AddItem(person);
				m_PeopleMenu->AddItem(submenu, 0);
				continue;
			}
			if (groupItem->Submenu() != NULL) {
				groupItem->Submenu()->AddItem(person);
				continue;
			}
			// The group text names a person, not a group: list this one without a group.
		}
		m_PeopleMenu->AddItem(person, m_PeopleMenu->CountItems());
	}
	free(buffer);
}
