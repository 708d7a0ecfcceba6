/*
 * Runs the people command as a separate process against a throwaway home folder and checks exit
 * status, output and what ends up on the person files. Tests set the scene with "add" or a vCard
 * file, run the command through RunPeople, then read the result back with Attr and Folder. Those
 * two look at the extended attributes directly, so what was stored is checked without relying on
 * the command's own "list". A TempHome has to exist before the first run, and every test makes its
 * own, so no test sees another's people.
 */
#include "SpawnedProcess.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <map>

namespace {

// The starting status of -1 is none of the exit codes expected here, which are 0, 1 and 2.
struct Result {
	int status = -1;
	std::string out;
	std::string err;
};

// The unnamed TempHome is not read; it only makes the caller have one before the command can be
// run. Another program path can be given, as the unwritable folder test does with a copy of the
// binary.
Result RunPeople(const TempHome&, std::vector<std::string> args,
	const std::string& program = PEOPLE_BINARY)
{
	// The program goes in front as the first argument: {"list"} becomes {PEOPLE_BINARY, "list"},
	// and an empty list still runs the program with no arguments.
	args.insert(args.begin(), program);
	Result result;
	result.status = SpawnedProcess::Run(args, {}, &result.out, 20000, &result.err);
	return result;
}

std::string Attr(const std::string& path, const char* name)
{
	char buffer[1024];
	ssize_t size = getxattr(path.c_str(), (std::string("user.") + name).c_str(), buffer, sizeof(buffer));
	// Built from the size and not as a C string, so a stored trailing NUL stays in the result and
	// can be compared with Z().
	return size < 0 ? "<none>" : std::string(buffer, size);
}

// name -> email and group, as stored (with their NULs)
std::map<std::string, std::pair<std::string, std::string>> Folder(const TempHome& temp)
{
	std::map<std::string, std::pair<std::string, std::string>> people;
	DIR* dir = opendir(temp.Path("people").c_str());
	// A folder that was never made gives an empty map, the same as a folder without people.
	if (dir == NULL)
		return people;
	while (struct dirent* entry = readdir(dir)) {
		std::string name = entry->d_name;
		if (name == "." || name == "..")
			continue;
		std::string path = temp.Path("people/" + name);
		// The map sorts by name, so the order in which readdir hands out the entries does not
		// matter to a comparison.
		people[name] = {Attr(path, "META:email"), Attr(path, "META:group")};
	}
	closedir(dir);
	return people;
}

// Binary mode keeps \r\n exactly as written. The stream is a temporary that closes at the end of
// its statement, so the text is on disk before the path is handed to the command.
std::string WriteFile(const TempHome& temp, const std::string& name, const std::string& text)
{
	std::string path = temp.root + "/" + name;
	std::ofstream(path, std::ios::binary) << text;
	return path;
}

// A string made from a literal stops before its NUL, so the stored terminator is added by hand:
// Z("Work") is five bytes long.
const std::string Z(const char* text)
{
	return std::string(text) + '\0';
}

} // namespace

TEST(PeopleCommand, AddMakesAPersonFileAndListShowsIt)
{
	TempHome temp;
	Result added = RunPeople(temp, {"add", "Ann Example", "ann@example.org", "Friends"});
	EXPECT_EQ(added.status, 0) << added.err;
	EXPECT_EQ(RunPeople(temp, {"add", "Bob", "bob@example.org"}).status, 0);
	std::string ann = temp.Path("people/Ann Example");
	EXPECT_EQ(Attr(ann, "META:email"), Z("ann@example.org"));
	EXPECT_EQ(Attr(ann, "META:group"), Z("Friends"));
	EXPECT_EQ(Attr(ann, "BEOS:TYPE"), Z("application/x-person"));
	// Without a group argument the attribute is left out, not stored empty.
	EXPECT_EQ(Attr(temp.Path("people/Bob"), "META:group"), "<none>");

	// A file made by hand without a NUL is listed too.
	std::string hand = temp.MakeFile("people/Carol");
	TempHome::SetAttr(hand, "META:email", "carol@example.org");
	Result listed = RunPeople(temp, {"list"});
	EXPECT_EQ(listed.status, 0);
	// Fields are separated by tabs, and the tab before the group stays when there is no group.
	EXPECT_EQ(listed.out, "Ann Example\tann@example.org\tFriends\nBob\tbob@example.org\t\n"
		"Carol\tcarol@example.org\t\n");
}

