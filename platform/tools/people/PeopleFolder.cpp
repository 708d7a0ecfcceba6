/*
 * Keeps people as files in one folder, with the name as file name and the type, e-mail address and
 * group as extended attributes. SetTo has to come first, since it sets the path the other methods
 * use. Add cleans the fields, lets MakeFile build a file complete with attributes, and then links
 * it under its final name. List reads the files back, sorted by name.
 */
#include "PeopleFolder.h"

#include <Directory.h>
#include <Entry.h>
#include <File.h>
#include <FindDirectory.h>
#include <Path.h>
#include <TypeConstants.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

static const char* kPersonType = "application/x-person";

static mode_t CurrentUmask()
{
	// The mask can only be read by replacing it, hence the second call that puts it back.
	mode_t mask = umask(0);
	umask(mask);
	return mask;
}

status_t PeopleFolder::SetTo(bool create)
{
	BPath path;
	status_t status = find_directory(B_USER_DIRECTORY, &path);
	if (status == B_OK)
		status = path.Append("people");
	if (status != B_OK)
		return status;
	fPath = path.Path();
	// A folder that is already there is no error, so create may be asked for each time.
	if (create && mkdir(fPath.c_str(), 0777) != 0 && errno != EEXIST)
		return b_from_errno(errno);
	BDirectory dir(fPath.c_str());
	return dir.InitCheck();
}

