#include <image.h>
#include <KitExtensions.h>

#include <Errors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ReadAll(const std::string& path)
{
	std::ifstream file(path);
	std::stringstream text;
	text << file.rdbuf();
	return text.str();
}

} // namespace

// A program can be given a umask of its own; the process keeps its own for its other threads.
TEST(Image, AProgramsOwnUmaskLeavesThisProcesssAlone)
{
	char pattern[] = "/tmp/tessolt-image-XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	const std::string folder = pattern;
	const mode_t mask = umask(022);

	struct Case {
		const char* name;
		bool input;     // the script comes on standard input rather than as an argument
		bool ownMask;   // set_image_umask(077) before the start
		const char* script;
		status_t status;
		const char* umask; // what the program saw ("" when it ended first)
		mode_t mode;       // of the file it made
	} cases[] = {
		{"inherited", false, false, "umask > \"$0\"", 0, "0022\n", 0644},
		{"own", false, true, "umask > \"$0\"", 0, "0077\n", 0600},
		{"own, with input", true, true, "umask > \"$1\"", 0, "0077\n", 0600},
		{"own, exit status", false, true, "umask > \"$0\"; exit 3", 3, "0077\n", 0600},
		{"own, killed", false, true, "kill -KILL $$", 128 + SIGKILL, "", 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		std::string out = folder + "/" + std::to_string(&c - cases);
		thread_id image;
		if (c.input) {
			const char* argv[] = {"sh", "-s", out.c_str(), NULL};
			std::string script = std::string(c.script) + "\n";
			image = load_image_with_input(3, argv, NULL, script.data(), script.size());
		} else {
			const char* argv[] = {"sh", "-c", c.script, out.c_str(), NULL};
			image = load_image(4, argv, NULL);
		}
		ASSERT_GE(image, 0);
		if (c.ownMask) {
			ASSERT_EQ(set_image_umask(image, 077), B_OK);
		}
		ASSERT_EQ(resume_thread(image), B_OK);
		status_t status = B_ERROR;
		ASSERT_EQ(wait_for_thread(image, &status), B_OK);
		EXPECT_EQ(status, c.status);
		EXPECT_EQ(ReadAll(out), c.umask);
		struct stat st;
		if (c.mode != 0 && stat(out.c_str(), &st) == 0) {
			EXPECT_EQ(st.st_mode & 07777, c.mode);
		}
		// Once it runs, its mask can no longer be changed.
		EXPECT_EQ(set_image_umask(image, 077), B_BAD_THREAD_ID);
		unlink(out.c_str());
	}
	EXPECT_EQ(umask(mask), 022u);
	rmdir(folder.c_str());
}
