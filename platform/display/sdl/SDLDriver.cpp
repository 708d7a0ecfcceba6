#include "SDLDriver.h"

#include <AppDefs.h>
#include <FindDirectory.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <OS.h>
#include <Path.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <locale.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SDLAppIcon.h"
#include "SDLSurface.h"
#include "SDLWaylandSeat.h"
#include "SDLX11Hints.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xproto.h>

static const int kStartTimeoutSeconds = 15;
static const int kIdlePumpMs = 20;
static const int kFirstFrameWaitMs = 100;

static XErrorHandler sDefaultXErrorHandler = NULL;

// SDL wakes its waiting display thread with a message sent to a window of ours, over a
// connection of its own, and places a window it is told of against the root window; a window
// destroyed at that moment makes the request fail, and Xlib's default handler would end the
// process for it.
static int
ignore_send_to_gone_window(Display* display, XErrorEvent* error)
{
	if (error->error_code == BadWindow
		&& (error->request_code == X_SendEvent || error->request_code == X_TranslateCoords))
		return 0;
	// The drop connection talks to other programs' windows, which may go at any time.
	if (SDLXdndTarget::OwnsDisplay(display))
		return 0;
	return sDefaultXErrorHandler != NULL ? sDefaultXErrorHandler(display, error) : 0;
}

namespace {

// The one opening of the display: begun by begin_sdl_driver() or the first create_sdl_driver(),
// finished by that. Never destroyed: the process may end while it opens.
struct Opening {
	std::mutex lock;
	SDLDriver* begun = nullptr;
	bool finished = false;
	SDLDriver* driver = nullptr;
	std::string error;
	// The thread that began it keeps a copy of its locale until the display is open.
	pthread_t opener;
	locale_t own = (locale_t)0;
	locale_t before = (locale_t)0;
};

Opening& TheOpening()
{
	static Opening* opening = new Opening;
	return *opening;
}

// A process that ends while the display opens waits for SDL's start: exit() would tear the
// libraries' state down under it.
void AwaitOpening()
{
	Opening& opening = TheOpening();
	std::lock_guard<std::mutex> guard(opening.lock);
	if (!opening.finished && opening.begun != nullptr)
		opening.begun->AwaitStart();
}

} // namespace

void
begin_sdl_driver()
{
	Opening& opening = TheOpening();
	std::lock_guard<std::mutex> guard(opening.lock);
	if (opening.begun != nullptr || opening.finished)
		return;
	// SDL switches the process's locale while it opens the X input method, and this thread goes
	// on meanwhile: in a copy of the locale it has.
	if (uselocale((locale_t)0) == LC_GLOBAL_LOCALE) {
		opening.own = duplocale(LC_GLOBAL_LOCALE);
		if (opening.own != (locale_t)0) {
			opening.before = uselocale(opening.own);
			opening.opener = pthread_self();
		}
	}
	opening.begun = SDLDriver::Begin();
	atexit(AwaitOpening);
}

DisplayDriver*
create_sdl_driver(std::string* error)
{
	Opening& opening = TheOpening();
	std::lock_guard<std::mutex> guard(opening.lock);
	if (!opening.finished) {
		SDLDriver* begun = opening.begun != nullptr ? opening.begun : SDLDriver::Begin();
		opening.begun = nullptr;
		bool answered = false;
		opening.driver = SDLDriver::Finish(begun, &opening.error, &answered);
		opening.finished = true;
		// A display that never answered may still switch the locale: the copy is kept then.
		if (!answered)
			opening.opener = pthread_t();
	}
	if (opening.own != (locale_t)0 && pthread_equal(opening.opener, pthread_self())) {
		uselocale(opening.before);
		freelocale(opening.own);
		opening.own = (locale_t)0;
	}
	if (opening.driver == nullptr && error != NULL)
		*error = opening.error;
	return opening.driver;
}

SDLDriver*
SDLDriver::Begin()
{
	SDLDriver* driver = new SDLDriver();
	// Before the display thread reads the environment: no thread may change it while others read.
	PrepareEnvironment();
	driver->fThread = std::thread([driver]() { driver->ThreadMain(); });
	// Made beside SDL's start and the caller's work; the first window takes them.
	driver->fIconsMade = std::async(std::launch::async, SDLAppIcon::Images);
	return driver;
}

