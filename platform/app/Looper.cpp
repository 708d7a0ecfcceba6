/*
 * Runs a message loop on a thread of its own: posted messages are copied into a queue, and the
 * loop hands them out one by one while holding the looper's lock. fQueueMutex guards the queue,
 * the handler list and the quitting flag; the lock in the shared token keeps handler code apart
 * from other threads. Code that waits for that lock, or deletes the looper, holds a reference to
 * the token first. A looper starts out locked by the thread that made it, Run gives that lock
 * back, and Quit ends the loop.
 */
#include <Looper.h>

#include <AppDefs.h>
#include <Message.h>

#include "LooperToken.h"
#include "StoragePaths.h"

#include <algorithm>
#include <map>

// The envelope owns its message, but handler is a plain pointer that may go stale while the
// message waits, so Loop looks it up in fHandlers before using it.
struct BLooper::Envelope {
	std::unique_ptr<BMessage> message;
	BHandler* handler = nullptr; // with preferred false
	bool preferred = false;
	BHandler* replyTo = nullptr;
};

namespace {

struct LooperThreads {
	std::mutex mutex;
	std::map<thread_id, BLooper*> loopers;
};

LooperThreads& looper_threads()
{
	// Allocated once and not deleted, so a looper that ends during static destruction can still
	// reach the table.
	static LooperThreads* sThreads = new LooperThreads;
	return *sThreads;
}

} // namespace

BLooper::BLooper(const char* name, int32 priority)
	: BHandler(name),
	  fToken(std::make_shared<BMessenger::Token>()),
	  fThreadName(name != NULL ? name : "looper"),
	  fPriority(priority)
{
	fToken->looper = this;
	// The looper is its own first handler, and RemoveHandler refuses to take it out, so
	// HandlerAt(0) is the looper itself.
	fHandlers.push_back(this);
	fLooper = this;
	// The constructing thread holds the lock until Run, so it can finish setting up before a
	// message is handled.
	fToken->Lock(-1, NULL);
	fInitialLock = true;
}

BLooper::~BLooper()
{
	{
		// This comes first: a thread that gets the lock from now on finds the token without a
		// looper and backs off.
		std::lock_guard guard(fToken->mutex);
		fToken->looper = nullptr;
	}
	if (fThread >= 0) {
		LooperThreads& threads = looper_threads();
		std::lock_guard guard(threads.mutex);
		auto it = threads.loopers.find(fThread);
		// The entry goes only if it still points here, as BindThread may have given the thread id
		// to another looper.
		if (it != threads.loopers.end() && it->second == this)
			threads.loopers.erase(it);
	}
	std::vector<BHandler*> handlers;
	std::deque<std::unique_ptr<Envelope>> queue;
	{
		std::lock_guard guard(fQueueMutex);
		// The lists are swapped out so that the messages still queued are freed after the mutex is
		// released.
		handlers.swap(fHandlers);
		queue.swap(fQueue);
		fQuitting = true;
	}
	for (BHandler* handler : handlers) {
		if (handler == this)
			continue;
		// Handlers are detached, not deleted. A next handler set to something other than this
		// looper stays.
		handler->fLooper = nullptr;
		if (handler->fNextHandler == this)
			handler->fNextHandler = nullptr;
	}
	fLooper = nullptr;
	// Nobody can unlock a deleted looper, so the levels the deleting thread holds go now.
	fToken->UnlockAll();
}

status_t BLooper::PostMessage(uint32 command)
{
	BMessage message(command);
	return PostMessage(&message, this);
}

status_t BLooper::PostMessage(BMessage* message)
{
	return PostMessage(message, this);
}

status_t BLooper::PostMessage(uint32 command, BHandler* handler, BHandler* replyTo)
{
	BMessage message(command);
	return PostMessage(&message, handler, replyTo);
}

// Queues a copy, so the caller keeps its own message. A NULL handler means the preferred one,
// which Loop picks at dispatch, not here.
status_t BLooper::PostMessage(BMessage* message, BHandler* handler, BHandler* replyTo)
{
	if (message == NULL)
		return B_BAD_VALUE;
	auto envelope = std::make_unique<Envelope>();
	envelope->message = std::make_unique<BMessage>(*message);
	envelope->handler = handler;
	envelope->preferred = handler == NULL;
	envelope->replyTo = replyTo;
	return Enqueue(std::move(envelope));
}

status_t BLooper::Enqueue(std::unique_ptr<Envelope> envelope)
{
	{
		std::lock_guard guard(fQueueMutex);
		if (fQuitting)
			return B_BAD_VALUE;
		// Tested under the same hold of the mutex as the push, so the handler cannot be removed in
		// between.
		if (!envelope->preferred
			&& std::find(fHandlers.begin(), fHandlers.end(), envelope->handler) == fHandlers.end())
			return B_MISMATCHED_VALUES;
		fQueue.push_back(std::move(envelope));
	}
	fQueueCond.notify_one();
	return B_OK;
}

