#pragma once

// A private home folder for one test, with the XDG variables pointing into it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

class TempHome {
public:
	TempHome()
	{
		const char* tmp = getenv("TMPDIR");
		std::string pattern = std::string(tmp != NULL && tmp[0] == '/' ? tmp : "/tmp") + "/tessolt-test-XXXXXX";
		char* made = mkdtemp(pattern.data());
		EXPECT_NE(made, nullptr);
		root = made;
		chmod(root.c_str(), 0755);
		home = root + "/home";
		mkdir(home.c_str(), 0755);
		setenv("HOME", home.c_str(), 1);
		setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
		setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
		setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
		mkdir((root + "/run").c_str(), 0700);
		setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
	}

	~TempHome()
	{
		nftw(root.c_str(), [](const char* path, const struct stat*, int type, struct FTW*) {
			// Never through a link: that would change what it points to.
			if (type != FTW_SL && type != FTW_SLN)
				chmod(path, 0700);
			return remove(path);
		}, 16, FTW_DEPTH | FTW_PHYS);
	}

	std::string Path(const std::string& relative) const { return home + "/" + relative; }

	std::string MakeFile(const std::string& relative, const std::string& content = "") const
	{
		std::string path = Path(relative);
		int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		EXPECT_GE(fd, 0) << path;
		if (!content.empty()) {
			EXPECT_EQ(write(fd, content.data(), content.size()), (ssize_t)content.size());
		}
		close(fd);
		return path;
	}

	std::string MakeFolder(const std::string& relative) const
	{
		std::string path = Path(relative);
		EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
		return path;
	}

	static void SetAttr(const std::string& path, const std::string& name, const std::string& value)
	{
		ASSERT_EQ(setxattr(path.c_str(), ("user." + name).c_str(), value.data(), value.size(), 0), 0)
			<< path << " " << name;
	}

	// A copy of the program at path in the test's own folder, which an unprivileged user can
	// reach even when the build tree lies in a private home.
	std::string ReachableCopy(const std::string& program) const
	{
		std::string copy = root + "/" + program.substr(program.rfind('/') + 1);
		int in = open(program.c_str(), O_RDONLY | O_CLOEXEC);
		int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
		EXPECT_GE(in, 0) << program;
		EXPECT_GE(out, 0) << copy;
		char buffer[65536];
		ssize_t got;
		while (in >= 0 && out >= 0 && (got = read(in, buffer, sizeof(buffer))) > 0)
			EXPECT_EQ(write(out, buffer, got), got);
		close(in);
		close(out);
		return copy;
	}

	std::string root;
	std::string home;
};

// Runs body where permissions hold: in a child as "nobody" when we are root.
inline void RunWithoutPrivileges(const std::function<void()>& body)
{
	if (geteuid() != 0) {
		body();
		return;
	}
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		if (setgid(65534) != 0 || setuid(65534) != 0)
			_exit(3);
		body();
		_exit(::testing::Test::HasFailure() ? 1 : 0);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
}
