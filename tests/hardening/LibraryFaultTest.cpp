// The mail libraries, opened at their first use, missing or broken in a program that does not
// link them: a Send says which library and why and queues nothing, and without libmagic a file
// no shared MIME database knows goes as application/octet-stream.

#include "../mail/MailTestEnv.h"
#include "../support/SpawnedProcess.h"

#include <filesystem>

namespace {

bool Has(const std::string& text, const std::string& part)
{
	return text.find(part) != std::string::npos;
}

// A folder for LD_LIBRARY_PATH that holds, under soname, a file that is no library or a real
// library without the functions asked for.
std::string FolderWith(const MailTestEnv& env, const std::string& soname, bool library)
{
	std::string folder = env.root + "/libraries";
	std::filesystem::create_directories(folder);
	std::string path = folder + "/" + soname;
	if (library) {
		std::filesystem::copy_file(TESSOLT_STAND_IN_LIBRARY, path,
			std::filesystem::copy_options::overwrite_existing);
	} else {
		env.MakeFile("../libraries/" + soname, std::string(4096, 'x'));
	}
	return folder;
}

TEST(LibraryFaults, ASendWithoutGMimeSaysWhichLibraryAndQueuesNothing)
{
	struct Case {
		const char* soname;
		bool library;
		const char* said;
	} cases[] = {
		{TESSOLT_GMIME_SONAME, false, "could not be loaded"},
		{TESSOLT_GLIB_SONAME, false, "could not be loaded"},
		{TESSOLT_GOBJECT_SONAME, true, "has no function g_"},
		{TESSOLT_GMIME_SONAME, true, "has no function g_mime_"},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(std::string(test.soname) + (test.library ? " without its functions" : " no library"));
		MailTestEnv env;
		env.UseSmtpServer(env.StartServer());
		std::string folder = FolderWith(env, test.soname, test.library);
		std::string file = env.MakeFile("notes.txt", "Notes\n");
		SpawnedProcess queue({TESSOLT_QUEUE_MAIL, file, "missing"}, {"LD_LIBRARY_PATH=" + folder}, true);
		EXPECT_EQ(queue.Wait(20000), 1) << queue.Output();
		EXPECT_TRUE(Has(queue.Output(), "GMime is needed to make the mail.")) << queue.Output();
		EXPECT_TRUE(Has(queue.Output(), "The library " + std::string(test.soname) + " " + test.said))
			<< queue.Output();
		EXPECT_TRUE(env.OutboxFiles().empty()) << ::testing::PrintToString(env.OutboxFiles());
	}
}

TEST(LibraryFaults, WithoutLibmagicAFileOfNoKnownTypeGoesAsOctetStream)
{
	struct Case {
		bool broken;
		const char* type;
	} cases[] = {
		{false, "text/plain"},
		{true, "application/octet-stream"},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.broken ? "libmagic broken" : "libmagic there");
		MailTestEnv env;
		env.UseSmtpServer(env.StartServer());
		// No shared MIME database: the type is libmagic's to find.
		std::vector<std::string> environment = {"XDG_DATA_DIRS=" + env.root + "/nothing"};
		if (test.broken)
			environment.push_back("LD_LIBRARY_PATH=" + FolderWith(env, TESSOLT_MAGIC_SONAME, false));
		std::string file = env.MakeFile("notes", "Plain notes, nothing else.\n");
		SpawnedProcess queue({TESSOLT_QUEUE_MAIL, file, "typed"}, environment, true);
		EXPECT_EQ(queue.Wait(20000), 0) << queue.Output();
		EXPECT_EQ(Has(queue.Output(), "The library " + std::string(TESSOLT_MAGIC_SONAME)
			+ " could not be loaded"), test.broken) << queue.Output();
		std::vector<std::string> mails = env.OutboxMails();
		ASSERT_EQ(mails.size(), 1u) << queue.Output();
		ParsedMail mail = env.Parse(mails[0]);
		ASSERT_EQ(mail.parts.size(), 1u);
		EXPECT_EQ(mail.parts[0].type, test.type);
		EXPECT_EQ(mail.parts[0].payload, "Plain notes, nothing else.\n");
	}
}

} // namespace
