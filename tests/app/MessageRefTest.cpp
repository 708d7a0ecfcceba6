/*
 * Stores two file references in a message and checks that they come back equal, by index, both
 * from that message and from another rebuilt out of its flattened bytes. The files are really
 * created first and removed last, because the checks also ask whether a found reference leads to
 * an existing entry.
 */
#include <AppDefs.h>
#include <Entry.h>
#include <Message.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

TEST(MessageRef, RefsGoInComeOutAndSurviveFlattening)
{
	char folder[] = "/tmp/tessolt-refs-XXXXXX";
	ASSERT_NE(mkdtemp(folder), nullptr);
	std::string first = std::string(folder) + "/first file";
	std::string second = std::string(folder) + "/second";
	fclose(fopen(first.c_str(), "w"));
	fclose(fopen(second.c_str(), "w"));
	entry_ref a, b;
	ASSERT_EQ(get_ref_for_path(first.c_str(), &a), B_OK);
	ASSERT_EQ(get_ref_for_path(second.c_str(), &b), B_OK);

	BMessage message(B_SIMPLE_DATA);
	ASSERT_EQ(message.AddRef("refs", &a), B_OK);
	ASSERT_EQ(message.AddRef("refs", &b), B_OK);
	// The refused null must not count as a value, so index 2 is still free in the checks below.
	EXPECT_EQ(message.AddRef("refs", NULL), B_BAD_VALUE);
	EXPECT_TRUE(message.HasRef("refs", 1));
	EXPECT_FALSE(message.HasRef("refs", 2));

	std::string bytes;
	ASSERT_EQ(message.Flatten(&bytes), B_OK);
	BMessage back;
	ASSERT_EQ(back.Unflatten(bytes.data(), bytes.size()), B_OK);
	// Running the same checks on the original and on the rebuilt message shows that flattening
	// loses neither order, nor directory hint, nor error codes.
	for (const BMessage* m : {&message, &back}) {
		entry_ref found;
		ASSERT_EQ(m->FindRef("refs", &found), B_OK);
		EXPECT_TRUE(found == a);
		EXPECT_EQ(found.dir_hint, a.dir_hint);
		ASSERT_EQ(m->FindRef("refs", 1, &found), B_OK);
		EXPECT_TRUE(found == b);
		BEntry entry(&found);
		EXPECT_TRUE(entry.Exists());
		EXPECT_EQ(m->FindRef("refs", 2, &found), B_BAD_INDEX);
		EXPECT_EQ(m->FindRef("nothing", &found), B_NAME_NOT_FOUND);
		EXPECT_TRUE(found == b); // a failed find leaves the reference alone
	}
	BMessage strings;
	strings.AddString("refs", "not a ref");
	entry_ref found;
	EXPECT_EQ(strings.FindRef("refs", &found), B_BAD_TYPE);

	// A reference without a name stays one.
	entry_ref empty;
	BMessage unnamed;
	ASSERT_EQ(unnamed.AddRef("ref", &empty), B_OK);
	ASSERT_EQ(unnamed.FindRef("ref", &found), B_OK);
	EXPECT_EQ(found.name, nullptr);
	EXPECT_TRUE(found == empty);

	unlink(first.c_str());
	unlink(second.c_str());
	rmdir(folder);
}
