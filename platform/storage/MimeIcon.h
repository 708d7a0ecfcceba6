#pragma once

// A file's MIME type and the icon names that stand for it; kit-internal.

#include <SupportDefs.h>

#include <string>
#include <sys/stat.h>
#include <vector>

class MimeIcon {
public:
	// The type from the name and content for a plain file (see MimeSniffer), from the kind of
	// node otherwise.
	// fd must be open on the node; it is not moved.
	static status_t SniffType(int fd, const struct stat& st, std::string* type);
	// Icon names for a type, most specific first: the shared MIME database's own icon, the type's
	// name ("text/plain" gives "text-plain"), its generic icon, and "<media>-x-generic".
	static std::vector<std::string> IconNames(const std::string& type);
};
