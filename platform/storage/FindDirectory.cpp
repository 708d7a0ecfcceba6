/*
 * Maps a folder constant to a path by consulting environment variables first and built-in defaults
 * after. Each case fills a string and a status, and the shared tail of find_directory then creates
 * the folder if asked and hands the string to the caller's BPath. On failure the path is left
 * unset, so an old value can't be taken for the answer.
 */
#include <FindDirectory.h>

#include <Directory.h>
#include <Path.h>
#include <PrivateFolder.h>

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static status_t home_folder(std::string* home)
{
	const char* value = getenv("HOME");
	if (value != NULL && value[0] != '\0') {
		*home = value;
		return B_OK;
	}
	long size = sysconf(_SC_GETPW_R_SIZE_MAX);
	// sysconf gives -1 when there is no fixed limit, hence the fallback size. The strings in entry
	// point into this buffer, so the home path is copied out before it goes.
	std::vector<char> buffer(size > 0 ? size : 16384);
	struct passwd entry;
	struct passwd* found = NULL;
	if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == NULL
		|| found->pw_dir == NULL || found->pw_dir[0] == '\0')
		return B_ENTRY_NOT_FOUND;
	*home = found->pw_dir;
	return B_OK;
}

// An XDG base folder: the variable when it holds an absolute path, else the default under home.
static status_t xdg_folder(const char* variable, const char* fallback, std::string* folder)
{
	const char* value = getenv(variable);
	// A relative value counts as unset: XDG_CONFIG_HOME=conf still gives .config under home.
	if (value != NULL && value[0] == '/') {
		*folder = value;
		return B_OK;
	}
	std::string home;
	status_t status = home_folder(&home);
	if (status == B_OK)
		*folder = home + "/" + fallback;
	return status;
}

// The runtime folder: $XDG_RUNTIME_DIR, else one under /tmp that only we may use. One that
// another user made first, or a link, is refused: what is kept there must not reach others.
static status_t runtime_folder(bool create, std::string* folder)
{
	const char* value = getenv("XDG_RUNTIME_DIR");
	if (value != NULL && value[0] == '/') {
		*folder = value;
		return B_OK;
	}
	*folder = "/tmp/tessolt-runtime-" + std::to_string(getuid());
	status_t status = make_private_folder(*folder, create);
	// Without create, a folder that doesn't exist yet is still a valid answer, as for the other
	// constants, whose existence isn't checked either.
	return status == B_ENTRY_NOT_FOUND && !create ? B_OK : status;
}

status_t find_directory(directory_which which, BPath* path, bool createIt, BVolume*)
{
	if (path == NULL)
		return B_BAD_VALUE;
	std::string folder;
	status_t status;
	switch (which) {
		case B_USER_DIRECTORY:
			status = home_folder(&folder);
			break;
		case B_USER_CONFIG_DIRECTORY:
		case B_USER_SETTINGS_DIRECTORY:
			status = xdg_folder("XDG_CONFIG_HOME", ".config", &folder);
			break;
		case B_USER_DATA_DIRECTORY:
			status = xdg_folder("XDG_DATA_HOME", ".local/share", &folder);
			break;
		case B_USER_CACHE_DIRECTORY:
			status = xdg_folder("XDG_CACHE_HOME", ".cache", &folder);
			break;
		case B_SYSTEM_TEMP_DIRECTORY: {
			const char* value = getenv("TMPDIR");
			folder = value != NULL && value[0] == '/' ? value : "/tmp";
			status = B_OK;
			break;
		}
		case B_USER_RUNTIME_DIRECTORY:
			status = runtime_folder(createIt, &folder);
			break;
		default:
			status = B_BAD_VALUE;
	}
	// The runtime folder is left out because runtime_folder has already dealt with creation, and
	// 0755 would be too open for it.
	if (status == B_OK && createIt && which != B_USER_RUNTIME_DIRECTORY)
		status = create_directory(folder.c_str(), 0755);
	if (status == B_OK)
		status = path->SetTo(folder.c_str());
	else
		path->Unset();
	return status;
}
