#pragma once

#include "../mail/MailTestEnv.h"

#include <string>
#include <vector>

// A mail as Python's email package (default policy) reads it, through mail_values.py.
struct MailReadBack {
	static MailReadBack Read(const MailTestEnv& env, const std::string& path);
	// "" when the raw mail (CRLF or LF lines) holds only the fields the mail service writes,
	// every line within 998 bytes, and its enclosures as base64 parts; else what is wrong.
	static std::string Structure(const std::string& path, size_t enclosures);

	std::vector<std::string> headers;
	std::vector<std::string> to;    // the addresses of To, domains in IDNA form
	std::string subject;
	std::vector<std::string> files; // the attachments' file names
	std::vector<std::string> names; // their "name" parameters
	int defects = -1;
};
