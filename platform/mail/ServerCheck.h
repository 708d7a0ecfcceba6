#pragma once

#include <MailSettings.h>
#include <SupportDefs.h>

#include <string>
#include <vector>

// Connects to the SMTP server of the settings as a delivery would (EHLO, TLS, AUTH) and
// tells in plain words what worked and what did not. It may wait on the network for up to
// half a minute: call it off the window's thread.
class ServerCheck {
public:
	struct Finding {
		bool good;
		std::string text;
	};

	explicit ServerCheck(const MailSettings& settings);

	// B_OK when the login (if one is set) was taken and mail could be handed over.
	status_t Run();
	const std::vector<Finding>& Findings() const { return fFindings; }
	// The server's message size limit in bytes, 0 when it gave none.
	int64 SizeLimit() const { return fSizeLimit; }

private:
	void Add(bool good, const std::string& text);

	MailSettings fSettings;
	std::vector<Finding> fFindings;
	int64 fSizeLimit = 0;
};
