#pragma once

// The XDG base folders searched for data and settings, the user's own first; kit-internal.

#include <string>
#include <vector>

class XdgFolders {
public:
	// $XDG_DATA_HOME (else ~/.local/share), then each of $XDG_DATA_DIRS (else /usr/local/share
	// and /usr/share).
	static std::vector<std::string> Data();
	// $XDG_CONFIG_HOME (else ~/.config), then each of $XDG_CONFIG_DIRS (else /etc/xdg).
	static std::vector<std::string> Config();
	// Only the absolute entries of a colon-separated list in the variable, else of fallback.
	static std::vector<std::string> List(const char* variable, const char* fallback);
};
