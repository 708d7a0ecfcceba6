#pragma once

#include <gmime/gmime.h>

// GMime is set up once per process; these are the options every part of the mail service uses.
class GMimeSetup {
public:
	static void Init();
	static GMimeParserOptions* ParserOptions(); // strict address parsing
	static GMimeFormatOptions* FormatOptions(); // LF line ends
};
