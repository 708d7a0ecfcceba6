#pragma once

#include <Messenger.h>
#include <SupportDefs.h>

#include <memory>

class BMessage;

// Sends a copy of a message to a target every interval, count times (-1: until deleted).
// Deleting the runner stops it; no copy is sent after the destructor has returned.
class BMessageRunner {
public:
	BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval,
		int32 count = -1);
	~BMessageRunner();

	status_t InitCheck() const;

private:
	struct Impl;
	std::shared_ptr<Impl> fImpl;
};
