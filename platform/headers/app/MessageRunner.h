#pragma once

#include <Message.h>
#include <Messenger.h>

#include <condition_variable>
#include <mutex>
#include <thread>

// Sends a copy of a message to a target at a fixed interval, count times (or until it is
// deleted when count is negative), from a thread of its own. Deleting it stops the sending.
class BMessageRunner {
public:
	BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval, int32 count = -1);
	~BMessageRunner();

	status_t InitCheck() const;

private:
	void Loop();

	BMessenger fTarget;
	BMessage fMessage;
	bigtime_t fInterval;
	int32 fCount;
	status_t fStatus = B_OK;
	std::mutex fLock;
	std::condition_variable fChanged;
	bool fStop = false;
	std::thread fThread;
};
