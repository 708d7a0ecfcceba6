#pragma once

// The MIME type of a plain file from its name and content; kit-internal.

#include <string>

class MimeSniffer {
public:
	// The shared MIME database's guess (see MimeDatabase::Guess), or libmagic's where the desktop
	// has no such database. fd is read with pread and not moved; the caller handles empty files.
	// head, when given, receives the bytes that were read: the whole file when it is short.
	static std::string TypeOf(int fd, const std::string& leaf, std::string* head = NULL);

	// "type/subtype" with both halves RFC 2045 tokens.
	static bool IsMimeType(const std::string& type);
};
