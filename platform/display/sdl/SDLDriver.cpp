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
#include <sys/stat.h>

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
// connection of its own; a window destroyed at that moment makes the send fail, and Xlib's
// default handler would end the process for it.
static int
ignore_send_to_gone_window(Display* display, XErrorEvent* error)
{
	if (error->error_code == BadWindow && error->request_code == X_SendEvent)
		return 0;
	// The drop connection talks to other programs' windows, which may go at any time.
	if (SDLXdndTarget::OwnsDisplay(display))
		return 0;
	return sDefaultXErrorHandler != NULL ? sDefaultXErrorHandler(display, error) : 0;
}

DisplayDriver*
create_sdl_driver(std::string* error)
{
	static std::mutex lock;
	static SDLDriver* driver = nullptr;
	static std::string firstError;
	std::lock_guard<std::mutex> guard(lock);
	if (driver == nullptr && firstError.empty())
		driver = SDLDriver::Create(&firstError);
	if (driver == nullptr && error != NULL)
		*error = firstError;
	return driver;
}

SDLDriver*
SDLDriver::Create(std::string* error)
{
	SDLDriver* driver = new SDLDriver();
	if (!driver->Start(error)) {
		// A display thread that never answered is left behind rather than waited for.
		if (driver->fThread.joinable()) {
			if (driver->fStarted)
				driver->fThread.join();
			else {
				driver->fThread.detach();
				return nullptr;
			}
		}
		delete driver;
		return nullptr;
	}
	return driver;
}

SDLDriver::SDLDriver()
{
}

SDLDriver::~SDLDriver()
{
	if (fThread.joinable()) {
		Post([this]() { fQuit = true; });
		fThread.join();
	}
}

