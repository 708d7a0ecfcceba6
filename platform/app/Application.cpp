/*
 * Runs the application's message loop, keeps the registry of its windows, and makes a second start
 * of a single-launch program hand over to the first. The constructor publishes the global pointer
 * and settles the launch question before any loop runs. Run() then loops on the calling thread,
 * and once the loop ends it stops listening for other starts, closes the remaining windows and
 * waits for their threads, in that order. The registry has its own mutex, since other threads use
 * it; code that locks or messages windows works on a copy of the messengers, with that mutex
 * released.
 */
#include <Application.h>

#include <AppDefs.h>
#include <Message.h>
#include <Resources.h>
#include <TypeConstants.h>

#include "LaunchGuard.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include <unistd.h>

BApplication* be_app = NULL;
BMessenger be_app_messenger;

struct BApplication::Impl {
	struct Window {
		BWindow* window;
		BLooper* looper;
		// Used to reach the window later: LockTarget fails when the window is gone, where the bare
		// pointers would dangle.
		BMessenger messenger;
	};

	std::string signature;
	std::unique_ptr<LaunchGuard> launch;
	mutable std::mutex windowsMutex;
	std::vector<Window> windows;

	// Returns a copy so that callers can lock and close windows without holding windowsMutex. A
	// window takes that mutex in RemoveWindow as it goes, so holding it meanwhile could deadlock.
	std::vector<BMessenger> WindowMessengers() const
	{
		std::lock_guard guard(windowsMutex);
		std::vector<BMessenger> result;
		for (const Window& window : windows)
			result.push_back(window.messenger);
		return result;
	}
};

static bool valid_signature(const char* signature)
{
	static const char kPrefix[] = "application/";
	if (signature == NULL || strncasecmp(signature, kPrefix, sizeof(kPrefix) - 1) != 0)
		return false;
	size_t length = strlen(signature);
	// The prefix has 12 characters, so lengths 13 to 239 pass: "application/" alone is refused,
	// "application/x" is taken.
	if (length == sizeof(kPrefix) - 1 || length >= 240)
		return false;
	for (size_t i = 0; i < length; i++) {
		unsigned char c = (unsigned char)signature[i];
		if (c <= ' ' || c >= 127)
			return false;
	}
	return true;
}

BApplication::BApplication(const char* signature)
	: BApplication(signature, NULL)
{
}

BApplication::BApplication(const char* signature, status_t* error)
	: BLooper("application"),
	  fImpl(std::make_unique<Impl>())
{
	// Run() goes on using the object after Loop() returns, so the end of the loop must not delete
	// it.
	fDeleteOnEnd = false;
	fImpl->signature = signature != NULL ? signature : "";
	fInitStatus = valid_signature(signature) ? B_OK : B_BAD_VALUE;
	be_app = this;
	be_app_messenger = BMessenger(this);
	// A bad signature skips the launch check, but the object still becomes be_app; the caller
	// learns of it through error or InitCheck().
	if (fInitStatus == B_OK)
		CheckLaunch();
	if (error != NULL)
		*error = fInitStatus;
}

// The launch flags come from the executable's BEOS:APP_FLAGS resource; without it, any number
// of instances may run. A second start of a single-launch application ends here, with status 0.
void BApplication::CheckLaunch()
{
	uint32 flags = B_MULTIPLE_LAUNCH;
	BResources* resources = AppResources();
	size_t size = 0;
	const void* data = resources != NULL
		? resources->LoadResource(B_APP_FLAGS_TYPE, "BEOS:APP_FLAGS", &size) : NULL;
	if (data != NULL && size == sizeof(uint32))
		memcpy(&flags, data, sizeof(flags));
	// Only the two lowest bits choose the mode: flags 0x5 give multiple launch, flags 0xC give
	// single launch.
	uint32 mode = flags & B_LAUNCH_MASK;
	if (mode != B_SINGLE_LAUNCH && mode != B_EXCLUSIVE_LAUNCH)
		return;
	fImpl->launch = std::make_unique<LaunchGuard>(fImpl->signature.c_str());
	// The callback runs on the guard's listener thread, not on the application's own.
	status_t status = fImpl->launch->Claim([this] { ActivateWindows(); });
	if (status == B_BUSY) {
		// Nothing of this process is kept, and the display may still be opening on a thread of
		// its own: exit()'s library destructors (Xlib's) would tear its state down under it.
		fflush(NULL);
		_exit(0);
	}
	// The application still runs, but the user must know that a second start makes a second one.
	if (status != B_OK)
		fprintf(stderr, "%s: single launch is off: %s\n", program_invocation_short_name,
			fImpl->launch->Problem().c_str());
}

BResources* BApplication::AppResources()
{
	// Opened on the first call and kept for the life of the process, so data loaded from it stays
	// valid for callers.
	static BResources* sResources = [] {
		BResources* resources = new BResources("/proc/self/exe");
		return resources;
	}();
	return sResources->InitCheck() == B_OK ? sResources : NULL;
}

BApplication::~BApplication()
{
	// Ends the listener thread first, since its callback uses this object and its window registry.
	fImpl->launch.reset();
	if (be_app == this) {
		be_app = NULL;
		be_app_messenger = BMessenger();
	}
}

status_t BApplication::InitCheck() const
{
	return fInitStatus;
}

