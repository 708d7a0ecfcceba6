#pragma once

#include <SupportDefs.h>

#include <ctime>
#include <string>
#include <vector>

// The delivery record of one mail in the outbox: <id>.state beside the mail <id>.eml.
struct OutboxEntry {
	enum State {
		kQueued,     // waits for its first try
		kDelivering, // handed to the transport
		kWaiting,    // failed for now; tried again at fNextAttempt
		kFailed,     // refused for good; tried again only on "tessolt-maild retry"
	};

	static const char* StateName(State state);

	// Reads path; false when it is not a delivery record.
	bool Load(const std::string& path);
	std::string Text() const;

	std::string fId;
	std::string fSender;
	std::vector<std::string> fRecipients;
	std::string fSubject;
	State fState = kQueued;
	int32 fAttempts = 0;
	time_t fCreated = 0;
	time_t fNextAttempt = 0;
	std::string fError;
	bool fRemoveWhenSent = false;
};