SDLDriver*
SDLDriver::Finish(SDLDriver* driver, std::string* error, bool* answered)
{
	std::unique_lock<std::mutex> lock(driver->fStartLock);
	*answered = driver->fStartCond.wait_for(lock, std::chrono::seconds(kStartTimeoutSeconds),
		[driver]() { return driver->fStarted; });
	if (!*answered) {
		*error = "cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?): no answer from the display "
			"server within " + std::to_string(kStartTimeoutSeconds) + " seconds";
		// A display thread that never answered is left behind rather than waited for.
		lock.unlock();
		driver->fThread.detach();
		return nullptr;
	}
	if (driver->fStartOK)
		return driver;
	*error = driver->fStartError;
	lock.unlock();
	driver->fThread.join();
	delete driver;
	return nullptr;
}

void
SDLDriver::AwaitStart()
{
	std::unique_lock<std::mutex> lock(fStartLock);
	fStartCond.wait_for(lock, std::chrono::seconds(kStartTimeoutSeconds), [this]() { return fStarted; });
}

SDLDriver::SDLDriver()
	:
	fJobFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

SDLDriver::~SDLDriver()
{
	if (fThread.joinable()) {
		Post([this]() { fQuit = true; });
		fThread.join();
	}
	if (fJobFd >= 0)
		close(fJobFd);
}

namespace {

// Opening the X input method reads the locale's Compose table, half a megabyte a character at a
// time; with a cache folder of the user's, libX11 does that once and maps what it made of it on
// later starts. One the user chose is kept.
void KeepComposeTable()
{
	if (getenv("XCOMPOSECACHE") != NULL)
		return;
	BPath cache;
	if (find_directory(B_USER_CACHE_DIRECTORY, &cache, true) != B_OK)
		return;
	// Beside the program's own folder: the compiled table is libX11's, for any program.
	std::string folder = std::string(cache.Path()) + "/libx11";
	mkdir(folder.c_str(), 0700);
	folder += "/compose";
	if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
		setenv("XCOMPOSECACHE", folder.c_str(), 0);
}

} // namespace

void
SDLDriver::PrepareEnvironment()
{
	KeepComposeTable();
	// The class desktop entries and docks tie the windows to (WM_CLASS, Wayland's app_id),
	// whichever program runs them. SDL 2.26 reads these from the environment.
	setenv("SDL_VIDEO_X11_WMCLASS", "Tessolt", 0);
	setenv("SDL_VIDEO_WAYLAND_WMCLASS", "Tessolt", 0);
}