thread_id BApplication::Run()
{
	thread_id self = find_thread(NULL);
	BindThread(self);
	ReleaseInitialLock();
	// Only queued here; ReadyToRun() is called once Loop() dispatches it.
	PostMessage(B_READY_TO_RUN);
	Loop();
	// The loop can end with the looper still locked. The lock is given back before the waiting
	// below, as a window's thread that needed it could otherwise never end.
	if (fEndedLocked) {
		fEndedLocked = false;
		Unlock();
	}
	// From here a later start waits for this process to end instead of handing over to it.
	if (fImpl->launch)
		fImpl->launch->StopListening();
	CloseRemainingWindows();
	WaitForWindows();
	return self;
}

void BApplication::Quit()
{
	// The application object is not deleted: Run() returns to its caller instead.
	RequestQuit();
}

// Asks in the order of registration and closes each window as soon as it agrees. If the second of
// three refuses, the first is already closed and the third is never asked.
bool BApplication::QuitRequested()
{
	for (const BMessenger& messenger : fImpl->WindowMessengers()) {
		if (messenger.LockTarget() != B_OK)
			continue;
		BLooper* window = messenger.Target(NULL);
		if (window == nullptr)
			continue;
		if (window->IsQuitting()) {
			window->Unlock();
			continue;
		}
		if (!window->QuitRequested()) {
			window->Unlock();
			return false;
		}
		// No Unlock() here: Quit() is called with the lock held and the window is not touched
		// afterwards.
		window->Quit();
	}
	return true;
}

// Windows that are still open once the loop has ended (Quit() was called without asking them)
// are closed without asking.
void BApplication::CloseRemainingWindows()
{
	for (const BMessenger& messenger : fImpl->WindowMessengers()) {
		if (messenger.LockTarget() != B_OK)
			continue;
		BLooper* window = messenger.Target(NULL);
		if (window->IsQuitting())
			window->Unlock();
		else
			window->Quit();
	}
}

// Repeats until no unwaited thread is left, because a window may open another while it closes. The
// threads are collected under the mutex but waited for without it, so that ending windows can
// remove themselves.
void BApplication::WaitForWindows()
{
	thread_id self = find_thread(NULL);
	std::set<thread_id> waited;
	for (;;) {
		std::vector<thread_id> threads;
		{
			std::lock_guard guard(fImpl->windowsMutex);
			for (const Impl::Window& window : fImpl->windows) {
				thread_id thread = window.looper->Thread();
				// Skips windows whose thread has not started, the calling thread, which would wait
				// for itself, and threads already waited for.
				if (thread >= 0 && thread != self && waited.count(thread) == 0)
					threads.push_back(thread);
			}
		}
		if (threads.empty())
			return;
		for (thread_id thread : threads) {
			wait_for_thread(thread, NULL);
			waited.insert(thread);
		}
	}
}

void BApplication::ReadyToRun()
{
}

void BApplication::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (message == NULL || handler != this) {
		BLooper::DispatchMessage(message, handler);
		return;
	}
	switch (message->what) {
		case B_READY_TO_RUN:
			ReadyToRun();
			break;
		case B_ABOUT_REQUESTED:
			AboutRequested();
			break;
		case B_REFS_RECEIVED:
			RefsReceived(message);
			break;
		case B_ARGV_RECEIVED: {
			int32 argc = 0;
			if (message->FindInt32("argc", &argc) != B_OK || argc <= 0)
				break;
			std::vector<std::string> args;
			std::vector<char*> argv;
			for (int32 i = 0; i < argc; i++) {
				const char* arg = message->FindString("argv", i);
				// A missing string becomes an empty one, so later arguments keep their index.
				args.push_back(arg != NULL ? arg : "");
			}
			// Pointers are taken only once args is complete, as its growth moves the strings. They
			// hold only during the ArgvReceived call.
			for (std::string& arg : args)
				argv.push_back(arg.data());
			argv.push_back(nullptr);
			ArgvReceived(argc, argv.data());
			break;
		}
		default:
			BLooper::DispatchMessage(message, handler);
	}
}

void BApplication::MessageReceived(BMessage* message)
{
	BLooper::MessageReceived(message);
}

void BApplication::ArgvReceived(int32, char**)
{
}

void BApplication::RefsReceived(BMessage*)
{
}

void BApplication::AboutRequested()
{
}

const char* BApplication::Signature() const
{
	return fImpl->signature.c_str();
}

int32 BApplication::CountWindows() const
{
	std::lock_guard guard(fImpl->windowsMutex);
	return (int32)fImpl->windows.size();
}

BWindow* BApplication::WindowAt(int32 index) const
{
	std::lock_guard guard(fImpl->windowsMutex);
	if (index < 0 || (size_t)index >= fImpl->windows.size())
		return NULL;
	return fImpl->windows[(size_t)index].window;
}

bool BApplication::IsLaunching() const
{
	return true;
}

void BApplication::AddWindow(BWindow* window, BLooper* looper)
{
	if (window == NULL || looper == NULL)
		return;
	std::lock_guard guard(fImpl->windowsMutex);
	for (const Impl::Window& known : fImpl->windows) {
		// A window registered twice keeps its first entry, so one RemoveWindow is enough.
		if (known.window == window)
			return;
	}
	fImpl->windows.push_back({window, looper, BMessenger(looper)});
}

void BApplication::RemoveWindow(BWindow* window)
{
	std::lock_guard guard(fImpl->windowsMutex);
	for (auto it = fImpl->windows.begin(); it != fImpl->windows.end(); ++it) {
		if (it->window == window) {
			fImpl->windows.erase(it);
			return;
		}
	}
}

// Called on the launch listener's thread, so it only sends messages and locks no window itself.
void BApplication::ActivateWindows()
{
	for (const BMessenger& messenger : fImpl->WindowMessengers())
		messenger.SendMessage(B_PRIVATE_ACTIVATE);
	PostMessage(B_PRIVATE_ACTIVATE);
}