// Status 1 stands for a request that was understood but refused, status 2 for missing arguments.
TEST(PeopleCommand, AddNeverReplacesAndRefusesBadInput)
{
	TempHome temp;
	ASSERT_EQ(RunPeople(temp, {"add", "Ann", "ann@example.org"}).status, 0);
	Result again = RunPeople(temp, {"add", "Ann", "other@example.org"});
	EXPECT_EQ(again.status, 1);
	EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
	// The refused second "add" must leave the first address as it was.
	EXPECT_EQ(Attr(temp.Path("people/Ann"), "META:email"), Z("ann@example.org"));
	EXPECT_EQ(RunPeople(temp, {"add", "..", "x@example.org"}).status, 1);
	// An address with a line break is refused as a whole; it is not cut down to its first line.
	EXPECT_EQ(RunPeople(temp, {"add", "X", "x@example.org\r\nBcc: y@example.org"}).status, 1);
	EXPECT_EQ(RunPeople(temp, {"add", "X"}).status, 2);
	EXPECT_EQ(RunPeople(temp, {}).status, 2);
	EXPECT_EQ(Folder(temp).size(), 1u);
}

// Nobody was added to this home, and "list" treats that as an empty list, not as a failure.
TEST(PeopleCommand, ListWithoutAFolderIsEmpty)
{
	TempHome temp;
	Result listed = RunPeople(temp, {"list"});
	EXPECT_EQ(listed.status, 0);
	EXPECT_EQ(listed.out, "");
}

TEST(PeopleCommand, ImportMakesOnePersonPerCardWithAnAddress)
{
	TempHome temp;
	ASSERT_EQ(RunPeople(temp, {"add", "Ann Example", "ann@example.org"}).status, 0);
	// Six cards, five of them with an address. Zoë's address is folded: dropping the line break
	// and the one space after it joins "zoe@exa" and "mple.org".
	std::string vcf = WriteFile(temp, "book.vcf",
		"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Example\r\nEMAIL:ann.work@example.org\r\nEND:VCARD\r\n"
		"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Example\r\nEMAIL:ann.home@example.org\r\n"
		"CATEGORIES:Family,Friends\r\nEND:VCARD\r\n"
		"BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Zoë Åström\r\nitem1.EMAIL:zoe@exa\r\n mple.org\r\n"
		"CATEGORIES:Work\r\nEND:VCARD\r\n"
		"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:No Address\r\nTEL:123\r\nEND:VCARD\r\n"
		"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:AC/DC\r\nEMAIL:band@example.org\r\nEND:VCARD\r\n"
		"BEGIN:VCARD\r\nVERSION:3.0\r\nEMAIL:anon@example.org\r\nEND:VCARD\r\n");
	Result imported = RunPeople(temp, {"import", vcf});
	EXPECT_EQ(imported.status, 0) << imported.err;
	// A card without an address is skipped and reported, but the import still succeeds.
	EXPECT_NE(imported.err.find("1 card without an e-mail address"), std::string::npos) << imported.err;

	// "Ann Example" is taken, so the two cards of that name become 2 and 3. Of several categories
	// the first is the group, a slash cannot be in a file name and turns into "-", and a card
	// without a name is filed under its address.
	std::map<std::string, std::pair<std::string, std::string>> expected{
		{"Ann Example", {Z("ann@example.org"), "<none>"}},
		{"Ann Example 2", {Z("ann.work@example.org"), "<none>"}},
		{"Ann Example 3", {Z("ann.home@example.org"), Z("Family")}},
		{"Zoë Åström", {Z("zoe@example.org"), Z("Work")}},
		{"AC-DC", {Z("band@example.org"), "<none>"}},
		{"anon@example.org", {Z("anon@example.org"), "<none>"}},
	};
	EXPECT_EQ(Folder(temp), expected);
	EXPECT_EQ(Attr(temp.Path("people/Zoë Åström"), "BEOS:TYPE"), Z("application/x-person"));
}

