#pragma once

#include <functional>
#include <string>

// What the machine says about its mail name: the domain the local mail system gives its
// senders (/etc/mailname) and the machine's fully qualified name.
class MailHost {
public:
	// The domain of /etc/mailname, "" when there is none.
	static std::string MailName();
	// The machine's fully qualified name (getaddrinfo with AI_CANONNAME), "" when it has no dot.
	static std::string FullName();
	// The domain a sender of this machine has: the mail name, else the full name, else "".
	static std::string SenderDomain();
	// The user's login name.
	static std::string Login();
	// The user's full name from the account (the first field of its GECOS), "" when none.
	static std::string FullUserName();

	// Tests point the mail name at their own file and give the host name lookup's answer.
	static void SetSourcesForTest(const std::string& mailNameFile,
		std::function<std::string()> canonicalName);
};
