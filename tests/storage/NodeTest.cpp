/*
 * Checks nodes and files opened by path or by ref: how attributes map to user xattrs, which
 * entries open, how links and pipes are treated, and whether several nodes on one entry stay
 * independent. TempHome::SetAttr and getxattr go round the node classes, so what those classes
 * read and write is compared with what the file system holds. On a link, BNode stays with the link
 * while BFile goes on to the target.
 */
#include "TempHome.h"

#include <Entry.h>
#include <File.h>
#include <Node.h>
#include <NodeInfo.h>
#include <TypeConstants.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <set>
#include <thread>
#include <unistd.h>

TEST(Node, AttributeSizesCountWhatIsStored)
{
	TempHome temp;
	std::string path = temp.MakeFile("person");
	// The explicit length keeps the closing NUL: 11 characters and the NUL make 12, while META:raw
	// below stores just the 11. Sizes are the stored bytes, with no NUL added or taken off.
	TempHome::SetAttr(path, "META:email", std::string("a@b.example\0", 12));
	TempHome::SetAttr(path, "META:raw", "a@b.example");
	TempHome::SetAttr(path, "META:empty", "");
	TempHome::SetAttr(path, "BEOS:TYPE", std::string("application/x-person\0", 21));

	BNode node(path.c_str());
	ASSERT_EQ(node.InitCheck(), B_OK);
	struct Case {
		const char* name;
		status_t status;
		off_t size;
		// SetAttr stores a bare value with no type code, so the type reported has to be worked out
		// by the node.
		uint32 type;
	} cases[] = {
		{"META:email", B_OK, 12, B_STRING_TYPE},
		{"META:raw", B_OK, 11, B_STRING_TYPE},
		{"META:empty", B_OK, 0, B_STRING_TYPE},
		{"BEOS:TYPE", B_OK, 21, B_MIME_STRING_TYPE},
		{"META:group", B_ENTRY_NOT_FOUND, 0, 0},
	};
	for (const Case& c : cases) {
		attr_info info = {};
		EXPECT_EQ(node.GetAttrInfo(c.name, &info), c.status) << c.name;
		if (c.status == B_OK) {
			EXPECT_EQ(info.size, c.size) << c.name;
			EXPECT_EQ(info.type, c.type) << c.name;
		}
	}
	attr_info info;
	EXPECT_EQ(node.GetAttrInfo("", &info), B_BAD_VALUE);
	EXPECT_EQ(node.GetAttrInfo(std::string(300, 'x').c_str(), &info), B_NAME_TOO_LONG);
}

