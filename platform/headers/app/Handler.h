/*
 * Declares the named message receiver that BLooper builds on and reaches into as a friend.
 */
#pragma once

#include <SupportDefs.h>

#include <string>

class BLooper;
class BMessage;

class BHandler {
public:
	explicit BHandler(const char* name = NULL);
	virtual ~BHandler();

	virtual void MessageReceived(BMessage* message);

	BLooper* Looper() const;
	const char* Name() const; // NULL when it has none
	void SetName(const char* name);
	BHandler* NextHandler() const;
	void SetNextHandler(BHandler* handler);

	bool LockLooper();
	void UnlockLooper();

private:
	friend class BLooper;
	std::string fName;
	// Tells no name from an empty one, which fName alone cannot.
	bool fHasName = false;
	BLooper* fLooper = nullptr;
	BHandler* fNextHandler = nullptr;
};