bool
SDLDriver::InitVideo(std::string* error)
{
	SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
	SDL_SetHint(SDL_HINT_APP_NAME, "Tessolt");
	SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
	SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
	SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
	SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
	SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
	// Frames go to the window through the native path (MIT-SHM on X11), no GL needed.
	SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
	// Only a desktop display: never the console's framebuffer.
	const char* reason = "cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?): ";
	const char* wayland = getenv("WAYLAND_DISPLAY");
	const char* x11 = getenv("DISPLAY");
	bool haveWayland = wayland != NULL && *wayland != '\0';
	bool haveX11 = x11 != NULL && *x11 != '\0';
	const char* driverHint = getenv("SDL_VIDEODRIVER");
	bool chosen = driverHint != NULL && *driverHint != '\0';
	if (!chosen && !haveWayland && !haveX11) {
		*error = std::string(reason) + "neither is set";
		return false;
	}
	// A compositor without a seat would crash SDL_Init: X11 instead when there is one.
	bool mayUseWayland = chosen ? strstr(driverHint, "wayland") != NULL : haveWayland;
	if (mayUseWayland) {
		std::string why;
		if (!sdl_wayland_has_seat(&why)) {
			if (chosen || !haveX11) {
				*error = std::string(reason) + why + " (WAYLAND_DISPLAY=" + (haveWayland ? wayland : "") + ")";
				return false;
			}
			haveWayland = false;
		}
	}
	if (!chosen)
		SDL_SetHint(SDL_HINT_VIDEODRIVER, haveX11 && haveWayland ? "x11,wayland" : haveX11 ? "x11" : "wayland");
	if (SDL_Init(SDL_INIT_VIDEO) != 0) {
		*error = std::string(reason) + SDL_GetError();
		if (haveX11)
			*error += std::string(" (DISPLAY=") + x11 + ")";
		if (haveWayland)
			*error += std::string(" (WAYLAND_DISPLAY=") + wayland + ")";
		// A failed start leaves SDL's hints and part of its video state behind.
		SDL_Quit();
		return false;
	}
	fWakeEvent = SDL_RegisterEvents(1);
	if (fWakeEvent == (uint32)-1) {
		*error = std::string("cannot use the display: ") + SDL_GetError();
		SDL_Quit();
		return false;
	}
	SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
	SDL_EventState(SDL_DROPTEXT, SDL_ENABLE);
	SDL_EventState(SDL_DROPBEGIN, SDL_ENABLE);
	SDL_EventState(SDL_DROPCOMPLETE, SDL_ENABLE);
	SDL_StartTextInput();
	fKeyMod = SDL_GetModState();
	const char* video = SDL_GetCurrentVideoDriver();
	fPlacesWindows = video != NULL && strcmp(video, "x11") == 0;
	// The drop target starts once the first frame is out (see StartXdnd).
	if (fPlacesWindows)
		sDefaultXErrorHandler = XSetErrorHandler(ignore_send_to_gone_window);

	int32 scale = 0;
	if (const char* gdkScale = getenv("GDK_SCALE")) {
		char* end = nullptr;
		long value = strtol(gdkScale, &end, 10);
		if (end != gdkScale && *end == '\0' && value >= 1)
			scale = (int32)std::min(value, 8L);
	}
	if (scale == 0) {
		float ddpi = 0, hdpi = 0, vdpi = 0;
		if (SDL_GetDisplayDPI(0, &ddpi, &hdpi, &vdpi) == 0 && hdpi > 0)
			scale = ScaleFor(hdpi);
		else if (!fPlacesWindows)
			scale = 1;
		// Else the X screen's own resolution tells, read on the first window's connection (see
		// ResolveScale).
	}
	SDL_Rect bounds;
	if (SDL_GetDisplayBounds(0, &bounds) == 0) {
		fHaveBounds = true;
		fBoundsX = bounds.x;
		fBoundsY = bounds.y;
		fBoundsW = bounds.w;
		fBoundsH = bounds.h;
	}
	if (scale != 0)
		SetScale(scale);
	return true;
}

// Takes the drops for the X11 windows from now on; until it is ready, SDL's own handling of
// each window takes them. Started after the first frame, which it is no part of (or sooner when
// its connection is needed). Display thread only.
void
SDLDriver::StartXdnd()
{
	if (!fPlacesWindows || fXdndStarted)
		return;
	fXdndStarted = true;
	fXdnd = SDLXdndTarget::Start([this](unsigned long window, int x, int y, const std::string& data) {
		Post([this, window, x, y, data]() { DeliverXdnd(window, x, y, data); });
	});
	if (fXdnd == nullptr)
		return;
	for (auto& [token, native] : fNatives) {
		SDL_SysWMinfo info;
		SDL_VERSION(&info.version);
		if (native->xwindow != 0 && SDL_GetWindowWMInfo(native->window, &info) && info.subsystem == SDL_SYSWM_X11)
			fXdnd->Adopt(info.info.x11.display, native->xwindow);
	}
}

