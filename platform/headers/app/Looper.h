#pragma once

#include <Handler.h>
#include <Locker.h>
#include <Messenger.h>
#include <OS.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class BMessage;

// A handler with a thread of its own and a FIFO message queue. Its thread holds the looper's
// lock while it handles a message; other threads take the same lock to exclude it.
// A new looper is locked by the thread that made it; Run() on that thread releases that lock.
class BLooper : public BHandler {
public:
	explicit BLooper(const char* name = NULL, int32 priority = B_NORMAL_PRIORITY);
	virtual ~BLooper();

	// Queues a copy (or, for the pointer form, takes ownership of nothing: the message is copied)
	// and returns at once. B_BAD_VALUE once the looper has quit.
	status_t PostMessage(uint32 command);
	status_t PostMessage(BMessage* message);
	status_t PostMessage(uint32 command, BHandler* handler, BHandler* replyTo = NULL);
	status_t PostMessage(BMessage* message, BHandler* handler, BHandler* replyTo = NULL);

	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	virtual void MessageReceived(BMessage* message);
	virtual bool QuitRequested();
	// From the looper's own thread: returns, and once the message being handled is done the loop
	// ends, LoopEnded() runs, the looper is deleted and its thread ends; messages still queued are
	// dropped. From another thread (which should hold the lock; every level it holds is given up):
	// makes the looper quit and waits until its thread has ended. On a looper that was never Run,
	// deletes it at once.
	virtual void Quit();
	// Starts the looper's thread. Returns its id.
	virtual thread_id Run();

	void AddHandler(BHandler* handler);
	bool RemoveHandler(BHandler* handler);
	int32 CountHandlers() const;
	BHandler* HandlerAt(int32 index) const;
	BHandler* PreferredHandler() const;
	void SetPreferredHandler(BHandler* handler);

	// False (not locked) when the looper has gone meanwhile.
	bool Lock();
	status_t LockWithTimeout(bigtime_t timeout);
	void Unlock();
	bool IsLocked() const;
	thread_id Thread() const;
	thread_id LockingThread() const;

	BMessage* CurrentMessage() const;
	BMessage* DetachCurrentMessage();

	// Messages waiting in the queue.
	int32 CountQueuedMessages() const;

	static BLooper* LooperForThread(thread_id thread);

protected:
	// Runs the loop on the calling thread until the looper quits; BApplication::Run uses it.
	// When it ends after a message whose handling called Quit(), the lock is still held.
	void Loop();
	// Called on the looper's thread once the loop has ended, before deletion.
	virtual void LoopEnded();
	bool IsQuitting() const;

private:
	friend class BApplication;
	friend class BMessenger;
	struct Envelope;
	static status_t ThreadEntry(void* data);
	bool WaitForMessage();
	bool NextMessage(std::unique_ptr<Envelope>* out);
	status_t Enqueue(std::unique_ptr<Envelope> envelope);
	bool HasHandler(const BHandler* handler) const; // takes fQueueMutex
	void RequestQuit();
	void ReleaseInitialLock();
	void BindThread(thread_id thread); // the thread that runs the loop, for BApplication

	std::shared_ptr<BMessenger::Token> fToken; // holds the lock
	bool fInitialLock = false;
	bool fEndedLocked = false; // Loop() returned with the lock held
	std::unique_ptr<Envelope> fCurrentEnvelope;
	mutable std::mutex fQueueMutex;
	std::condition_variable fQueueCond;
	std::deque<std::unique_ptr<Envelope>> fQueue;
	std::vector<BHandler*> fHandlers;
	BHandler* fPreferred = nullptr;
	BMessage* fCurrent = nullptr;
	std::atomic<thread_id> fThread{-1}; // read from any thread (Thread(), Quit)
	bool fQuitting = false;
	bool fDeleteOnEnd = true;
	std::string fThreadName;
	int32 fPriority;
};
