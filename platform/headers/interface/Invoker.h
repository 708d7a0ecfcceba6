#pragma once

#include <Messenger.h>

class BHandler;
class BLooper;
class BMessage;

// Holds a message and a target; Invoke() sends a copy of the message to the target.
class BInvoker {
public:
	BInvoker();
	BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper = NULL);
	BInvoker(BMessage* message, BMessenger target);
	virtual ~BInvoker(); // deletes the message

	virtual status_t SetMessage(BMessage* message); // takes ownership
	BMessage* Message() const;
	uint32 Command() const;
	virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = NULL);
	virtual status_t SetTarget(BMessenger messenger);
	bool IsTargetLocal() const;
	BHandler* Target(BLooper** looper = NULL) const;
	BMessenger Messenger() const;
	virtual status_t Invoke(BMessage* message = NULL);

private:
	BMessage* fMessage = nullptr;
	BMessenger fMessenger;
	const BHandler* fHandler = nullptr;
};
