/*
 * Keeps a message and a target and sends time-stamped copies of the one to the other. The target
 * is held both as a handler pointer and as a messenger; Messenger() picks what Invoke() sends
 * through. The message belongs to the invoker, which deletes it when it is replaced or the invoker
 * goes.
 */
#include <Invoker.h>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <OS.h>

BInvoker::BInvoker()
{
}

BInvoker::BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper)
{
	// Virtual calls in a constructor reach BInvoker's own functions, so an override in a subclass
	// does not run here.
	SetMessage(message);
	SetTarget(handler, looper);
}

BInvoker::BInvoker(BMessage* message, BMessenger target)
{
	SetMessage(message);
	SetTarget(target);
}

BInvoker::~BInvoker()
{
	delete fMessage;
}

status_t BInvoker::SetMessage(BMessage* message)
{
	// Setting the same message again must change nothing, or the delete below would free the
	// message being kept.
	if (message == fMessage)
		return B_OK;
	delete fMessage;
	fMessage = message;
	return B_OK;
}

BMessage* BInvoker::Message() const
{
	return fMessage;
}

uint32 BInvoker::Command() const
{
	return fMessage != NULL ? fMessage->what : 0;
}

// With neither argument the target is cleared. With a looper alone, the looper itself becomes the
// handler.
status_t BInvoker::SetTarget(const BHandler* handler, const BLooper* looper)
{
	fHandler = handler;
	if (handler == NULL && looper == NULL) {
		fMessenger = BMessenger();
		return B_OK;
	}
	if (handler == NULL)
		handler = looper;
	status_t result = B_OK;
	fMessenger = BMessenger(handler, looper, &result);
	return result;
}

status_t BInvoker::SetTarget(BMessenger messenger)
{
	fMessenger = messenger;
	BHandler* handler = NULL;
	messenger.Target(&handler);
	fHandler = handler;
	return B_OK;
}

bool BInvoker::IsTargetLocal() const
{
	return true;
}

// A handler that was set explicitly wins over the messenger's. The looper result is written even
// when there is no target, and is then NULL.
BHandler* BInvoker::Target(BLooper** looper) const
{
	BHandler* handler = const_cast<BHandler*>(fHandler);
	BLooper* targetLooper = NULL;
	if (fMessenger.IsValid()) {
		BHandler* messengerHandler = NULL;
		targetLooper = fMessenger.Target(&messengerHandler);
		if (handler == NULL)
			handler = messengerHandler != NULL ? messengerHandler : targetLooper;
	} else if (handler != NULL) {
		targetLooper = handler->Looper();
	}
	if (looper != NULL)
		*looper = targetLooper;
	return handler;
}

BMessenger BInvoker::Messenger() const
{
	// If the stored messenger is not valid, the handler gets another try at the time of the call.
	if (!fMessenger.IsValid() && fHandler != NULL)
		return BMessenger(fHandler);
	return fMessenger;
}

status_t BInvoker::Invoke(BMessage* message)
{
	if (message == NULL)
		message = fMessage;
	if (message == NULL)
		return B_BAD_VALUE;
	// The time goes into a copy. Added to the kept message, the first time would stay there and be
	// sent with later invocations. A time the caller supplied is left as it is.
	BMessage copy(*message);
	int64 when;
	if (copy.FindInt64("when", &when) != B_OK)
		copy.AddInt64("when", system_time());
	BMessenger target = Messenger();
	if (!target.IsValid())
		return B_BAD_PORT_ID;
	return target.SendMessage(&copy);
}