bool
SDLDriver::Start(std::string* error)
{
	fThread = std::thread([this]() { ThreadMain(); });
	// Made here while SDL starts; the windows take it once they are made.
	fIcons = SDLAppIcon::Images();
	std::unique_lock<std::mutex> lock(fStartLock);
	if (!fStartCond.wait_for(lock, std::chrono::seconds(kStartTimeoutSeconds), [this]() { return fStarted; })) {
		*error = "cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?): no answer from the display "
			"server within " + std::to_string(kStartTimeoutSeconds) + " seconds";
		return false;
	}
	if (!fStartOK)
		*error = fStartError;
	return fStartOK;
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

bool
SDLDriver::InitVideo(std::string* error)
{
	KeepComposeTable();
	SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
	SDL_SetHint(SDL_HINT_APP_NAME, "Tessolt");
	// The class desktop entries and docks tie the windows to (WM_CLASS, Wayland's app_id),
	// whichever program runs them. SDL 2.26 reads these from the environment.
	setenv("SDL_VIDEO_X11_WMCLASS", "Tessolt", 0);
	setenv("SDL_VIDEO_WAYLAND_WMCLASS", "Tessolt", 0);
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

int32
SDLDriver::ScaleFor(float dpi)
{
	return dpi > 0 ? std::clamp((int32)std::lround(dpi / 96.0f), (int32)1, (int32)8) : 1;
}

void
SDLDriver::SetScale(int32 scale)
{
	std::lock_guard<std::mutex> lock(fScreenLock);
	if (fHaveBounds)
		fScreen = BRect(fBoundsX / scale, fBoundsY / scale, (fBoundsX + fBoundsW) / scale - 1,
			(fBoundsY + fBoundsH) / scale - 1);
	fScale = scale;
}

// Where SDL knows no resolution on X11: the X screen's own, over display (SDL's connection, once
// there is a window), else over the drop target's connection. Display thread only.
void
SDLDriver::ResolveScale(Display* display)
{
	if (fScale != 0)
		return;
	float dpi = 0;
	if (display != NULL) {
		int screen = DefaultScreen(display);
		if (DisplayWidthMM(display, screen) > 0)
			dpi = DisplayWidth(display, screen) * 25.4f / DisplayWidthMM(display, screen);
	} else {
		StartXdnd();
		if (fXdnd != nullptr)
			dpi = fXdnd->ScreenDPI();
	}
	SetScale(ScaleFor(dpi));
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
		// SDL's wait does not end for events of the menus' own queue: they are looked for often.
		if (fNatives.empty() || frameWait > 0 || MenusShown()) {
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
	bool idle;
	{
		std::lock_guard<std::mutex> lock(fJobLock);
		fJobs.push_back(std::move(job));
		idle = fIdle;
	}
	if (idle) {
		fJobCond.notify_one();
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

BRect
SDLDriver::ScreenFrame() const
{
	Scale();
	std::lock_guard<std::mutex> lock(fScreenLock);
	return fScreen;
}

int32
SDLDriver::Scale() const
{
	int32 scale = fScale;
	if (scale != 0)
		return scale;
	// Asked before any window has told it.
	SDLDriver* self = const_cast<SDLDriver*>(this);
	self->PostAndWait([self]() { self->ResolveScale(NULL); });
	return fScale;
}

status_t
SDLDriver::SetClipboardText(const std::string& text)
{
	status_t result = B_ERROR;
	PostAndWait([&]() { result = SDL_SetClipboardText(text.c_str()) == 0 ? B_OK : B_ERROR; });
	return result;
}

status_t
SDLDriver::GetClipboardText(std::string* text)
{
	status_t result = B_ERROR;
	PostAndWait([&]() {
		char* clip = SDL_GetClipboardText();
		if (clip == NULL)
			return;
		*text = clip;
		SDL_free(clip);
		result = B_OK;
	});
	return result;
}

// #pragma mark - surfaces (display thread)

int32
SDLDriver::MakeNative(const SurfaceOptions& options, const BMessenger& target, std::shared_ptr<Frame> frame)
{
	int x, y, w, h;
	auto place = [&](int32 scale) {
		x = (int)std::lround(options.frame.left) * scale;
		y = (int)std::lround(options.frame.top) * scale;
		w = std::max(1, (int)std::lround(options.frame.Width()) + 1) * scale;
		h = std::max(1, (int)std::lround(options.frame.Height()) + 1) * scale;
	};
	// Not known yet on X11 before the first window, which is made as for a scale of 1 and
	// corrected when its connection tells otherwise.
	int32 scale = fScale != 0 ? (int32)fScale : 1;
	place(scale);
	Uint32 flags = SDL_WINDOW_HIDDEN;
	switch (options.kind) {
		case SURFACE_NORMAL:
			if (options.resizable)
				flags |= SDL_WINDOW_RESIZABLE;
			break;
		case SURFACE_MODAL:
			SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE_DIALOG");
			break;
		case SURFACE_POPUP:
			flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR;
			// SDL 2.26 makes a Wayland pop-up menu a tooltip under the pointer, and crashes
			// where no window has the pointer: there it is a borderless window of its parent.
			if (fPlacesWindows)
				flags |= SDL_WINDOW_POPUP_MENU;
			break;
	}
	SDL_Window* window = SDL_CreateWindow(options.title.c_str(), x, y, w, h, flags);
	if (options.kind == SURFACE_MODAL)
		SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, NULL);
	if (window == NULL)
		return 0;
	// Before the key or click that opens a menu: its grab names that event.
	StartMenus(window);
	SDL_SysWMinfo info;
	SDL_VERSION(&info.version);
	bool x11 = SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
	if (fScale == 0) {
		ResolveScale(x11 ? info.info.x11.display : NULL);
		if (fScale != scale) {
			place(fScale);
			SDL_SetWindowPosition(window, x, y);
			SDL_SetWindowSize(window, w, h);
		}
	}
	for (SDLAppIcon::Image& icon : fIcons) {
		if (fIcon == NULL && icon.side == SDLAppIcon::kSide)
			fIcon = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels.data(), icon.side, icon.side, 32, icon.side * 4,
				SDL_PIXELFORMAT_ARGB8888);
	}
	if (fIcon != NULL && options.kind != SURFACE_POPUP) {
		SDL_SetWindowIcon(window, fIcon);
		// SDL gives X11 the one size; the window manager and the taskbar pick from all of them.
		if (x11)
			SDLX11Hints::SetIcons(info.info.x11.display, info.info.x11.window, fIcons);
	}
	// A fixed size, told as such: tiling compositors (sway) then float the window. SDL makes an
	// X11 window of fixed size with these bounds already.
	if (!(flags & SDL_WINDOW_RESIZABLE) && !fPlacesWindows) {
		SDL_SetWindowMinimumSize(window, w, h);
		SDL_SetWindowMaximumSize(window, w, h);
	}

	auto native = std::make_unique<Native>();
	native->x = x;
	native->y = y;
	native->width = w;
	native->height = h;
	native->token = fNextToken++;
	native->window = window;
	native->windowID = SDL_GetWindowID(window);
	if (x11) {
		native->xwindow = info.info.x11.window;
		if (fXdnd != nullptr)
			fXdnd->Adopt(info.info.x11.display, native->xwindow);
	}
	native->kind = options.kind;
	native->resizable = (flags & SDL_WINDOW_RESIZABLE) != 0;
	native->closable = options.closable;
	native->target = target;
	native->frame = std::move(frame);
	if (options.parent != nullptr)
		native->parent = static_cast<SDLSurface*>(options.parent)->Token();
	Native* parent = native->parent != 0 ? NativeFor(native->parent) : nullptr;
	if (x11) {
		// The group is the window's and its alerts' and menus', led by the top-level window.
		native->leader = parent != nullptr && parent->leader != 0 ? parent->leader : native->xwindow;
		SDLX11Hints::SetGroup(info.info.x11.display, native->xwindow, native->leader);
	}
	if (options.kind == SURFACE_MODAL && parent != nullptr && fPlacesWindows) {
		SDL_SetWindowModalFor(window, parent->window);
		if (x11)
			SDLX11Hints::SetModal(info.info.x11.display, native->xwindow, native->closable);
	}
	int32 token = native->token;
	fNatives[token] = std::move(native);
	return token;
}

void
SDLDriver::DestroyNative(int32 token)
{
	auto found = fNatives.find(token);
	if (found == fNatives.end())
		return;
	Native* native = found->second.get();
	bool popup = native->kind == SURFACE_POPUP;
	bool heldFocus = popup && native->shown && HoldsInputFocus(native);
	HideMenu(native);
	ReleaseRenderer(native);
	SDL_DestroyWindow(native->window);
	if (fLastFocus == native->windowID)
		fLastFocus = 0;
	if (fReportedActive == native->windowID)
		fReportedActive = 0;
	if (native->kind == SURFACE_MODAL && native->shown) {
		native->shown = false;
		ReturnFocus(native);
	}
	fNatives.erase(found);
	if (heldFocus)
		KeepFocusOff(nullptr);
}

SDLDriver::Native*
SDLDriver::NativeFor(int32 token)
{
	auto found = fNatives.find(token);
	return found != fNatives.end() ? found->second.get() : nullptr;
}

SDLDriver::Native*
SDLDriver::NativeForWindow(uint32 windowID)
{
	if (windowID == 0)
		return nullptr;
	for (auto& [token, native] : fNatives) {
		if (native->windowID == windowID)
			return native.get();
	}
	return nullptr;
}

void
SDLDriver::ShowNative(Native* native)
{
	if (native->shown)
		return;
	native->shown = true;
	native->shownOrder = ++fShowCounter;
	native->shownTicks = SDL_GetTicks();
	if (ShowMenu(native)) {
		Repaint(native);
		return;
	}
	SDL_ShowWindow(native->window);
	if (!fPlacesWindows) {
		// SDL's Wayland backend makes the toplevel only now; its fixed size and its parent are
		// told before the first frame, which the compositor places it by.
		if (!native->resizable) {
			int w, h;
			SDL_GetWindowSize(native->window, &w, &h);
			SDL_SetWindowMinimumSize(native->window, w, h);
			SDL_SetWindowMaximumSize(native->window, w, h);
		}
		Native* parent = native->kind != SURFACE_NORMAL ? NativeFor(native->parent) : nullptr;
		if (parent != nullptr && parent->shown)
			SDL_SetWindowModalFor(native->window, parent->window);
	}
	if (native->kind != SURFACE_POPUP) {
		SDL_RaiseWindow(native->window);
		SDL_SetWindowInputFocus(native->window);
	} else
		KeepFocusOff(native);
	// The framebuffer is made (and its memory touched) while the window's first frame is still
	// being drawn, rather than after it.
	if (fPlacesWindows && native->renderer == NULL && !native->noFramebuffer) {
		std::unique_lock<std::mutex> lock(native->frame->lock);
		bool drawn = native->frame->width > 0;
		lock.unlock();
		if (!drawn) {
			if (SDL_Surface* surface = SDL_GetWindowSurface(native->window))
				SDL_FillRect(surface, NULL, SDL_MapRGB(surface->format, 255, 255, 255));
		}
	}
	Repaint(native);
}

// Without a window manager SDL focuses every window it maps; a popup leaves the focus where
// it was, and its keys are routed to it anyway.
void
SDLDriver::KeepFocusOff(Native* popup)
{
	Native* focus = NativeForWindow(fLastFocus);
	if (focus != nullptr && focus != popup && focus->shown)
		SDL_SetWindowInputFocus(focus->window);
}

bool
SDLDriver::HoldsInputFocus(Native* native)
{
	if (native->xwindow == 0)
		return SDL_GetKeyboardFocus() == native->window;
	SDL_SysWMinfo info;
	SDL_VERSION(&info.version);
	if (!SDL_GetWindowWMInfo(native->window, &info) || info.subsystem != SDL_SYSWM_X11)
		return false;
	Window focus = 0;
	int revert = 0;
	XGetInputFocus(info.info.x11.display, &focus, &revert);
	return focus == native->xwindow;
}

void
SDLDriver::HideNative(Native* native)
{
	if (!native->shown)
		return;
	native->shown = false;
	HideMenu(native);
	if (native->menu) {
		native->menu = false;
		return;
	}
	// A popup closed by a click on another program leaves the focus where the window manager
	// put it; only a focus the popup itself took goes back.
	bool heldFocus = native->kind == SURFACE_POPUP && HoldsInputFocus(native);
	SDL_HideWindow(native->window);
	if (heldFocus)
		KeepFocusOff(native);
	else if (native->kind == SURFACE_MODAL)
		ReturnFocus(native);
}

// A modal window that goes hands the focus back to its parent, as window managers do.
void
SDLDriver::ReturnFocus(Native* modal)
{
	Native* parent = NativeFor(modal->parent);
	if (parent == nullptr || !parent->shown)
		return;
	if (Native* other = ModalFor(parent); other != nullptr && other != modal)
		parent = other;
	SDL_RaiseWindow(parent->window);
	SDL_SetWindowInputFocus(parent->window);
}

void
SDLDriver::RaiseNative(Native* native)
{
	if (native->kind == SURFACE_POPUP && fMenus != nullptr) {
		ShowNative(native);
		if (native->menu)
			return;
	}
	if (!native->shown) {
		native->shown = true;
		native->shownOrder = ++fShowCounter;
		native->shownTicks = SDL_GetTicks();
		SDL_ShowWindow(native->window);
	}
	SDL_RaiseWindow(native->window);
	if (native->kind != SURFACE_POPUP) {
		SDL_SetWindowInputFocus(native->window);
		RequestActivation(native);
	} else
		KeepFocusOff(native);
	Repaint(native);
}

// Asks the window manager to bring the window forward and focus it. The request names a
// pager as its source: raising is what the user asked for (a second launch, say), and window
// managers would otherwise hold it back as focus stealing.
void
SDLDriver::RequestActivation(Native* native)
{
	SDL_SysWMinfo info;
	SDL_VERSION(&info.version);
	if (!SDL_GetWindowWMInfo(native->window, &info) || info.subsystem != SDL_SYSWM_X11)
		return;
	Display* display = info.info.x11.display;
	XEvent event;
	memset(&event, 0, sizeof(event));
	event.xclient.type = ClientMessage;
	event.xclient.window = info.info.x11.window;
	event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = 2;
	event.xclient.data.l[1] = CurrentTime;
	XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
		&event);
	XFlush(display);
}

void
SDLDriver::MoveNative(Native* native, int x, int y)
{
	native->x = x;
	native->y = y;
	if (native->menu) {
		// Placed again by the compositor, against its parent.
		HideMenu(native);
		native->menu = false;
		if (!ShowMenu(native))
			native->shown = false;
		return;
	}
	SDL_SetWindowPosition(native->window, x, y);
}

void
SDLDriver::ResizeNative(Native* native, int width, int height)
{
	native->width = width;
	native->height = height;
	if (native->menu) {
		Repaint(native);
		return;
	}
	if (!native->resizable) {
		// Steps in which the minimum never passes the maximum.
		int minW, minH;
		SDL_GetWindowMinimumSize(native->window, &minW, &minH);
		SDL_SetWindowMaximumSize(native->window, std::max(width, minW), std::max(height, minH));
		SDL_SetWindowMinimumSize(native->window, width, height);
		SDL_SetWindowMaximumSize(native->window, width, height);
	}
	SDL_SetWindowSize(native->window, width, height);
	Repaint(native);
}

void
SDLDriver::PlaceTextInput(Native* native)
{
	if (!native->hasCaret || SDL_GetKeyboardFocus() != native->window)
		return;
	SDL_Rect rect = {native->caretX, native->caretY, native->caretWidth, native->caretHeight};
	SDL_SetTextInputRect(&rect);
}

void
SDLDriver::Repaint(Native* native)
{
	Frame& frame = *native->frame;
	std::lock_guard<std::mutex> lock(frame.lock);
	frame.repaintQueued = false;
	if (!native->shown || frame.width <= 0 || frame.height <= 0)
		return;
	if (native->menu) {
		fMenus->Present(native->token, frame.pixels.data(), frame.width, frame.height, fScale);
		native->presented = true;
		return;
	}
	if (native->renderer == NULL && !native->noFramebuffer) {
		native->noFramebuffer = SDL_GetWindowSurface(native->window) == NULL;
		if (native->noFramebuffer) {
			// No window framebuffer (SDL's Wayland backend): frames go through a renderer.
			native->renderer = SDL_CreateRenderer(native->window, -1, 0);
			if (native->renderer == NULL)
				fprintf(stderr, "%s: cannot draw the window: %s\n", program_invocation_short_name, SDL_GetError());
		}
	}
	if (native->noFramebuffer) {
		RenderFrame(native, frame);
		native->presented = true;
		StartXdnd();
		return;
	}
	SDL_Surface* target = SDL_GetWindowSurface(native->window);
	if (target == NULL)
		return;
	SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(frame.pixels.data(), frame.width,
		frame.height, 32, frame.width * 4, SDL_PIXELFORMAT_RGB888);
	if (source == NULL)
		return;
	SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
	int32 scale = fScale;
	SDL_Rect destination = {0, 0, frame.width * scale, frame.height * scale};
	if (scale == 1)
		SDL_BlitSurface(source, NULL, target, &destination);
	else
		SDL_BlitScaled(source, NULL, target, &destination);
	SDL_FreeSurface(source);
	SDL_UpdateWindowSurface(native->window);
	native->presented = true;
	StartXdnd();
}

// The frame through a streaming texture, pixel for pixel (each scaled by the integer factor).
void
SDLDriver::RenderFrame(Native* native, Frame& frame)
{
	if (native->renderer == NULL)
		return;
	if (native->texture != NULL && (native->textureWidth != frame.width || native->textureHeight != frame.height)) {
		SDL_DestroyTexture(native->texture);
		native->texture = NULL;
	}
	if (native->texture == NULL) {
		native->texture = SDL_CreateTexture(native->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
			frame.width, frame.height);
		if (native->texture == NULL)
			return;
		SDL_SetTextureBlendMode(native->texture, SDL_BLENDMODE_NONE);
		SDL_SetTextureScaleMode(native->texture, SDL_ScaleModeNearest);
		native->textureWidth = frame.width;
		native->textureHeight = frame.height;
	}
	SDL_UpdateTexture(native->texture, NULL, frame.pixels.data(), frame.width * 4);
	int32 scale = fScale;
	SDL_Rect destination = {0, 0, frame.width * scale, frame.height * scale};
	SDL_RenderClear(native->renderer);
	SDL_RenderCopy(native->renderer, native->texture, NULL, &destination);
	SDL_RenderPresent(native->renderer);
}

void
SDLDriver::ReleaseRenderer(Native* native)
{
	if (native->texture != NULL)
		SDL_DestroyTexture(native->texture);
	if (native->renderer != NULL)
		SDL_DestroyRenderer(native->renderer);
	native->texture = NULL;
	native->renderer = NULL;
}
