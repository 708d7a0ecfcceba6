#pragma once

#include <SupportDefs.h>

#include <string>

class MailSettings;
struct OutboxEntry;

// One way of handing a mail over for delivery.
class MailTransport {
public:
	virtual ~MailTransport();

	// B_OK once the mail at path has been accepted. Otherwise error says why, in words for
	// the user, and permanent tells whether trying again unchanged could help;
	// B_INTERRUPTED when the daemon was asked to end in the middle.
	virtual status_t Deliver(const OutboxEntry& entry, const std::string& path,
		std::string* error, bool* permanent) = 0;

	// The transport the settings name; NULL with a reason when there is none.
	static MailTransport* Create(const MailSettings& settings, std::string* error);
};
