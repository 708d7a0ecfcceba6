#include "OtherUser.h"
#include "Skip.h"
#include "TestHome.h"
#include "WindowTestAccess.h"

#include <MenuItem.h>
#include <Message.h>
#include <TypeConstants.h>
#include <PopUpMenu.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <algorithm>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace {

// Attribute values are stored byte for byte; a missing value is not stored at all.
struct Person {
	std::string name;
	// No value means the attribute is not written, while an empty string is written with zero
	// bytes; the tests treat these as separate cases.
	std::optional<std::string> email;
	std::optional<std::string> group;
};

// A person whose values are stored as the platform writes strings, with their NUL.
Person P(const std::string& name, const char* email, const char* group = NULL)
{
	Person p{name, {}, {}};
	// The length includes the terminating NUL, so "g1" is stored as three bytes.
	if (email != NULL)
		p.email = std::string(email, strlen(email) + 1);
	if (group != NULL)
		p.group = std::string(group, strlen(group) + 1);
	return p;
}

// A failed ASSERT_TRUE leaves just this function, and the calling test goes on with the people
// made so far. An empty list still creates the folder, which is not the same as having none.
void MakePeople(TestHome& home, const std::vector<Person>& people)
{
	std::filesystem::create_directories(home / "people");
	for (const Person& p : people) {
		std::string path = home.MakeFile("people/" + p.name);
		if (p.email) {
			ASSERT_TRUE(TestHome::SetAttribute(path, "META:email", *p.email));
		}
		if (p.group) {
			ASSERT_TRUE(TestHome::SetAttribute(path, "META:group", *p.group));
		}
	}
}

// The menu as text: "name<email>" for a person, "[group: ...]" for a submenu, "--" for the separator.
std::string Describe(BMenu* menu)
{
	std::string text;
	for (int32 i = 0; i < menu->CountItems(); i++) {
		BMenuItem* item = menu->ItemAt(i);
		if (!text.empty())
			text += " ";
		if (item->IsSeparator()) {
			text += "--";
		} else if (item->Submenu() != NULL) {
			text += "[" + std::string(item->Label()) + ": " + Describe(item->Submenu()) + "]";
		} else {
			// A missing address shows as "?" in the text, so it fails the comparison instead of
			// building a string from a null pointer.
			const char* email = item->Message()->FindString("email");
			text += std::string(item->Label()) + "<" + (email ? email : "?") + ">";
		}
	}
	return text;
}

// The argument is not read: the window finds the home by itself, so a TestHome has to be alive.
// The window was not shown, hence it is locked and quit by hand, and Quit deletes it; the text is
// taken before that.
std::string MenuFor(TestHome&)
{
	CTessoltWindow* window = new CTessoltWindow();
	std::string text = Describe(TessoltWindowTestAccess::PeopleMenu(window));
	window->Lock();
	window->Quit();
	return text;
}

} // namespace

TEST(PeopleMenu, NoPeopleFolderLeavesTheMenuEmpty)
{
	TestHome home;
	EXPECT_EQ(MenuFor(home), "");
}

TEST(PeopleMenu, EntriesWithoutUsableAddressGiveOnlyTheSeparator)
{
	TestHome home;
	// No attribute, zero bytes and a lone NUL each count as no address. The separator stays,
	// because the folder itself could be read.
	MakePeople(home, {P("none", NULL), {"zero", std::string(), {}}, {"one", std::string(1, '\0'), {}}});
	EXPECT_EQ(MenuFor(home), "--");
}

TEST(PeopleMenu, SizesAndTerminators)
{
	// A value ends at its first NUL or, without one, at its stored size: the six bytes of "ab",
	// NUL, "cd", NUL give "ab", and three bytes "abc" give "abc". A group that is just a NUL
	// counts as none.
	struct Case {
		Person person;
		std::string menu;
	} cases[] = {
		{{"two", std::string("a\0", 2), {}}, "-- two<a>"},
		{{"bare", std::string("abc"), {}}, "-- bare<abc>"},
		{{"nul", std::string("ab\0cd", 6), {}}, "-- nul<ab>"},
		{{"g1", std::string("x@y"), std::string(1, '\0')}, "-- g1<x@y>"},
		{{"g2", std::string("x@y"), std::string("g\0", 2)}, "[g: g2<x@y>] --"},
		{{"gbare", std::string("x@y"), std::string("team")}, "[team: gbare<x@y>] --"},
	};
	for (const Case& c : cases) {
		TestHome home;
		MakePeople(home, {c.person});
		EXPECT_EQ(MenuFor(home), c.menu) << c.person.name;
	}
}

TEST(PeopleMenu, GroupsNewestFirstAboveTheSeparatorInScanOrder)
{
	TestHome home;
	// Made out of order: the folder hands its entries out in the byte order of their names.
	std::vector<std::pair<std::string, const char*>> groups = {
		{"p4", "g1"}, {"p2", NULL}, {"p5", NULL}, {"p1", "g1"}, {"p3", "g2"}};
	std::vector<Person> people;
	for (auto& [name, group] : groups) {
		std::string email = name + "@example.org";
		people.push_back(P(name, email.c_str(), group));
	}
	MakePeople(home, people);
	// In name order p1 opens g1, p3 opens g2 above it, and p4 joins g1 without moving it.
	EXPECT_EQ(MenuFor(home),
		"[g2: p3<p3@example.org>] [g1: p1<p1@example.org> p4<p4@example.org>] -- p2<p2@example.org> "
		"p5<p5@example.org>");
}