TEST(Node, ReadAttrCopiesWhatFits)
{
	TempHome temp;
	std::string path = temp.MakeFile("person");
	TempHome::SetAttr(path, "META:email", std::string("someone@example.org\0", 20));
	BFile file(path.c_str(), B_READ_ONLY);
	ASSERT_EQ(file.InitCheck(), B_OK);

	char buffer[64];
	// The filler shows where the copy stops. Reading 7 bytes gives "someone" and leaves the eighth
	// as '#', so a cut-off value gets no NUL and the caller must go by the returned count.
	memset(buffer, '#', sizeof(buffer));
	EXPECT_EQ(file.ReadAttr("META:email", B_STRING_TYPE, 0, buffer, sizeof(buffer)), 20);
	EXPECT_STREQ(buffer, "someone@example.org");

	memset(buffer, '#', sizeof(buffer));
	EXPECT_EQ(file.ReadAttr("META:email", B_STRING_TYPE, 0, buffer, 7), 7);
	EXPECT_EQ(std::string(buffer, 8), "someone#");

	memset(buffer, '#', sizeof(buffer));
	EXPECT_EQ(file.ReadAttr("META:email", B_STRING_TYPE, 8, buffer, 7), 7);
	EXPECT_EQ(std::string(buffer, 8), "example#");
	// An offset past the end is an empty read and not an error; a negative one is refused.
	EXPECT_EQ(file.ReadAttr("META:email", B_STRING_TYPE, 100, buffer, 7), 0);
	EXPECT_EQ(file.ReadAttr("META:email", B_STRING_TYPE, 0, buffer, 0), 0);
	EXPECT_EQ(file.ReadAttr("META:none", B_STRING_TYPE, 0, buffer, 7), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(file.ReadAttr("META:email", B_STRING_TYPE, -1, buffer, 7), B_BAD_VALUE);
}

TEST(Node, WrittenAttributesAreUserXattrs)
{
	TempHome temp;
	std::string path = temp.MakeFile("f");
	BNode node(path.c_str());
	std::string group = "Friends";
	ASSERT_EQ(node.WriteAttrString("META:group", &group), B_OK);
	char raw[32] = {};
	// The 8 bytes are the 7 letters of "Friends" and the NUL that WriteAttrString stores with
	// them.
	EXPECT_EQ(getxattr(path.c_str(), "user.META:group", raw, sizeof(raw)), 8);
	EXPECT_STREQ(raw, "Friends");

	EXPECT_EQ(node.WriteAttr("META:x", B_STRING_TYPE, 0, "abcdef", 6), 6);
	// A write at an offset keeps what comes before it: "abcd" and "XYZ" give 7 bytes. The value
	// then ends where the write ends, so the later single byte at offset 0 leaves "q" and not
	// "qbcdXYZ".
	EXPECT_EQ(node.WriteAttr("META:x", B_STRING_TYPE, 4, "XYZ", 3), 3);
	std::string text;
	ASSERT_EQ(node.ReadAttrString("META:x", &text), B_OK);
	EXPECT_EQ(text, "abcdXYZ");
	EXPECT_EQ(node.WriteAttr("META:x", B_STRING_TYPE, 0, "q", 1), 1);
	ASSERT_EQ(node.ReadAttrString("META:x", &text), B_OK);
	EXPECT_EQ(text, "q");

	std::set<std::string> names;
	char name[B_ATTR_NAME_LENGTH];
	// Each call moves on to the next name until one fails. The names are gathered in a set because
	// their order is not fixed, and they come without the "user." prefix.
	while (node.GetNextAttrName(name) == B_OK)
		names.insert(name);
	EXPECT_EQ(names, (std::set<std::string>{"META:group", "META:x"}));
	EXPECT_EQ(node.RemoveAttr("META:x"), B_OK);
	EXPECT_EQ(node.RemoveAttr("META:x"), B_ENTRY_NOT_FOUND);
}

TEST(Node, SetToNeedsAnEntryThatOpens)
{
	TempHome temp;
	std::string path = temp.MakeFile("locked", "secret");
	chmod(path.c_str(), 0);
	temp.MakeFolder("folder");
	entry_ref locked, folder, missing;
	ASSERT_EQ(get_ref_for_path(path.c_str(), &locked), B_OK);
	ASSERT_EQ(get_ref_for_path(temp.Path("folder").c_str(), &folder), B_OK);
	// The folder exists, so a ref for the missing file is made without complaint; the error
	// appears only when a node is opened on it.
	ASSERT_EQ(get_ref_for_path(temp.Path("missing").c_str(), &missing), B_OK);

	BNode node(&folder);
	EXPECT_EQ(node.InitCheck(), B_OK);
	EXPECT_TRUE(node.IsDirectory());
	EXPECT_EQ(BNode(&missing).InitCheck(), B_ENTRY_NOT_FOUND);
	// Root may open a file of mode 0, so these two checks mean something only for an ordinary
	// user.
	RunWithoutPrivileges([&] {
		EXPECT_EQ(BNode(&locked).InitCheck(), B_PERMISSION_DENIED);
		EXPECT_EQ(BFile(&locked, B_READ_ONLY).InitCheck(), B_PERMISSION_DENIED);
	});
}

TEST(Node, SymlinkIsANodeOfItsOwn)
{
	TempHome temp;
	std::string target = temp.MakeFile("target");
	TempHome::SetAttr(target, "META:email", "t@example.org");
	ASSERT_EQ(symlink("target", temp.Path("link").c_str()), 0);
	ASSERT_EQ(symlink("nowhere", temp.Path("dangling").c_str()), 0);
	entry_ref link, dangling;
	ASSERT_EQ(get_ref_for_path(temp.Path("link").c_str(), &link), B_OK);
	ASSERT_EQ(get_ref_for_path(temp.Path("dangling").c_str(), &dangling), B_OK);

	BNode node(&link);
	ASSERT_EQ(node.InitCheck(), B_OK);
	EXPECT_TRUE(node.IsSymLink());
	attr_info info;
	// The attribute was set on the target, so finding it here would mean that the link had been
	// followed.
	EXPECT_EQ(node.GetAttrInfo("META:email", &info), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(BNode(&dangling).InitCheck(), B_OK);

	// A file follows the link.
	BFile file(&link, B_READ_ONLY);
	ASSERT_EQ(file.InitCheck(), B_OK);
	EXPECT_TRUE(file.IsFile());
	EXPECT_EQ(file.GetAttrInfo("META:email", &info), B_OK);
	EXPECT_EQ(BFile(&dangling, B_READ_ONLY).InitCheck(), B_ENTRY_NOT_FOUND);
}

TEST(Node, FifoOpensWithoutWaitingForAWriter)
{
	TempHome temp;
	// Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
	// here, so a waiting open would hang the test instead of failing it.
	ASSERT_EQ(mkfifo(temp.Path("pipe").c_str(), 0644), 0);
	entry_ref ref;
	ASSERT_EQ(get_ref_for_path(temp.Path("pipe").c_str(), &ref), B_OK);
	EXPECT_EQ(BNode(&ref).InitCheck(), B_OK);
	EXPECT_EQ(BFile(&ref, B_READ_ONLY).InitCheck(), B_OK);
}

TEST(File, ReadsWritesAndCreates)
{
	TempHome temp;
	BFile file(temp.Path("new").c_str(), B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS);
	ASSERT_EQ(file.InitCheck(), B_OK);
	EXPECT_TRUE(file.IsWritable());
	EXPECT_EQ(file.Write("hello", 5), 5);
	off_t size = 0;
	EXPECT_EQ(file.GetSize(&size), B_OK);
	EXPECT_EQ(size, 5);
	char buffer[8] = {};
	// ReadAt takes its own offset, so it does not matter that the write left the position at 5.
	// The zeroed buffer supplies the terminator for the string comparison.
	EXPECT_EQ(file.ReadAt(1, buffer, 3), 3);
	EXPECT_STREQ(buffer, "ell");
	EXPECT_EQ(BFile(temp.Path("new").c_str(), B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS).InitCheck(),
		B_FILE_EXISTS);
	BFile reader(temp.Path("new").c_str(), B_READ_ONLY);
	EXPECT_TRUE(reader.IsReadable());
	EXPECT_FALSE(reader.IsWritable());
	EXPECT_LT(reader.Write("x", 1), 0);
}

TEST(NodeInfo, TypeIsTheBeosTypeAttribute)
{
	TempHome temp;
	std::string path = temp.MakeFile("person");
	BNode node(path.c_str());
	BNodeInfo info(&node);
	ASSERT_EQ(info.InitCheck(), B_OK);
	char type[B_MIME_TYPE_LENGTH];
	EXPECT_EQ(info.GetType(type), B_ENTRY_NOT_FOUND);
	ASSERT_EQ(info.SetType("application/x-person"), B_OK);
	ASSERT_EQ(info.GetType(type), B_OK);
	EXPECT_STREQ(type, "application/x-person");
	char raw[32] = {};
	EXPECT_EQ(getxattr(path.c_str(), "user.BEOS:TYPE", raw, sizeof(raw)), 21);

	// This value is stored without a NUL and behind the back of info. GetType must read it afresh
	// and end it itself: the buffer still holds the longer type, so without a terminator it would
	// read "text/plainn/x-person".
	TempHome::SetAttr(path, "BEOS:TYPE", "text/plain");
	ASSERT_EQ(info.GetType(type), B_OK);
	EXPECT_STREQ(type, "text/plain");

	BNode unset;
	EXPECT_EQ(BNodeInfo(&unset).InitCheck(), B_BAD_VALUE);
}

namespace {

// Counts the entries of /proc/self/fd. The descriptor that the listing itself uses is included
// each time, so it cancels out when two counts are compared.
size_t OpenDescriptors()
{
	size_t count = 0;
	for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
		count++;
	return count;
}

} // namespace

// The file manager's loop opens each file and the window opens it again at once: the second node
// stands on its own, whatever the first one shares with it.
TEST(Node, NodesOfOneEntryOpenedBackToBackStandOnTheirOwn)
{
	TempHome temp;
	std::string path = temp.MakeFile("file", "bytes");
	entry_ref ref;
	ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);

	// Each holds a lock of its own: the second waits for the first's.
	BNode first(&ref), second(&ref);
	ASSERT_EQ(first.InitCheck(), B_OK);
	ASSERT_EQ(second.InitCheck(), B_OK);
	ASSERT_EQ(first.Lock(), B_OK);
	std::atomic<bool> locked{false};
	std::thread waiter([&] {
		EXPECT_EQ(second.Lock(), B_OK);
		locked = true;
		second.Unlock();
	});
	// Gives the waiter time to reach Lock, where it should be held up. The unlock has to come
	// before the join, or both threads would wait for ever.
	usleep(50000);
	EXPECT_FALSE(locked);
	first.Unlock();
	waiter.join();
	EXPECT_TRUE(locked);

	// Each keeps the node as long as it lives, and the last to go closes it.
	size_t open = OpenDescriptors();
	{
		// The inner block makes both nodes go before the descriptors are counted again. The nodes
		// first and second stay open across both counts and do not disturb the comparison.
		BNode check(&ref);
		BNode* kept = new BNode(&ref);
		ASSERT_EQ(kept->InitCheck(), B_OK);
		// Letting go of one node must not close what the other still uses, so kept has to go on
		// answering and writing.
		check.Unset();
		struct stat st;
		EXPECT_EQ(kept->GetStat(&st), B_OK);
		EXPECT_EQ(kept->WriteAttr("note", B_STRING_TYPE, 0, "kept", 5), 5);
		delete kept;
		EXPECT_EQ(check.SetTo(&ref), B_OK);
		char note[8] = "";
		EXPECT_EQ(check.ReadAttr("note", B_STRING_TYPE, 0, note, sizeof(note)), 5);
		EXPECT_STREQ(note, "kept");
	}
	EXPECT_EQ(OpenDescriptors(), open);

	// A file removed between the two is gone for the second.
	BNode before(&ref);
	ASSERT_EQ(before.InitCheck(), B_OK);
	ASSERT_EQ(unlink(path.c_str()), 0);
	EXPECT_EQ(BNode(&ref).InitCheck(), B_ENTRY_NOT_FOUND);
}
