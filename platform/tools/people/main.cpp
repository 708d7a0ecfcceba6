// people: makes and lists the person files of the People folder.

#include "PeopleFolder.h"
#include "VCardReader.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

// A file of exactly this size still passes. The message in read_file spells the limit out and has
// to change with it.
static const size_t kMaxFileSize = 16 * 1024 * 1024;

// The value 2 tells a wrong command line from a failure, which ends with 1.
static int usage()
{
	fprintf(stderr,
		"usage: people add NAME ADDRESS [GROUP]\n"
		"       people list\n"
		"       people import FILE.vcf\n");
	return 2;
}

// Control characters are shown as "?" so that a file name cannot drive the terminal.
static std::string printable(const std::string& text)
{
	std::string out;
	// Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
	// would turn into "?". Tabs and line breaks are replaced too, which keeps the records of
	// print_person at three fields on one line.
	for (char c : text)
		out += (unsigned char)c < 0x20 || c == 0x7f ? '?' : c;
	return out;
}

static void print_person(const Person& person)
{
	printf("%s\t%s\t%s\n", printable(person.name).c_str(), printable(person.email).c_str(),
		printable(person.group).c_str());
}

static bool open_folder(PeopleFolder* folder, bool create)
{
	status_t status = folder->SetTo(create);
	if (status == B_OK)
		return true;
	fprintf(stderr, "people: cannot use the People folder %s: %s\n",
		folder->Path().empty() ? "(no home folder)" : folder->Path().c_str(), strerror_status(status));
	return false;
}

static int add(int argc, char** argv)
{
	if (argc < 4 || argc > 5)
		return usage();
	Person person{argv[2], argv[3], argc == 5 ? argv[4] : ""};
	// Both checks come before the folder is opened, so an unusable argument does not create it.
	if (PeopleFolder::SafeFileName(person.name).empty()) {
		fprintf(stderr, "people: \"%s\" cannot be a file name\n", printable(person.name).c_str());
		return 1;
	}
	if (PeopleFolder::CleanAddress(person.email).empty()) {
		fprintf(stderr, "people: \"%s\" is not a usable address\n", printable(person.email).c_str());
		return 1;
	}
	PeopleFolder folder;
	if (!open_folder(&folder, true))
		return 1;
	std::string made;
	status_t status = folder.Add(person, false, &made);
	if (status == B_FILE_EXISTS) {
		fprintf(stderr, "people: %s/%s already exists\n", folder.Path().c_str(),
			printable(PeopleFolder::SafeFileName(person.name)).c_str());
		return 1;
	}
	if (status != B_OK) {
		fprintf(stderr, "people: cannot make %s: %s\n", printable(person.name).c_str(), strerror_status(status));
		return 1;
	}
	// The record printed shows what was stored, not what was typed.
	person.name = made;
	person.email = PeopleFolder::CleanAddress(person.email);
	person.group = PeopleFolder::CleanGroup(person.group);
	print_person(person);
	return 0;
}

static int list(int argc, char**)
{
	if (argc != 2)
		return usage();
	PeopleFolder folder;
	// Asked once directly, because a missing folder is an empty list and no error. open_folder
	// then repeats the call to report other failures.
	status_t status = folder.SetTo(false);
	if (status == B_ENTRY_NOT_FOUND)
		return 0;
	if (!open_folder(&folder, false))
		return 1;
	std::vector<Person> people;
	// What List delivered is printed even when its status then turns out to be a failure.
	status = folder.List(&people);
	for (const Person& person : people)
		print_person(person);
	if (status != B_OK) {
		fprintf(stderr, "people: cannot read %s: %s\n", folder.Path().c_str(), strerror_status(status));
		return 1;
	}
	return 0;
}

static bool read_file(const char* path, std::string* text, std::string* error)
{
	struct stat st;
	std::ifstream in(path, std::ios::binary);
	if (!in || stat(path, &st) != 0) {
		*error = strerror(errno);
		return false;
	}
	// st_size bounds what is read only for a plain file; a pipe or device could go on without end.
	if (!S_ISREG(st.st_mode)) {
		*error = "not a plain file";
		return false;
	}
	if ((size_t)st.st_size > kMaxFileSize) {
		*error = "larger than 16 MiB";
		return false;
	}
	std::ostringstream buffer;
	buffer << in.rdbuf();
	if (in.bad()) {
		*error = "read error";
		return false;
	}
	*text = buffer.str();
	return true;
}

static int import(int argc, char** argv)
{
	if (argc != 3)
		return usage();
	const char* path = argv[2];
	std::string text, error;
	std::vector<VCard> cards;
	if (!read_file(path, &text, &error)) {
		fprintf(stderr, "people: cannot read %s: %s\n", path, error.c_str());
		return 1;
	}
	VCardReader reader;
	if (!reader.Read(text, &cards, &error)) {
		fprintf(stderr, "people: %s: %s; nothing imported\n", path, error.c_str());
		return 1;
	}
	std::vector<Person> people;
	int skipped = 0;
	// This loop makes no files, so a bad card at the end of the list leaves the folder as it was.
	for (const VCard& card : cards) {
		if (card.email.empty()) {
			skipped++;
			continue;
		}
		Person person{card.name, card.email, card.group};
		if (PeopleFolder::CleanAddress(card.email).empty()) {
			fprintf(stderr, "people: %s: line %d: the address holds a control character; nothing imported\n",
				path, card.line);
			return 1;
		}
		// A card without a usable name is filed under its address.
		if (PeopleFolder::SafeFileName(person.name).empty())
			person.name = card.email;
		if (PeopleFolder::SafeFileName(person.name).empty()) {
			fprintf(stderr, "people: %s: line %d: no usable name; nothing imported\n", path, card.line);
			return 1;
		}
		people.push_back(person);
	}
	PeopleFolder folder;
	// Without people to add, the folder is neither opened nor created, and the loop below has
	// nothing to do.
	if (!people.empty() && !open_folder(&folder, true))
		return 1;
	std::vector<Person> made;
	for (Person person : people) {
		std::string name;
		// Two cards named "Ann" give "Ann" and "Ann 2" where neither name is in use.
		status_t status = folder.Add(person, true, &name);
		if (status != B_OK) {
			fprintf(stderr, "people: cannot make a file for %s: %s; nothing imported\n",
				printable(person.name).c_str(), strerror_status(status));
			// The names come from Add, not from the cards: for a card "Ann" made as "Ann 2",
			// removing "Ann" would delete a file that was there before.
			for (const Person& undo : made)
				folder.Remove(undo.name);
			return 1;
		}
		person.name = name;
		person.email = PeopleFolder::CleanAddress(person.email);
		person.group = PeopleFolder::CleanGroup(person.group);
		made.push_back(person);
	}
	// Printing waits until all files are made, so nobody whose file was removed again is listed.
	for (const Person& person : made)
		print_person(person);
	if (skipped > 0)
		fprintf(stderr, "people: %d card%s without an e-mail address left out\n", skipped, skipped == 1 ? "" : "s");
	return 0;
}

int main(int argc, char** argv)
{
	if (argc < 2)
		return usage();
	if (strcmp(argv[1], "add") == 0)
		return add(argc, argv);
	if (strcmp(argv[1], "list") == 0)
		return list(argc, argv);
	if (strcmp(argv[1], "import") == 0)
		return import(argc, argv);
	return usage();
}
