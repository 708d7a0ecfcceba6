#pragma once

#include <SupportDefs.h>

#include <string>
#include <vector>

// A program that prints the mail password, or an OAuth2 access token, as the first line of
// its output. It is given as words, run without a shell: blanks separate the words, '...'
// keeps everything inside as it is, "..." too except that a backslash takes the next
// character as it is, as it does outside quotes. The first word is a program on PATH or a
// path; $VARIABLES, ~, * and the like mean nothing.
class PasswordCommand {
public:
	explicit PasswordCommand(const std::string& command);

	// The words of a command; B_BAD_VALUE with a reason when it has none or a quote is open.
	static status_t Split(const std::string& command, std::vector<std::string>* words,
		std::string* error);

	// How long it may take (a minute unless set): long enough to unlock a key by hand.
	void SetTimeout(int seconds);

	// B_OK with every byte of the first line it printed but the line break. Otherwise error
	// tells why, never with what it printed, and lasting tells whether a later try could
	// fare better; B_INTERRUPTED when the process is asked to end meanwhile.
	status_t Run(std::string* secret, std::string* error, bool* lasting) const;

private:
	std::string fCommand;
	int fTimeoutSeconds;
};
