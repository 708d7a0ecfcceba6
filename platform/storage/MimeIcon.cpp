#include "MimeIcon.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <magic.h>
#include <map>
#include <mutex>
#include <sstream>
#include <unistd.h>

namespace {

std::mutex sMagicLock;
magic_t sMagic = NULL;
bool sMagicTried = false;

// One magic database per process; libmagic is not safe for concurrent use, so it is locked.
bool sniff(int fd, std::string* type)
{
	std::lock_guard<std::mutex> lock(sMagicLock);
	if (!sMagicTried) {
		sMagicTried = true;
		sMagic = magic_open(MAGIC_MIME_TYPE | MAGIC_NO_CHECK_COMPRESS | MAGIC_ERROR);
		if (sMagic != NULL) {
			size_t bytes = 64 * 1024;
			magic_setparam(sMagic, MAGIC_PARAM_BYTES_MAX, &bytes);
			if (magic_load(sMagic, NULL) != 0) {
				magic_close(sMagic);
				sMagic = NULL;
			}
		}
	}
	if (sMagic == NULL)
		return false;
	const char* result = magic_descriptor(sMagic, fd);
	if (result == NULL || strchr(result, '/') == NULL)
		return false;
	*type = result;
	return true;
}

// "type:icon" lines of the shared MIME database's files, read once per set of data folders.
typedef std::map<std::string, std::string> IconMap;

std::mutex sMapsLock;
std::map<std::string, std::pair<IconMap, IconMap>> sMaps;

void read_map(const std::string& path, IconMap* map)
{
	std::ifstream in(path);
	std::string line;
	while (std::getline(in, line)) {
		size_t colon = line.find(':');
		if (colon != std::string::npos && colon > 0 && line[0] != '#')
			map->emplace(line.substr(0, colon), line.substr(colon + 1));
	}
}

const std::pair<IconMap, IconMap>& mime_maps()
{
	std::vector<std::string> folders;
	const char* home = getenv("XDG_DATA_HOME");
	if (home != NULL && home[0] == '/')
		folders.push_back(home);
	else if (getenv("HOME") != NULL)
		folders.push_back(std::string(getenv("HOME")) + "/.local/share");
	const char* dirs = getenv("XDG_DATA_DIRS");
	std::stringstream list(dirs != NULL && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share");
	std::string folder, key;
	while (std::getline(list, folder, ':')) {
		if (!folder.empty() && folder[0] == '/')
			folders.push_back(folder);
	}
	for (const std::string& f : folders)
		key += f + "\n";
	std::lock_guard<std::mutex> lock(sMapsLock);
	auto found = sMaps.find(key);
	if (found != sMaps.end())
		return found->second;
	std::pair<IconMap, IconMap> maps;
	for (const std::string& f : folders) {
		read_map(f + "/mime/icons", &maps.first);
		read_map(f + "/mime/generic-icons", &maps.second);
	}
	return sMaps.emplace(key, std::move(maps)).first->second;
}

} // namespace

status_t MimeIcon::SniffType(int fd, const struct stat& st, std::string* type)
{
	if (S_ISDIR(st.st_mode))
		*type = "inode/directory";
	else if (S_ISLNK(st.st_mode))
		*type = "inode/symlink";
	else if (S_ISFIFO(st.st_mode))
		*type = "inode/fifo";
	else if (S_ISSOCK(st.st_mode))
		*type = "inode/socket";
	else if (S_ISCHR(st.st_mode))
		*type = "inode/chardevice";
	else if (S_ISBLK(st.st_mode))
		*type = "inode/blockdevice";
	else if (st.st_size == 0)
		*type = "application/x-zerosize";
	else {
		// A description of its own, so that the caller's file position stays where it was.
		char path[64];
		snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
		int own = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
		bool known = own >= 0 && sniff(own, type);
		if (own >= 0)
			close(own);
		if (!known)
			*type = "application/octet-stream";
	}
	return B_OK;
}

std::vector<std::string> MimeIcon::IconNames(const std::string& type)
{
	std::vector<std::string> names;
	size_t slash = type.find('/');
	if (slash == std::string::npos || slash == 0)
		return names;
	if (type == "inode/directory")
		names.push_back("folder");
	const std::pair<IconMap, IconMap>& maps = mime_maps();
	auto own = maps.first.find(type);
	if (own != maps.first.end())
		names.push_back(own->second);
	std::string dashed = type;
	dashed[slash] = '-';
	names.push_back(dashed);
	auto generic = maps.second.find(type);
	if (generic != maps.second.end())
		names.push_back(generic->second);
	names.push_back(type.substr(0, slash) + "-x-generic");
	return names;
}
