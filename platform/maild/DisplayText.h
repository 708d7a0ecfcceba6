#pragma once

#include <string>

// Text from elsewhere (a server's reply, a subject) made safe to show: on a terminal it can
// move the cursor or retitle the window, in a notification it can be markup.
class DisplayText {
public:
	// Control characters, direction overrides and bytes that are no UTF-8 become U+FFFD.
	static std::string Printable(const std::string& text);
	// Printable, with &, < and > escaped for a notification body, which may be markup.
	static std::string Plain(const std::string& text);
};
