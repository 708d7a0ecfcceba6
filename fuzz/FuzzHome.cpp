/*
 * Makes a temporary folder the home of the process and puts mail settings in it. The first Get
 * runs the constructor, which creates the folder, registers its removal and points HOME and the
 * XDG variables into it, so Get has to come before any code that reads them.
 */
#include "FuzzHome.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

std::string sRemoveAtExit;

void RemoveHome()
{
	std::error_code ignored;
	if (!sRemoveAtExit.empty())
		std::filesystem::remove_all(sRemoveAtExit, ignored);
}

} // namespace

const FuzzHome& FuzzHome::Get()
{
	// Never deleted, so the reference stays valid while the process exits.
	static const FuzzHome* home = new FuzzHome;
	return *home;
}

FuzzHome::FuzzHome()
{
	std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/tessolt-fuzz-XXXXXX"
		: "/tmp/tessolt-fuzz-XXXXXX";
	if (mkdtemp(pattern.data()) == NULL)
		abort();
	fRoot = pattern;
	// An exit handler takes no arguments, so the path reaches RemoveHome through this variable.
	sRemoveAtExit = fRoot;
	atexit(RemoveHome);

	setenv("HOME", fRoot.c_str(), 1);
	setenv("XDG_CONFIG_HOME", Path(".config").c_str(), 1);
	setenv("XDG_DATA_HOME", Path(".local/share").c_str(), 1);
	setenv("XDG_CACHE_HOME", Path(".cache").c_str(), 1);
	std::filesystem::create_directories(Path(".run"));
	std::filesystem::permissions(Path(".run"), std::filesystem::perms::owner_all);
	setenv("XDG_RUNTIME_DIR", Path(".run").c_str(), 1);
	setenv("TESSOLT_DISPLAY", "headless", 1);
	std::filesystem::create_directories(Path("files"));

	// A transport that is set, so that Send composes; the mail daemon is never started.
	std::filesystem::create_directories(Path(".config/tessolt"));
	std::string settings = Path(".config/tessolt/mail.conf");
	std::ofstream(settings) << "name = Fuzz Sender\naddress = sender@example.org\n"
		"server = 127.0.0.1\nport = 9\nsecurity = none\n";
	std::filesystem::permissions(settings, std::filesystem::perms::owner_read
		| std::filesystem::perms::owner_write);
}

void FuzzHome::Clear(const std::string& relative) const
{
	std::error_code ignored;
	// A folder that does not exist yet is no error here; the next line makes it.
	std::filesystem::remove_all(Path(relative), ignored);
	std::filesystem::create_directories(Path(relative));
}
