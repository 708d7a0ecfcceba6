#pragma once

#include <SupportDefs.h>

#include <string>
#include <vector>

// The settings tool, tessolt-mail-settings, run for a program that does not link what the tool
// reaches (the keyring, the SMTP library). A secret goes through its standard input, never
// its arguments.
class SettingsTool {
public:
	// The build tree's while running from it, else the one beside the program, else the
	// installed one.
	static std::string Path();

	// Runs "tessolt-mail-settings arguments..." with input on its standard input and gathers
	// what it prints. B_OK when it ended within timeoutSeconds, with *exitCode its exit status
	// (-1 when a signal ended it); otherwise *error tells why.
	static status_t Run(const std::vector<std::string>& arguments, const std::string& input,
		int timeoutSeconds, std::string* output, std::string* errors, int* exitCode,
		std::string* error);
};
