/*
 * Runs one thread per runner that sleeps until the next deadline, sends a copy of the stored
 * message and ends on a stop request, a failed send or a reached count.
 */
#include <MessageRunner.h>

#include <chrono>

BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval, int32 count)
	:
	fTarget(target),
	fInterval(interval),
	fCount(count)
{
	if (message == nullptr || interval <= 0 || count == 0 || !target.IsValid()) {
		fStatus = B_BAD_VALUE;
		return;
	}
	fMessage = *message;
	fThread = std::thread(&BMessageRunner::Loop, this);
}

BMessageRunner::~BMessageRunner()
{
	{
		std::lock_guard<std::mutex> guard(fLock);
		fStop = true;
		fChanged.notify_all();
	}
	if (fThread.joinable())
		fThread.join();
}

status_t BMessageRunner::InitCheck() const
{
	return fStatus;
}

void BMessageRunner::Loop()
{
	auto next = std::chrono::steady_clock::now();
	std::unique_lock<std::mutex> guard(fLock);
	for (int32 sent = 0; fCount < 0 || sent < fCount; sent++) {
		// Deadlines build on each other, not on the send's end, so delays do not add up.
		next += std::chrono::microseconds(fInterval);
		if (fChanged.wait_until(guard, next, [this] { return fStop; }))
			return;
		BMessage copy(fMessage);
		// Unlocked while sending, so the destructor can set fStop meanwhile.
		guard.unlock();
		status_t status = fTarget.SendMessage(&copy);
		guard.lock();
		if (status != B_OK)
			return;
	}
}
