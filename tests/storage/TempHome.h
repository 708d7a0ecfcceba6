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
		nftw(root.c_str(), [](const char* path, const struct stat*, int, struct FTW*) {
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
