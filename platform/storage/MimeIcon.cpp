/*
 * Works out a MIME type for an open node and turns a MIME type into icon names to look up.
 * SniffType takes the kind of node from the stat data and reads content just for a non-empty file,
 * through MimeSniffer. IconNames works from the type string and the current MimeDatabase, so it
 * needs no descriptor and can be used with a type from elsewhere.
 */
#include "MimeIcon.h"

#include "MimeDatabase.h"
#include "MimeSniffer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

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
		// A description of its own: the node's may be one that cannot be read from.
		char path[64], target[PATH_MAX];
		snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
		// readlink gives a count and no terminator, so the string is built from that count. A
		// failure leaves the name empty, and the type then rests on the content.
		ssize_t length = readlink(path, target, sizeof(target) - 1);
		std::string name = length > 0 ? std::string(target, length) : "";
		int own = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
		*type = own >= 0 ? MimeSniffer::TypeOf(own, name.substr(name.rfind('/') + 1)) : "application/octet-stream";
		if (own >= 0)
			close(own);
		// Drops parameters: "text/plain; charset=utf-8" is cut at 10 to "text/plain". Without a
		// ';' find gives npos, which erase would reject with an exception, so min turns it into a
		// no-op at the end.
		type->erase(std::min(type->size(), type->find(';')));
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
	const MimeDatabase& database = MimeDatabase::Current();
	std::string own = database.Icon(type), generic = database.GenericIcon(type);
	if (!own.empty())
		names.push_back(own);
	std::string dashed = type;
	dashed[slash] = '-';
	// Duplicates stay in the list: a database generic name of "text-x-generic" appears twice for a
	// text type.
	names.push_back(dashed);
	if (!generic.empty())
		names.push_back(generic);
	names.push_back(type.substr(0, slash) + "-x-generic");
	return names;
}
