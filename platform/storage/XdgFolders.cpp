/*
 * Builds ordered search lists from the colon-separated XDG variables and puts the user's own
 * folder in front, so that a search from the start meets it first.
 */
#include "XdgFolders.h"

#include <FindDirectory.h>
#include <Path.h>

#include <cstdlib>
#include <sstream>

namespace {

std::vector<std::string> with_own(directory_which which, std::vector<std::string> shared)
{
	BPath own;
	// If the own folder cannot be found, the shared ones are returned alone.
	if (find_directory(which, &own) == B_OK)
		shared.insert(shared.begin(), own.Path());
	return shared;
}

} // namespace

std::vector<std::string> XdgFolders::List(const char* variable, const char* fallback)
{
	const char* value = getenv(variable);
	// An empty variable counts as unset.
	std::stringstream list(value != NULL && value[0] != '\0' ? value : fallback);
	std::vector<std::string> folders;
	for (std::string folder; std::getline(list, folder, ':');) {
		// ":/a:b:/c" gives "/a" and "/c".
		if (!folder.empty() && folder[0] == '/')
			folders.push_back(folder);
	}
	return folders;
}

std::vector<std::string> XdgFolders::Data()
{
	return with_own(B_USER_DATA_DIRECTORY, List("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
}

std::vector<std::string> XdgFolders::Config()
{
	return with_own(B_USER_CONFIG_DIRECTORY, List("XDG_CONFIG_DIRS", "/etc/xdg"));
}
