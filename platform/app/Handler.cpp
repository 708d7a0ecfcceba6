/*
 * Passes unhandled messages along the chain of handlers and lets callers lock the looper a handler
 * belongs to.
 */
#include <Handler.h>

#include <Looper.h>

BHandler::BHandler(const char* name)
{
	SetName(name);
}

BHandler::~BHandler()
{
	// A looper is its own handler and must not remove itself here.
	if (fLooper != nullptr && fLooper != this)
		fLooper->RemoveHandler(this);
}

void BHandler::MessageReceived(BMessage* message)
{
	if (fNextHandler != nullptr && fNextHandler != this)
		fNextHandler->MessageReceived(message);
}

BLooper* BHandler::Looper() const
{
	return fLooper;
}

const char* BHandler::Name() const
{
	return fHasName ? fName.c_str() : NULL;
}

void BHandler::SetName(const char* name)
{
	fHasName = name != NULL;
	fName = name != NULL ? name : "";
}

BHandler* BHandler::NextHandler() const
{
	return fNextHandler;
}

void BHandler::SetNextHandler(BHandler* handler)
{
	fNextHandler = handler;
}

bool BHandler::LockLooper()
{
	BLooper* looper = fLooper;
	if (looper == nullptr || !looper->Lock())
		return false;
	// The handler may have moved to another looper while this waited; the lock just taken would
	// then be the wrong one.
	if (fLooper != looper) {
		looper->Unlock();
		return false;
	}
	return true;
}

void BHandler::UnlockLooper()
{
	if (fLooper != nullptr)
		fLooper->Unlock();
}
