#pragma once

#include <SupportDefs.h>

#include <string>
#include <unordered_map>
#include <vector>

struct Person {
	std::string name; // the file's name
	std::string email;
	std::string group;
};

// The People folder in the home folder: person files with "META:email", "META:group" and
// "BEOS:TYPE" attributes.
class PeopleFolder {
public:
	// Finds the folder; with create, makes it when it is missing.
	status_t SetTo(bool create);
	const std::string& Path() const { return fPath; }

	// Makes one person file, complete or not at all, never replacing a file. With unique, a name
	// in use gets " 2", " 3", ... appended; without, it fails with B_FILE_EXISTS.
	status_t Add(const Person& person, bool unique, std::string* madeName);
	status_t Remove(const std::string& name);
	// Everyone with an address, by name.
	status_t List(std::vector<Person>* people) const;

	// A name usable as a file name: no "/" or NUL or control character, no blanks at either end,
	// not "." or "..", at most 255 bytes with no UTF-8 sequence cut. Empty when nothing is left.
	static std::string SafeFileName(const std::string& name, size_t limit = 255);
	// The address as stored: blanks trimmed; empty when it is unusable.
	static std::string CleanAddress(const std::string& address);
	static std::string CleanGroup(const std::string& group);

private:
	status_t MakeFile(int dirFd, const Person& person, int* fd, bool* named);

	std::string fPath;
	std::string fTempName;
	// For each name made unique, the number to try next: cards sharing a name need no search
	// from " 2" each.
	std::unordered_map<std::string, int> fNextNumber;
};
