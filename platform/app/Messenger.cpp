/*
 * Delivers messages to a looper through a shared token instead of a bare pointer. Messengers
 * copied from one another share that token, and its looper pointer is read under its mutex, where
 * null means the looper has gone. A messenger whose construction failed has no token, so it is
 * invalid and sending gives B_BAD_PORT_ID.
 */
#include <Messenger.h>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>

#include "LooperToken.h"

BMessenger::BMessenger() = default;

BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result)
{
	status_t status = B_OK;
	if (handler != NULL) {
		// A handler is reachable only through the looper it belongs to, so one without a looper is
		// refused.
		BLooper* owner = handler->Looper();
		if (owner == nullptr)
			status = B_BAD_VALUE;
		else if (looper != NULL && looper != owner)
			status = B_MISMATCHED_VALUES;
		else {
			fToken = owner->fToken;
			fHandler = const_cast<BHandler*>(handler);
		}
	} else if (looper != NULL) {
		fToken = looper->fToken;
	} else
		status = B_BAD_VALUE;
	if (result != NULL)
		*result = status;
}

BMessenger::BMessenger(const BMessenger& other) = default;

BMessenger& BMessenger::operator=(const BMessenger& other) = default;

BMessenger::~BMessenger() = default;

status_t BMessenger::SendMessage(uint32 command, BHandler* replyTo) const
{
	BMessage message(command);
	return SendMessage(&message, replyTo);
}

status_t BMessenger::SendMessage(BMessage* message, BHandler* replyTo, bigtime_t /*timeout*/) const
{
	if (message == NULL)
		return B_BAD_VALUE;
	if (!fToken)
		return B_BAD_PORT_ID;
	// Holding the token's mutex keeps the looper from being deleted during the post.
	std::lock_guard guard(fToken->mutex);
	if (fToken->looper == nullptr)
		return B_BAD_PORT_ID;
	return fToken->looper->PostMessage(message, fHandler, replyTo);
}

bool BMessenger::IsValid() const
{
	return fToken && fToken->Alive();
}

status_t BMessenger::LockTarget() const
{
	// The local copy keeps the token alive during the wait, even if this messenger is reassigned.
	std::shared_ptr<Token> token = fToken;
	if (!token)
		return B_BAD_PORT_ID;
	status_t status;
	token->Lock(-1, &status);
	return status;
}

BLooper* BMessenger::Target(BHandler** handler) const
{
	BLooper* looper = nullptr;
	if (fToken) {
		std::lock_guard guard(fToken->mutex);
		looper = fToken->looper;
	}
	// Without a looper the handler is reported as NULL too, so a stale fHandler does not get out.
	if (handler != NULL)
		*handler = looper != nullptr ? fHandler : NULL;
	return looper;
}

bool BMessenger::operator==(const BMessenger& other) const
{
	return fToken == other.fToken && fHandler == other.fHandler;
}