bool BLooper::WaitForMessage()
{
	std::unique_lock guard(fQueueMutex);
	fQueueCond.wait(guard, [this] { return fQuitting || !fQueue.empty(); });
	// Quitting wins over a filled queue: messages still waiting are not handled.
	return !fQuitting;
}

bool BLooper::NextMessage(std::unique_ptr<Envelope>* out)
{
	std::lock_guard guard(fQueueMutex);
	if (fQuitting || fQueue.empty())
		return false;
	*out = std::move(fQueue.front());
	fQueue.pop_front();
	return true;
}

bool BLooper::HasHandler(const BHandler* handler) const
{
	std::lock_guard guard(fQueueMutex);
	return std::find(fHandlers.begin(), fHandlers.end(), handler) != fHandlers.end();
}

// B_QUIT_REQUESTED is special only when it is addressed to the looper itself; sent to another
// handler it arrives in MessageReceived like any message.
void BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (message == NULL || handler == NULL)
		return;
	if (message->what == B_QUIT_REQUESTED && handler == this) {
		if (QuitRequested())
			Quit();
		return;
	}
	handler->MessageReceived(message);
}

void BLooper::MessageReceived(BMessage* message)
{
	BHandler::MessageReceived(message);
}

bool BLooper::QuitRequested()
{
	return true;
}

void BLooper::RequestQuit()
{
	{
		// Setting the flag under the mutex keeps a loop that is just about to wait from missing
		// the wake-up.
		std::lock_guard guard(fQueueMutex);
		fQuitting = true;
	}
	fQueueCond.notify_all();
}

// Works in three ways: a looper that never ran is deleted here; on the loop's own thread only the
// flag is set and ThreadEntry finishes; any other thread waits until the loop's thread has ended.
void BLooper::Quit()
{
	std::shared_ptr<BMessenger::Token> token = fToken;
	if (fThread < 0) {
		if (!token->lock.IsLocked() && !token->Lock(-1, NULL))
			return;
		RequestQuit();
		delete this;
		token->UnlockAll();
		return;
	}
	if (find_thread(NULL) == fThread) {
		RequestQuit();
		return;
	}
	if (!token->lock.IsLocked() && !token->Lock(-1, NULL))
		return;
	thread_id thread = fThread;
	RequestQuit();
	// Every level must go, or the loop's thread could not take the lock to finish and the wait
	// below would hang.
	token->UnlockAll();
	wait_for_thread(thread, NULL);
}

thread_id BLooper::Run()
{
	if (fThread >= 0)
		return B_BAD_VALUE;
	// A spawned thread stays suspended until resumed, so fThread and the table are set before Loop
	// starts.
	thread_id thread = spawn_thread(ThreadEntry, fThreadName.c_str(), fPriority, this);
	if (thread < 0)
		return thread;
	fThread = thread;
	{
		LooperThreads& threads = looper_threads();
		std::lock_guard guard(threads.mutex);
		threads.loopers[thread] = this;
	}
	status_t status = resume_thread(thread);
	if (status != B_OK) {
		fThread = -1;
		return status;
	}
	ReleaseInitialLock();
	return thread;
}

void BLooper::ReleaseInitialLock()
{
	if (fInitialLock && fToken->lock.IsLocked()) {
		fInitialLock = false;
		fToken->Unlock();
	}
}

status_t BLooper::ThreadEntry(void* data)
{
	BLooper* looper = static_cast<BLooper*>(data);
	// This reference keeps the lock alive past the delete below.
	std::shared_ptr<BMessenger::Token> token = looper->fToken;
	looper->Loop();
	if (looper->fEndedLocked || token->Lock(-1, NULL)) {
		looper->LoopEnded();
		if (looper->fDeleteOnEnd)
			delete looper;
		token->UnlockAll();
	}
	return B_OK;
}

