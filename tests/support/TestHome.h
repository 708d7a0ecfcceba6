#pragma once

// A fresh home folder for one test: HOME and the XDG folders point into it while it lives,
// and no session bus is known.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>

class TestHome {
public:
	TestHome()
	{
		char pattern[] = "/tmp/tessolt-home-XXXXXX";
		fPath = mkdtemp(pattern);
		setenv("HOME", fPath.c_str(), 1);
		setenv("XDG_CONFIG_HOME", (fPath + "/.config").c_str(), 1);
		setenv("XDG_DATA_HOME", (fPath + "/.local/share").c_str(), 1);
		setenv("XDG_CACHE_HOME", (fPath + "/.cache").c_str(), 1);
		std::filesystem::create_directories(fPath + "/.run");
		std::filesystem::permissions(fPath + "/.run", std::filesystem::perms::owner_all);
		setenv("XDG_RUNTIME_DIR", (fPath + "/.run").c_str(), 1);
		// No session bus either: nothing may reach the desktop's keyring or notifications.
		unsetenv("DBUS_SESSION_BUS_ADDRESS");
	}
	~TestHome()
	{
		std::error_code ignored;
		std::filesystem::remove_all(fPath, ignored);
	}

	const std::string& Path() const { return fPath; }
	std::string operator/(const std::string& relative) const { return fPath + "/" + relative; }

	// Writes a file (making its folders) and returns its path.
	std::string MakeFile(const std::string& relative, const std::string& content = "")
	{
		std::string path = fPath + "/" + relative;
		std::filesystem::create_directories(std::filesystem::path(path).parent_path());
		std::ofstream(path, std::ios::binary) << content;
		return path;
	}

	static bool SetAttribute(const std::string& path, const std::string& name, const std::string& value)
	{
		return setxattr(path.c_str(), ("user." + name).c_str(), value.data(), value.size(), 0) == 0;
	}

private:
	std::string fPath;
};
