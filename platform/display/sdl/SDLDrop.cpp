/*
 * Collects the paths of a drop and turns them into one message of file references. Paths and URI
 * text both end up in one list, in order of arrival, with URIs decoded to local paths on the way
 * in. Whether the files exist is checked only when the message is made.
 */
#include "SDLDrop.h"

#include <AppDefs.h>
#include <Entry.h>
#include <Message.h>

#include "StoragePaths.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

void
SDLDrop::AddFile(const char* path)
{
	if (path == NULL || *path == '\0')
		return;
	// Some sources hand over URIs even for file drops.
	if (strncmp(path, "file:", 5) == 0) {
		std::string decoded = PathFromURI(path);
		if (!decoded.empty())
			fPaths.push_back(decoded);
		return;
	}
	fPaths.push_back(path);
}

void
SDLDrop::AddText(const char* text)
{
	if (text == NULL)
		return;
	const char* p = text;
	while (*p != '\0') {
		// Runs of line ends are skipped together, so CRLF and blank lines yield no entries. Lines
		// starting with # are comments in a URI list.
		const char* end = p + strcspn(p, "\r\n");
		std::string line(p, end);
		p = end + strspn(end, "\r\n");
		if (line.empty() || line[0] == '#')
			continue;
		std::string path = PathFromURI(line);
		if (!path.empty())
			fPaths.push_back(path);
	}
}

static int
hex_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

std::string
SDLDrop::PathFromURI(const std::string& uri)
{
	if (uri.compare(0, 5, "file:") != 0)
		return std::string();
	std::string rest = uri.substr(5);
	if (rest.compare(0, 2, "//") == 0) {
		// file://host/path: only the local host is ours.
		size_t slash = rest.find('/', 2);
		if (slash == std::string::npos)
			return std::string();
		std::string host = rest.substr(2, slash - 2);
		if (!host.empty() && host != "localhost") {
			char hostname[256] = {};
			if (gethostname(hostname, sizeof(hostname) - 1) != 0 || host != hostname)
				return std::string();
		}
		rest = rest.substr(slash);
	}
	if (rest.empty() || rest[0] != '/')
		return std::string();
	std::string path;
	for (size_t i = 0; i < rest.size(); i++) {
		// A malformed or cut-off escape, such as "%4" at the end, is kept literally.
		if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0
			&& hex_value(rest[i + 2]) >= 0) {
			path += (char)(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
			i += 2;
		} else
			path += rest[i];
	}
	// A decoded %00 would cut the path short once it is used as a C string.
	if (path.find('\0') != std::string::npos)
		return std::string();
	return path;
}

bool
SDLDrop::MakeMessage(BPoint where, BMessage* message) const
{
	BMessage drop(B_SIMPLE_DATA);
	int32 count = 0;
	// The files of a drop mostly share their folder: it is resolved once for each run of them.
	storage_paths::folder_memo folder;
	entry_ref ref;
	for (const std::string& path : fPaths) {
		struct stat st;
		// lstat does not follow links, so a dangling symlink still counts as existing.
		if (lstat(path.c_str(), &st) != 0 || storage_paths::ref_for_path(path.c_str(), &ref, &folder) != B_OK)
			continue;
		drop.AddRef("refs", &ref);
		count++;
	}
	if (count == 0)
		return false;
	drop.AddPoint("_drop_point_", where);
	*message = drop;
	return true;
}
