#pragma once

// The built program on a private X server with a fresh home: paths into the build and source
// trees, where a test saves what it shows, and the command line of the X11 helper.

#include <TestHome.h>
#include <XvfbServer.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

class ProgramScreen {
public:
	static std::string Binary(const std::string& name)
	{
		return std::string(TESSOLT_BINARY_DIR) + "/" + name;
	}

	static std::string Source(const std::string& relative)
	{
		return std::string(TESSOLT_SOURCE_DIR) + "/" + relative;
	}

	// $TESSOLT_TEST_OUT (else /tmp), or the folder sub in it; made when missing.
	static std::string OutputFolder(const std::string& sub = "")
	{
		const char* out = getenv("TESSOLT_TEST_OUT");
		std::string folder = out != NULL ? out : "/tmp";
		if (!sub.empty())
			folder += "/" + sub;
		std::filesystem::create_directories(folder);
		return folder;
	}

	// tests/support/x11_helper.py with these arguments.
	static std::vector<std::string> HelperCommand(const std::vector<std::string>& arguments)
	{
		std::vector<std::string> argv = {"/usr/bin/python3", Source("tests/support/x11_helper.py")};
		argv.insert(argv.end(), arguments.begin(), arguments.end());
		return argv;
	}

	// For a program started on this server; TESSOLT_DISPLAY is unset, so it picks X11 itself.
	std::vector<std::string> Environment() const
	{
		std::vector<std::string> env = x.Environment();
		env.push_back("TESSOLT_DISPLAY");
		return env;
	}

	XvfbServer x;
	TestHome home;
};