static std::string trim_blanks(const std::string& text)
{
	size_t start = text.find_first_not_of(" \t");
	if (start == std::string::npos)
		return "";
	return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// Cuts text to at most limit bytes, never inside a UTF-8 sequence.
static std::string cut_utf8(const std::string& text, size_t limit)
{
	if (text.size() <= limit)
		return text;
	// text[cut] is the first byte dropped; while it continues a sequence, the cut moves back. For
	// "aé" (61 C3 A9) and limit 2 it moves from A9 to C3, leaving "a".
	size_t cut = limit;
	while (cut > 0 && ((unsigned char)text[cut] & 0xC0) == 0x80)
		cut--;
	return text.substr(0, cut);
}

// Gives an empty string when nothing usable is left, also for "." and "..", and Add then refuses
// the person.
std::string PeopleFolder::SafeFileName(const std::string& name, size_t limit)
{
	std::string safe;
	for (char c : name) {
		unsigned char u = (unsigned char)c;
		if (u == 0)
			continue;
		if (c == '/')
			safe += '-';
		else if (u < 0x20 || u == 0x7f)
			safe += ' ';
		else
			safe += c;
	}
	// The first trim keeps leading blanks from using up the limit; the second removes a blank the
	// cut may have left at the end.
	safe = trim_blanks(cut_utf8(trim_blanks(safe), limit));
	if (safe == "." || safe == "..")
		return "";
	return safe;
}

// A control character inside the address empties it, so Add refuses it; CleanGroup turns such
// characters into blanks instead.
std::string PeopleFolder::CleanAddress(const std::string& address)
{
	std::string clean = trim_blanks(address);
	for (char c : clean) {
		unsigned char u = (unsigned char)c;
		if (u < 0x20 || u == 0x7f)
			return "";
	}
	return clean;
}

std::string PeopleFolder::CleanGroup(const std::string& group)
{
	std::string clean;
	for (char c : group) {
		unsigned char u = (unsigned char)c;
		if (u != 0)
			clean += u < 0x20 || u == 0x7f ? ' ' : c;
	}
	return trim_blanks(clean);
}

static status_t set_string(int fd, const char* name, const std::string& value)
{
	// Strings are stored with their terminating NUL.
	if (fsetxattr(fd, (std::string("user.") + name).c_str(), value.c_str(), value.size() + 1, 0) != 0)
		return b_from_errno(errno);
	return B_OK;
}

static status_t set_attributes(int fd, const Person& person)
{
	status_t status = set_string(fd, "BEOS:TYPE", kPersonType);
	// Without a group the attribute is not written, and List still accepts the file.
	if (status == B_OK && !person.group.empty())
		status = set_string(fd, "META:group", person.group);
	if (status == B_OK)
		status = set_string(fd, "META:email", person.email);
	return status;
}

// The file is made unnamed (or under a hidden temporary name where the file system cannot),
// given its attributes, and only then linked under its name, which fails rather than replace.
status_t PeopleFolder::MakeFile(int dirFd, const Person& person, int* fd, bool* named)
{
	*named = false;
	*fd = -1;
	// An unnamed file is linked later through /proc/self/fd, so it is only made where that can be
	// reached.
	if (access("/proc/self/fd", X_OK) == 0)
		*fd = openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
	if (*fd < 0) {
		std::string temp = fPath + "/.people-XXXXXX";
		*fd = mkostemp(temp.data(), O_CLOEXEC);
		if (*fd < 0)
			return b_from_errno(errno);
		// mkostemp gives the file mode 0600; this sets what a plain creation would have given,
		// such as 0644 under a mask of 022.
		fchmod(*fd, 0666 & ~CurrentUmask());
		// Skips the folder and the slash, leaving a name relative to dirFd.
		fTempName = temp.substr(fPath.size() + 1);
		*named = true;
	}
	status_t status = set_attributes(*fd, person);
	if (status != B_OK) {
		close(*fd);
		*fd = -1;
		if (*named)
			unlinkat(dirFd, fTempName.c_str(), 0);
	}
	return status;
}

status_t PeopleFolder::Add(const Person& input, bool unique, std::string* madeName)
{
	Person person = input;
	person.email = CleanAddress(person.email);
	person.group = CleanGroup(person.group);
	std::string base = SafeFileName(person.name);
	if (base.empty() || person.email.empty())
		return B_BAD_VALUE;
	int dirFd = open(fPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dirFd < 0)
		return b_from_errno(errno);
	int fd;
	bool named;
	status_t status = MakeFile(dirFd, person, &fd, &named);
	if (status != B_OK) {
		close(dirFd);
		return status;
	}
	char procPath[64];
	snprintf(procPath, sizeof(procPath), "/proc/self/fd/%d", fd);
	// Remembers the number after the last one used for this name, so that adding many people of
	// one name does not try every number again.
	int& next = fNextNumber[base];
	int first = unique && next > 1 ? next : 1;
	for (int n = first;; n++) {
		std::string name = base;
		if (n > 1) {
			std::string suffix = " " + std::to_string(n);
			// The base is shortened so that the whole stays within 255 bytes: " 12" leaves 252 for
			// it. The first file has no number and the next gets " 2".
			name = SafeFileName(base, 255 - suffix.size()) + suffix;
		}
		// The entry in /proc/self/fd is a symbolic link, so AT_SYMLINK_FOLLOW is needed to link
		// the file itself.
		int result = named ? linkat(dirFd, fTempName.c_str(), dirFd, name.c_str(), 0)
			: linkat(AT_FDCWD, procPath, dirFd, name.c_str(), AT_SYMLINK_FOLLOW);
		if (result == 0) {
			*madeName = name;
			next = n + 1;
			status = B_OK;
			break;
		}
		status = b_from_errno(errno);
		// Only a taken name is worth another number, and only when unique is asked for; the bound
		// ends the search with the last error.
		if (errno != EEXIST || !unique || n - first >= 100000)
			break;
	}
	// After a successful link this removes just the second name of the same file; after a failure
	// it removes the file.
	if (named)
		unlinkat(dirFd, fTempName.c_str(), 0);
	close(fd);
	close(dirFd);
	return status;
}

status_t PeopleFolder::Remove(const std::string& name)
{
	std::string path = fPath + "/" + name;
	return unlink(path.c_str()) == 0 ? B_OK : b_from_errno(errno);
}

status_t PeopleFolder::List(std::vector<Person>* people) const
{
	BDirectory dir(fPath.c_str());
	if (dir.InitCheck() != B_OK)
		return dir.InitCheck();
	BEntry entry;
	status_t status;
	while ((status = dir.GetNextEntry(&entry)) == B_OK) {
		char name[B_FILE_NAME_LENGTH];
		BFile file(&entry, B_READ_ONLY);
		Person person;
		if (entry.GetName(name) != B_OK || file.InitCheck() != B_OK
			|| file.ReadAttrString("META:email", &person.email) != B_OK || person.email.empty())
			continue;
		person.name = name;
		// The result is not checked because a person may have no group.
		file.ReadAttrString("META:group", &person.group);
		people->push_back(person);
	}
	// The vector is not emptied first, so entries the caller already had are sorted in with the
	// new ones. The order is by bytes, with capitals before small letters.
	std::sort(people->begin(), people->end(),
		[](const Person& a, const Person& b) { return a.name < b.name; });
	// The loop ends with B_ENTRY_NOT_FOUND when the folder is read to its end, which is the
	// success case.
	return status == B_ENTRY_NOT_FOUND ? B_OK : status;
}