void BLooper::Loop()
{
	fEndedLocked = false;
	for (;;) {
		// The message stays queued until the lock is held, so that a thread holding the lock
		// counts every message not yet handled.
		if (!WaitForMessage())
			return;
		if (!Lock())
			return;
		std::unique_ptr<Envelope> envelope;
		// The state may have changed while this thread waited for the lock, so both conditions are
		// tested again.
		if (IsQuitting() || !NextMessage(&envelope)) {
			Unlock();
			return;
		}
		BHandler* handler = envelope->handler;
		if (envelope->preferred)
			handler = fPreferred != nullptr ? fPreferred : this;
		// A message whose handler was removed after posting is dropped here.
		if (HasHandler(handler)) {
			storage_paths::folder_keeper keeper;
			// Held in a member so that the handler can take the message over through
			// DetachCurrentMessage.
			fCurrentEnvelope = std::move(envelope);
			fCurrent = fCurrentEnvelope->message.get();
			DispatchMessage(fCurrent, handler);
			fCurrent = nullptr;
			fCurrentEnvelope.reset();
		}
		// After a Quit() from this thread, the lock is kept until the looper is gone.
		if (IsQuitting()) {
			fEndedLocked = true;
			return;
		}
		Unlock();
	}
}

void BLooper::LoopEnded()
{
}

bool BLooper::IsQuitting() const
{
	std::lock_guard guard(fQueueMutex);
	return fQuitting;
}

void BLooper::AddHandler(BHandler* handler)
{
	if (handler == NULL || handler->fLooper != nullptr)
		return;
	{
		std::lock_guard guard(fQueueMutex);
		fHandlers.push_back(handler);
	}
	handler->fLooper = this;
	if (handler->fNextHandler == nullptr)
		handler->fNextHandler = this;
}

// The handler is not deleted and belongs to the caller again. Messages already queued for it stay
// there until Loop discards them.
bool BLooper::RemoveHandler(BHandler* handler)
{
	if (handler == NULL || handler == this)
		return false;
	{
		std::lock_guard guard(fQueueMutex);
		auto it = std::find(fHandlers.begin(), fHandlers.end(), handler);
		if (it == fHandlers.end())
			return false;
		fHandlers.erase(it);
	}
	handler->fLooper = nullptr;
	if (handler->fNextHandler == this)
		handler->fNextHandler = nullptr;
	if (fPreferred == handler)
		fPreferred = nullptr;
	return true;
}

int32 BLooper::CountHandlers() const
{
	std::lock_guard guard(fQueueMutex);
	return (int32)fHandlers.size();
}

BHandler* BLooper::HandlerAt(int32 index) const
{
	std::lock_guard guard(fQueueMutex);
	if (index < 0 || (size_t)index >= fHandlers.size())
		return NULL;
	return fHandlers[(size_t)index];
}

BHandler* BLooper::PreferredHandler() const
{
	return fPreferred;
}

// NULL sends preferred messages to the looper itself; a handler that was not added here is
// ignored.
void BLooper::SetPreferredHandler(BHandler* handler)
{
	if (handler != NULL && !HasHandler(handler))
		return;
	fPreferred = handler;
}

bool BLooper::Lock()
{
	// The local reference keeps the lock alive if the looper is deleted during the wait.
	std::shared_ptr<BMessenger::Token> token = fToken;
	return token->Lock(-1, NULL);
}

// A negative timeout waits without limit; B_BAD_PORT_ID means that the looper went away meanwhile.
status_t BLooper::LockWithTimeout(bigtime_t timeout)
{
	std::shared_ptr<BMessenger::Token> token = fToken;
	status_t status;
	token->Lock(timeout, &status);
	return status;
}

void BLooper::Unlock()
{
	fToken->Unlock();
}

bool BLooper::IsLocked() const
{
	return fToken->lock.IsLocked();
}

thread_id BLooper::Thread() const
{
	return fThread;
}

thread_id BLooper::LockingThread() const
{
	return fToken->lockingThread;
}

BMessage* BLooper::CurrentMessage() const
{
	return fCurrent;
}

// The caller owns the result. The envelope stays but is now empty, so a second call during the
// same dispatch returns NULL.
BMessage* BLooper::DetachCurrentMessage()
{
	if (!fCurrentEnvelope)
		return NULL;
	fCurrent = nullptr;
	return fCurrentEnvelope->message.release();
}

int32 BLooper::CountQueuedMessages() const
{
	std::lock_guard guard(fQueueMutex);
	return (int32)fQueue.size();
}

BLooper* BLooper::LooperForThread(thread_id thread)
{
	LooperThreads& threads = looper_threads();
	std::lock_guard guard(threads.mutex);
	auto it = threads.loopers.find(thread);
	return it == threads.loopers.end() ? NULL : it->second;
}

// Moves the looper's table entry to another thread id; a negative id leaves it without one.
void BLooper::BindThread(thread_id thread)
{
	LooperThreads& threads = looper_threads();
	std::lock_guard guard(threads.mutex);
	auto it = threads.loopers.find(fThread);
	if (it != threads.loopers.end() && it->second == this)
		threads.loopers.erase(it);
	fThread = thread;
	if (thread >= 0)
		threads.loopers[thread] = this;
}
