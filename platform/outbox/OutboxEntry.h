#pragma once

#include <SupportDefs.h>

#include <ctime>
#include <string>
#include <vector>

// The delivery record of one mail in the outbox: <id>.state beside the mail <id>.eml.
//
//   composing --> queued --> sending --> (sent: the mail leaves the outbox)
//                 |   \--> delivered, not moved (never sent again; its move is tried again)
//                 |--> waiting --> sending ...   (tried again at fNextAttempt)
//                 |--> failed                    (tried again only on "tessolt-maild retry")
//                 \--> held                      (its tries were cut off: only on "retry")
// A "sending" record a daemon left behind when it was cut off counts as a failed try and is
// tried again after the usual wait: it cannot be known whether the server took it. After
// kMostCutOffs such tries in a row the mail is held, so that it is not sent again and again. While "composing", the mail is still being written by the
// process that holds it; a daemon may already send what there is, but never the end of the
// data before the record says "queued" (a composing mail nobody holds was given up).
struct OutboxEntry {
	enum State {
		kQueued,
		kDelivering,
		kWaiting,
		kFailed,
		kDelivered,
		kUnusable, // not a mail the outbox can take; never written
		kComposing,
		kHeld,
	};

	static constexpr int32 kMostCutOffs = 3;
	static constexpr time_t kFirstDelay = 60;

	static const char* StateName(State state);
	// The wait before the try after attempts failed ones: first, doubling, up to 60 times
	// first (an hour).
	static time_t RetryDelay(int32 attempts, time_t first = kFirstDelay);
	static time_t LongestDelay(time_t first = kFirstDelay);

	// Reads path, never blocking on what is not a regular file; false when it is not a
	// delivery record.
	bool Load(const std::string& path);
	std::string Text() const;

	std::string fId;
	std::string fSender;
	std::vector<std::string> fRecipients;
	std::string fSubject;
	State fState = kQueued;
	int32 fAttempts = 0;
	int32 fCutOffs = 0; // tries in a row that ended without a word from the server on the mail
	time_t fCreated = 0;
	time_t fNextAttempt = 0;
	time_t fFailingSince = 0; // the first of the failed tries since it was queued or retried
	std::string fError;
	std::string fNotified; // the state the user was last told of, "" for none
	bool fRemoveWhenSent = false;
	off_t fSize = 0; // as it travels, each line end CRLF; 0 when not known
};
