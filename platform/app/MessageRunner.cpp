#include <MessageRunner.h>

#include <Message.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct BMessageRunner::Impl {
	std::mutex lock;
	std::condition_variable stopped;
	bool stop = false;
	std::thread thread;
};

BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval,
	int32 count)
	: fImpl(std::make_shared<Impl>())
{
	if (message == NULL || interval <= 0 || count == 0 || !target.IsValid()) {
		fImpl.reset();
		return;
	}
	BMessage copy(*message);
	std::shared_ptr<Impl> impl = fImpl;
	fImpl->thread = std::thread([impl, target, copy, interval, count] {
		auto next = std::chrono::steady_clock::now();
		for (int32 sent = 0; count < 0 || sent < count; sent++) {
			next += std::chrono::microseconds(interval);
			std::unique_lock<std::mutex> guard(impl->lock);
			if (impl->stopped.wait_until(guard, next, [&] { return impl->stop; }))
				return;
			// Sent under the lock, so that the destructor waits for a send under way.
			BMessage message(copy);
			if (target.SendMessage(&message) != B_OK)
				return;
		}
	});
}

BMessageRunner::~BMessageRunner()
{
	if (fImpl == nullptr)
		return;
	{
		std::lock_guard<std::mutex> guard(fImpl->lock);
		fImpl->stop = true;
	}
	fImpl->stopped.notify_all();
	fImpl->thread.join();
}

status_t BMessageRunner::InitCheck() const
{
	return fImpl != nullptr ? B_OK : B_BAD_VALUE;
}