TEST(PeopleCommand, BadInputChangesNothing)
{
	TempHome temp;
	ASSERT_EQ(RunPeople(temp, {"add", "Ann", "ann@example.org"}).status, 0);
	std::string good = "BEGIN:VCARD\nFN:New\nEMAIL:new@example.org\nEND:VCARD\n";
	// Three cases put a valid card before the bad one, so they fail if cards are stored before the
	// whole import is known to work. The "\\n" in the address is a vCard escape that only becomes
	// a line break once decoded. The 70000 byte address is valid text but larger than the 64 KiB
	// Linux allows for one attribute, so it fails while being stored.
	struct Case {
		const char* title;
		std::string path;
		const char* message;
	} cases[] = {
		{"missing file", temp.root + "/absent.vcf", "cannot read"},
		{"a folder", temp.home, "cannot read"},
		{"no cards", WriteFile(temp, "empty.vcf", "\n"), "no vCard"},
		{"not a vCard", WriteFile(temp, "text.vcf", "just some text\n"), "line 1"},
		{"unterminated card", WriteFile(temp, "open.vcf", good + "BEGIN:VCARD\nFN:Half\n"), "END:VCARD"},
		{"address with a line break", WriteFile(temp, "inject.vcf",
			good + "BEGIN:VCARD\nFN:Evil\nEMAIL:a@b.example\\nBcc: c@d.example\nEND:VCARD\n"), "control"},
		{"second file fails", WriteFile(temp, "huge.vcf",
			good + "BEGIN:VCARD\nFN:Huge\nEMAIL:" + std::string(70000, 'h') + "@example.org\nEND:VCARD\n"),
			"nothing imported"},
	};
	for (const Case& c : cases) {
		Result result = RunPeople(temp, {"import", c.path});
		EXPECT_EQ(result.status, 1) << c.title;
		EXPECT_NE(result.err.find(c.message), std::string::npos) << c.title << ": " << result.err;
		// Ann is the only person allowed. The cases share one home, so a leftover file would also
		// fail the cases after it.
		EXPECT_EQ(Folder(temp).size(), 1u) << c.title;
	}
	EXPECT_EQ(Attr(temp.Path("people/Ann"), "META:email"), Z("ann@example.org"));
}

TEST(PeopleCommand, UnwritableFolderLeavesNoHalfMadeFiles)
{
	TempHome temp;
	ASSERT_EQ(RunPeople(temp, {"add", "Ann", "ann@example.org"}).status, 0);
	std::string vcf = WriteFile(temp, "book.vcf",
		"BEGIN:VCARD\nFN:One\nEMAIL:1@example.org\nEND:VCARD\nBEGIN:VCARD\nFN:Two\nEMAIL:2@example.org\nEND:VCARD\n");
	// Without write permission on the folder no file can be created in it. Root is not bound by
	// this, hence the run without privileges below.
	chmod(temp.Path("people").c_str(), 0555);
	// The unprivileged process needs a way into the temporary folder and read access to the vCard
	// file, or the import would fail for the wrong reason.
	chmod(temp.root.c_str(), 01777);
	chmod(vcf.c_str(), 0644);
	std::string people = temp.ReachableCopy(PEOPLE_BINARY);
	RunWithoutPrivileges([&] {
		Result result = RunPeople(temp, {"import", vcf}, people);
		EXPECT_EQ(result.status, 1);
		EXPECT_NE(result.err.find("nothing imported"), std::string::npos) << result.err;
	});
	EXPECT_EQ(Folder(temp).size(), 1u);
}

TEST(PeopleCommand, ImportOfCardsSharingANameNumbersThemAndKeepsWhatIsThere)
{
	TempHome temp;
	ASSERT_EQ(RunPeople(temp, {"add", "Ann", "ann@example.org"}).status, 0);
	ASSERT_EQ(RunPeople(temp, {"add", "Ann 3", "third@example.org"}).status, 0);
	const int cards = 300;
	std::string text;
	for (int i = 0; i < cards; i++)
		text += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEMAIL:ann" + std::to_string(i) + "@example.org\r\nEND:VCARD\r\n"
			"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob\r\nEMAIL:bob" + std::to_string(i) + "@example.org\r\nEND:VCARD\r\n";
	Result imported = RunPeople(temp, {"import", WriteFile(temp, "book.vcf", text)});
	ASSERT_EQ(imported.status, 0) << imported.err;

	std::map<std::string, std::pair<std::string, std::string>> expected{
		{"Ann", {Z("ann@example.org"), "<none>"}},
		{"Ann 3", {Z("third@example.org"), "<none>"}},
	};
	// Cards take the free numbers in their order; the taken " 3" is passed over.
	for (int i = 0, n = 2; i < cards; i++, n++) {
		// Card 0 becomes "Ann 2", card 1 skips to "Ann 4", and card 299 ends as "Ann 302".
		if (n == 3)
			n++;
		expected["Ann " + std::to_string(n)] = {Z(("ann" + std::to_string(i) + "@example.org").c_str()), "<none>"};
		// No Bob was there before, so card 0 gets the plain name, card 1 "Bob 2" and card 299 "Bob
		// 300".
		std::string bob = i == 0 ? "Bob" : "Bob " + std::to_string(i + 1);
		expected[bob] = {Z(("bob" + std::to_string(i) + "@example.org").c_str()), "<none>"};
	}
	EXPECT_EQ(Folder(temp), expected);
}
