#pragma once

#include <MailSettings.h>

#include <string>
#include <sys/types.h>

// What is known of the SMTP server of the settings from earlier connections: the largest
// mail it takes. Kept in a small file beside the settings, for one server at a time.
class MailServerState {
public:
	// True when the server was asked before; limit is then its size limit (0: none named).
	static bool KnownLimit(const MailSettings& settings, off_t* limit);
	static void Remember(const MailSettings& settings, off_t limit);
	static std::string PathFor(const MailSettings& settings);
};
