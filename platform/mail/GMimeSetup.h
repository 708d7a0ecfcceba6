#pragma once

#include <SupportDefs.h>

#include <gmime/gmime.h>

#include <string>

// GMime is loaded and set up once per process, at its first use; these are the options every
// part of the mail service uses.
class GMimeSetup {
public:
	// B_OK once GMime is ready; otherwise the loader's status, with error (when not NULL)
	// saying which library could not be loaded and why. Nothing of GMime may be called then.
	static status_t Init(std::string* error = NULL);
	static GMimeParserOptions* ParserOptions(); // strict address parsing
	static GMimeFormatOptions* FormatOptions(); // LF line ends
};