// A hashing file system hands names out in no order of theirs; the popup reads in the order
// of the names' bytes all the same.
TEST(PeopleMenu, PeopleAndGroupsComeInTheByteOrderOfTheNames)
{
	TestHome home;
	std::vector<int> numbers;
	// 37 and 100 share no factor, so each number from 0 to 99 comes up once: 0, 37, 74, 11 and so
	// on.
	for (int i = 0; i < 100; i++)
		numbers.push_back(i * 37 % 100); // a shuffle: neither made in order nor in reverse
	std::vector<Person> people;
	for (int i : numbers) {
		char name[32];
		// Three digits with leading zeros make the byte order of the names the same as the order
		// of the numbers.
		snprintf(name, sizeof(name), "Person %03d", i);
		std::string email = "p" + std::to_string(i) + "@example.org";
		std::string group = "G" + std::to_string(i % 3);
		people.push_back(P(name, email.c_str(), i % 2 == 0 ? group.c_str() : NULL));
	}
	MakePeople(home, people);
	std::string expected, g0, g1, g2;
	std::string* members[] = {&g0, &g1, &g2};
	std::vector<int> groupOrder; // newest first
	std::string ungrouped;
	for (int i = 0; i < 100; i++) {
		char item[64];
		snprintf(item, sizeof(item), " Person %03d<p%d@example.org>", i, i);
		if (i % 2 != 0) {
			ungrouped += item;
			continue;
		}
		// Among the even numbers 0 opens G0, 2 opens G2 and 4 opens G1, each put in front, so the
		// groups read G1, G2, G0.
		if (members[i % 3]->empty())
			groupOrder.insert(groupOrder.begin(), i % 3);
		*members[i % 3] += item;
	}
	for (int g : groupOrder)
		expected += "[G" + std::to_string(g) + ":" + *members[g] + "] ";
	expected += "--" + ungrouped;
	EXPECT_EQ(MenuFor(home), expected);
}

TEST(PeopleMenu, GroupNamedLikeAPersonListsThePersonWithoutGroup)
{
	TestHome home;
	MakePeople(home, {P("alice", "a@x.org"), P("bob", "b@x.org", "alice")});
	// Met after alice, bob finds the person alice and stays ungrouped.
	EXPECT_EQ(MenuFor(home), "-- alice<a@x.org> bob<b@x.org>");
}

TEST(PeopleMenu, UnreadablePeopleFolderKeepsOnlyTheSeparator)
{
	TestHome home;
	home.MakeFile("people", "a plain file");
	EXPECT_EQ(MenuFor(home), "--");

	// A folder its mode closes. Root reads it all the same: there another user owns the home
	// and the menu is made as that user.
	TestHome locked;
	MakePeople(locked, {P("alice", "a@x.org")});
	OtherUser user;
	if (geteuid() == 0) {
		if (!user.Made())
			TESSOLT_SKIP() << user.Reason();
		ASSERT_TRUE(user.Owns(locked.Path()));
	}
	chmod((locked / "people").c_str(), 0);
	if (geteuid() == 0)
		EXPECT_EQ(user.TextAs([&] { return MenuFor(locked); }), std::optional<std::string>("--"));
	else
		EXPECT_EQ(MenuFor(locked), "--");
	chmod((locked / "people").c_str(), 0700);
}

TEST(PeopleMenu, SubFolderIsAnEntryButNotEntered)
{
	TestHome home;
	MakePeople(home, {});
	std::filesystem::create_directories(home / "people/team");
	home.MakeFile("people/team/carol");
	ASSERT_TRUE(TestHome::SetAttribute(home / "people/team/carol", "META:email", std::string("c@x.org", 8)));
	// carol has an address but lies one level down, which the scan does not enter; team itself is
	// listed once it has an address of its own.
	EXPECT_EQ(MenuFor(home), "--");
	ASSERT_TRUE(TestHome::SetAttribute(home / "people/team", "META:email", std::string("t@x.org", 8)));
	EXPECT_EQ(MenuFor(home), "-- team<t@x.org>");
}

TEST(PeopleMenu, PersonItemCarriesOnlyTheAddress)
{
	TestHome home;
	MakePeople(home, {P("Ann Smith", "ann@example.org")});
	CTessoltWindow* window = new CTessoltWindow();
	BPopUpMenu* menu = TessoltWindowTestAccess::PeopleMenu(window);
	ASSERT_EQ(menu->CountItems(), 2);
	BMenuItem* item = menu->ItemAt(1);
	EXPECT_STREQ(item->Label(), "Ann Smith");
	EXPECT_EQ(item->Shortcut(), 0);
	EXPECT_EQ(item->Message()->what, uint32(MSG_PERSON));
	EXPECT_EQ(item->Message()->CountNames(B_ANY_TYPE), 1);
	EXPECT_STREQ(item->Message()->FindString("email"), "ann@example.org");
	EXPECT_EQ(item->Target(), nullptr);
	window->Lock();
	window->Quit();
}
