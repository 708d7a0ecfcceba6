#pragma once

#include <string>
#include <vector>

// The MIME type of each file: its "BEOS:TYPE" attribute when that holds a type, else what
// libmagic makes of its first bytes. Many files are looked at on several threads.
class TypeSniffer {
public:
	// One entry per path, such as "image/png" or "text/plain; charset=utf-8";
	// "application/octet-stream" when nothing better is known.
	static std::vector<std::string> TypesOf(const std::vector<std::string>& paths);
	static std::string TypeOf(const std::string& path);
};
