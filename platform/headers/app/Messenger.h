#pragma once

#include <SupportDefs.h>

#include <memory>

class BHandler;
class BLooper;
class BMessage;

// Reaches a looper safely from any thread: once the looper has gone, sending fails with
// B_BAD_PORT_ID instead of touching freed memory.
class BMessenger {
public:
	BMessenger();
	explicit BMessenger(const BHandler* handler, const BLooper* looper = NULL, status_t* result = NULL);
	BMessenger(const BMessenger& other);
	BMessenger& operator=(const BMessenger& other);
	~BMessenger();

	status_t SendMessage(uint32 command, BHandler* replyTo = NULL) const;
	status_t SendMessage(BMessage* message, BHandler* replyTo = NULL, bigtime_t timeout = -1) const;

	bool IsValid() const; // the target still exists
	bool IsTargetLocal() const { return true; }
	// Locks the target looper when it still exists; B_BAD_PORT_ID when it has gone.
	status_t LockTarget() const;
	BLooper* Target(BHandler** handler) const;

	bool operator==(const BMessenger& other) const;

private:
	struct Token;
	std::shared_ptr<Token> fToken;
	BHandler* fHandler = nullptr;
	friend class BLooper;
};