void
SDLDriver::ThreadMain()
{
	fThreadID = std::this_thread::get_id();
	std::string error;
	bool ok = InitVideo(&error);
	{
		std::lock_guard<std::mutex> lock(fStartLock);
		fStarted = true;
		fStartOK = ok;
		fStartError = error;
	}
	fStartCond.notify_all();
	if (!ok)
		return;

	SDL_Event event;
	while (!fQuit) {
		int timeout = -1;
		if (fFocusDeadline != 0)
			timeout = std::max(0, (int)(int32)(fFocusDeadline - SDL_GetTicks()));
		int frameWait = FirstFrameWait();
		if (fNatives.empty() || frameWait > 0) {
			// SDL can only be woken through a window: without one it would look for events
			// every millisecond, and the first window would wait for that. A window just shown
			// waits here for its first frame, which goes out before the events of its showing.
			if (frameWait > 0 && (timeout < 0 || frameWait < timeout))
				timeout = frameWait;
			WaitForJobs(timeout);
			RunJobs();
			while (!fQuit && SDL_PollEvent(&event))
				Dispatch(event);
			if (fMenus != nullptr)
				fMenus->Dispatch();
		} else if (MenusShown() && fWayland != nullptr) {
			// SDL's wait does not end for events of the menus' own queue: the display thread
			// waits on the connection itself.
			WaitForDisplay(timeout);
			RunJobs();
			while (!fQuit && SDL_PollEvent(&event))
				Dispatch(event);
			fMenus->Dispatch();
		} else if (SDL_WaitEventTimeout(&event, timeout)) {
			Dispatch(event);
			while (!fQuit && SDL_PollEvent(&event))
				Dispatch(event);
			if (fMenus != nullptr)
				fMenus->Dispatch();
		}
		RunJobs();
		EndOfPump();
	}
	fNatives.clear();
	fMenus.reset();
	fXdnd.reset();
	if (fIcon != NULL)
		SDL_FreeSurface(fIcon);
	SDL_Quit();
}

void
SDLDriver::Post(std::function<void()> job)
{
	bool idle, polling;
	{
		std::lock_guard<std::mutex> lock(fJobLock);
		fJobs.push_back(std::move(job));
		idle = fIdle;
		polling = fPolling;
	}
	if (idle) {
		fJobCond.notify_one();
		return;
	}
	if (polling) {
		uint64_t one = 1;
		(void)!write(fJobFd, &one, sizeof(one));
		return;
	}
	if (!fWakePending.exchange(true)) {
		SDL_Event wake;
		SDL_zero(wake);
		wake.type = fWakeEvent;
		// A full queue drops the wake; the next job tries again.
		if (SDL_PushEvent(&wake) <= 0)
			fWakePending = false;
	}
}

void
SDLDriver::PostAndWait(const std::function<void()>& job)
{
	if (OnDisplayThread()) {
		job();
		return;
	}
	std::promise<void> done;
	std::future<void> finished = done.get_future();
	Post([&]() {
		job();
		done.set_value();
	});
	finished.wait();
}

// Waits for a job, for at most timeout ms (or kIdlePumpMs, so that SDL's own events still
// come in), where SDL's own wait is not used (see ThreadMain).
void
SDLDriver::WaitForJobs(int timeout)
{
	if (timeout < 0 || timeout > kIdlePumpMs)
		timeout = kIdlePumpMs;
	std::unique_lock<std::mutex> lock(fJobLock);
	fIdle = true;
	fJobCond.wait_for(lock, std::chrono::milliseconds(timeout), [this]() { return !fJobs.empty(); });
	fIdle = false;
}

// How long (ms) the display thread waits for the first frame of an X11 window it has shown,
// before it goes back to SDL's wait; 0 when none is awaited.
int
SDLDriver::FirstFrameWait()
{
	if (!fPlacesWindows)
		return 0;
	int wait = 0;
	uint32 now = SDL_GetTicks();
	for (auto& [token, native] : fNatives) {
		if (!native->shown || native->presented)
			continue;
		int left = kFirstFrameWaitMs - (int)(now - native->shownTicks);
		wait = std::max(wait, left);
	}
	return wait;
}

bool
SDLDriver::OnDisplayThread() const
{
	return std::this_thread::get_id() == fThreadID;
}

void
SDLDriver::RunJobs()
{
	fWakePending = false;
	for (;;) {
		std::function<void()> job;
		{
			std::lock_guard<std::mutex> lock(fJobLock);
			if (fJobs.empty())
				return;
			job = std::move(fJobs.front());
			fJobs.pop_front();
		}
		job();
	}
}

DisplaySurface*
SDLDriver::CreateSurface(const SurfaceOptions& options, const BMessenger& target)
{
	SDLSurface* surface = new SDLSurface(this, options, target);
	if (surface->Token() == 0) {
		delete surface;
		return nullptr;
	}
	return surface;
}
