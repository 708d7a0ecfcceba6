#include "SDLDriver.h"

#include <AppDefs.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <OS.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>

#include "SDLKeyboard.h"
#include "SDLSurface.h"

#include <SDL.h>
#include <SDL_syswm.h>

static const int kStartTimeoutSeconds = 15;
static const uint32 kFocusSettleMs = 150;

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
	if (driverHint == NULL || *driverHint == '\0') {
		if (!haveWayland && !haveX11) {
			*error = std::string(reason) + "neither is set";
			return false;
		}
		SDL_SetHint(SDL_HINT_VIDEODRIVER, haveX11 && haveWayland ? "x11,wayland" : haveX11 ? "x11" : "wayland");
	}
	if (SDL_Init(SDL_INIT_VIDEO) != 0) {
		*error = std::string(reason) + SDL_GetError();
		if (haveX11)
			*error += std::string(" (DISPLAY=") + x11 + ")";
		if (haveWayland)
			*error += std::string(" (WAYLAND_DISPLAY=") + wayland + ")";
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

	int32 scale = 0;
	if (const char* gdkScale = getenv("GDK_SCALE")) {
		char* end = nullptr;
		long value = strtol(gdkScale, &end, 10);
		if (end != gdkScale && *end == '\0' && value >= 1)
			scale = (int32)std::min(value, 8L);
	}
	if (scale == 0) {
		float ddpi = 0, hdpi = 0, vdpi = 0;
		if (SDL_GetDisplayDPI(0, &ddpi, &hdpi, &vdpi) != 0 || hdpi <= 0)
			hdpi = CoreDPI();
		scale = hdpi > 0 ? std::clamp((int32)std::lround(hdpi / 96.0f), (int32)1, (int32)8) : 1;
	}
	fScale = scale;

	SDL_Rect bounds;
	if (SDL_GetDisplayBounds(0, &bounds) == 0) {
		std::lock_guard<std::mutex> lock(fScreenLock);
		fScreen = BRect(bounds.x / scale, bounds.y / scale, (bounds.x + bounds.w) / scale - 1,
			(bounds.y + bounds.h) / scale - 1);
	}
	return true;
}

// The X screen's own resolution, for servers whose outputs give SDL no physical size.
float
SDLDriver::CoreDPI()
{
	const char* driver = SDL_GetCurrentVideoDriver();
	if (driver == NULL || strcmp(driver, "x11") != 0)
		return 0;
	Display* display = XOpenDisplay(NULL);
	if (display == NULL)
		return 0;
	int screen = DefaultScreen(display);
	float dpi = 0;
	if (DisplayWidthMM(display, screen) > 0)
		dpi = DisplayWidth(display, screen) * 25.4f / DisplayWidthMM(display, screen);
	XCloseDisplay(display);
	return dpi;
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
		if (SDL_WaitEventTimeout(&event, timeout)) {
			Dispatch(event);
			while (!fQuit && SDL_PollEvent(&event))
				Dispatch(event);
		}
		RunJobs();
		EndOfPump();
	}
	fNatives.clear();
	SDL_Quit();
}

void
SDLDriver::Post(std::function<void()> job)
{
	{
		std::lock_guard<std::mutex> lock(fJobLock);
		fJobs.push_back(std::move(job));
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
SDLDriver::CreateSurface(const SurfaceSpec& spec, const BMessenger& target)
{
	SDLSurface* surface = new SDLSurface(this, spec, target);
	if (surface->Token() == 0) {
		delete surface;
		return nullptr;
	}
	return surface;
}

BRect
SDLDriver::ScreenFrame() const
{
	std::lock_guard<std::mutex> lock(fScreenLock);
	return fScreen;
}

int32
SDLDriver::Scale() const
{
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
SDLDriver::MakeNative(const SurfaceSpec& spec, const BMessenger& target, std::shared_ptr<Frame> frame)
{
	int32 scale = fScale;
	int x = (int)std::lround(spec.frame.left) * scale;
	int y = (int)std::lround(spec.frame.top) * scale;
	int w = std::max(1, (int)std::lround(spec.frame.Width()) + 1) * scale;
	int h = std::max(1, (int)std::lround(spec.frame.Height()) + 1) * scale;
	Uint32 flags = SDL_WINDOW_HIDDEN;
	switch (spec.kind) {
		case SURFACE_NORMAL:
			if (spec.resizable)
				flags |= SDL_WINDOW_RESIZABLE;
			break;
		case SURFACE_MODAL:
			SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE_DIALOG");
			break;
		case SURFACE_POPUP:
			flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP
				| SDL_WINDOW_SKIP_TASKBAR;
			break;
	}
	SDL_Window* window = SDL_CreateWindow(spec.title.c_str(), x, y, w, h, flags);
	if (spec.kind == SURFACE_MODAL)
		SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, NULL);
	if (window == NULL)
		return 0;

	auto native = std::make_unique<Native>();
	native->x = x;
	native->y = y;
	native->width = w;
	native->height = h;
	native->token = fNextToken++;
	native->window = window;
	native->windowID = SDL_GetWindowID(window);
	native->kind = spec.kind;
	native->closable = spec.closable;
	native->target = target;
	native->frame = std::move(frame);
	if (spec.parent != nullptr)
		native->parent = static_cast<SDLSurface*>(spec.parent)->Token();
	if (spec.kind == SURFACE_MODAL && native->parent != 0) {
		if (Native* parent = NativeFor(native->parent))
			SDL_SetWindowModalFor(window, parent->window);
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
	SDL_DestroyWindow(native->window);
	if (fLastFocus == native->windowID)
		fLastFocus = 0;
	if (fReportedActive == native->windowID)
		fReportedActive = 0;
	bool popup = native->kind == SURFACE_POPUP;
	if (native->kind == SURFACE_MODAL && native->shown) {
		native->shown = false;
		ReturnFocus(native);
	}
	fNatives.erase(found);
	if (popup)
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
	SDL_ShowWindow(native->window);
	if (native->kind != SURFACE_POPUP) {
		SDL_RaiseWindow(native->window);
		SDL_SetWindowInputFocus(native->window);
	} else
		KeepFocusOff(native);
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

void
SDLDriver::HideNative(Native* native)
{
	if (!native->shown)
		return;
	native->shown = false;
	SDL_HideWindow(native->window);
	if (native->kind == SURFACE_POPUP)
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
	if (!native->shown) {
		native->shown = true;
		native->shownOrder = ++fShowCounter;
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
	SDL_SetWindowPosition(native->window, x, y);
}

void
SDLDriver::ResizeNative(Native* native, int width, int height)
{
	native->width = width;
	native->height = height;
	SDL_SetWindowSize(native->window, width, height);
	Repaint(native);
}

void
SDLDriver::Repaint(Native* native)
{
	Frame& frame = *native->frame;
	std::lock_guard<std::mutex> lock(frame.lock);
	frame.repaintQueued = false;
	if (!native->shown || frame.width <= 0 || frame.height <= 0)
		return;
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
}

// #pragma mark - events (display thread)

void
SDLDriver::Send(Native* native, BMessage* message)
{
	if (native == nullptr)
		return;
	message->AddInt64("when", system_time());
	native->target.SendMessage(message);
}

SDLDriver::Native*
SDLDriver::TopPopup()
{
	Native* top = nullptr;
	for (auto& [token, native] : fNatives) {
		if (native->kind == SURFACE_POPUP && native->shown
			&& (top == nullptr || native->shownOrder > top->shownOrder))
			top = native.get();
	}
	return top;
}

// The innermost shown modal surface over native, or NULL when native takes input.
SDLDriver::Native*
SDLDriver::ModalFor(Native* native)
{
	Native* modal = nullptr;
	for (Native* current = native; current != nullptr;) {
		Native* next = nullptr;
		for (auto& [token, candidate] : fNatives) {
			if (candidate->kind == SURFACE_MODAL && candidate->shown && candidate->parent == current->token
				&& candidate.get() != current) {
				next = candidate.get();
				break;
			}
		}
		if (next != nullptr)
			modal = next;
		current = next;
	}
	return modal;
}

SDLDriver::Native*
SDLDriver::KeyTarget(uint32 windowID)
{
	if (Native* popup = TopPopup())
		return popup;
	Native* native = NativeForWindow(windowID);
	if (native == nullptr || !native->shown)
		native = NativeForWindow(fLastFocus);
	if (native == nullptr || !native->shown) {
		// No keyboard focus (a bare X server, say): the newest shown window.
		native = nullptr;
		for (auto& [token, candidate] : fNatives) {
			if (candidate->kind != SURFACE_POPUP && candidate->shown
				&& (native == nullptr || candidate->shownOrder > native->shownOrder))
				native = candidate.get();
		}
	}
	if (native == nullptr)
		return nullptr;
	if (Native* modal = ModalFor(native))
		return modal;
	return native;
}

SDLDriver::Native*
SDLDriver::PopupAt(int32 screenX, int32 screenY, int32* localX, int32* localY)
{
	Native* best = nullptr;
	for (auto& [token, native] : fNatives) {
		if (native->kind != SURFACE_POPUP || !native->shown)
			continue;
		int x, y, w, h;
		SDL_GetWindowPosition(native->window, &x, &y);
		SDL_GetWindowSize(native->window, &w, &h);
		if (screenX >= x && screenX < x + w && screenY >= y && screenY < y + h
			&& (best == nullptr || native->shownOrder > best->shownOrder)) {
			best = native.get();
			*localX = screenX - x;
			*localY = screenY - y;
		}
	}
	return best;
}

void
SDLDriver::DeactivatePopups()
{
	for (auto& [token, native] : fNatives) {
		if (native->kind == SURFACE_POPUP && native->shown) {
			BMessage message(B_WINDOW_ACTIVATED);
			message.AddBool("active", false);
			Send(native.get(), &message);
		}
	}
}

static uint32
mouse_buttons(uint32 sdlState)
{
	uint32 buttons = 0;
	if (sdlState & SDL_BUTTON_LMASK)
		buttons |= B_PRIMARY_MOUSE_BUTTON;
	if (sdlState & SDL_BUTTON_RMASK)
		buttons |= B_SECONDARY_MOUSE_BUTTON;
	if (sdlState & SDL_BUTTON_MMASK)
		buttons |= B_TERTIARY_MOUSE_BUTTON;
	return buttons;
}

static float
to_units(int32 pixels, int32 scale)
{
	return std::floor((float)pixels / (float)scale);
}

void
SDLDriver::HandleMouse(const SDL_Event& event)
{
	uint32 windowID = 0;
	int32 x = 0, y = 0;
	switch (event.type) {
		case SDL_MOUSEMOTION:
			windowID = event.motion.windowID;
			x = event.motion.x;
			y = event.motion.y;
			break;
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP:
			windowID = event.button.windowID;
			x = event.button.x;
			y = event.button.y;
			if (event.button.which == SDL_TOUCH_MOUSEID)
				return;
			if (event.type == SDL_MOUSEBUTTONDOWN)
				fButtons |= mouse_buttons(SDL_BUTTON(event.button.button));
			else
				fButtons &= ~mouse_buttons(SDL_BUTTON(event.button.button));
			break;
		case SDL_MOUSEWHEEL:
			windowID = event.wheel.windowID;
			SDL_GetMouseState(&x, &y);
			break;
	}
	Native* native = NativeForWindow(windowID);
	if (native == nullptr)
		return;
	// The release of a click that went nowhere goes nowhere either.
	if (fSwallowRelease && event.type != SDL_MOUSEWHEEL) {
		if (event.type == SDL_MOUSEBUTTONUP && fButtons == 0)
			fSwallowRelease = false;
		if (event.type != SDL_MOUSEMOTION || fButtons != 0)
			return;
	}

	// Where windows are placed by us (X11), a drag that started in a window goes on in the
	// popup under the pointer.
	if (native->kind != SURFACE_POPUP && TopPopup() != nullptr) {
		int wx, wy;
		SDL_GetWindowPosition(native->window, &wx, &wy);
		int32 localX, localY;
		Native* popup = fPlacesWindows ? PopupAt(wx + x, wy + y, &localX, &localY) : nullptr;
		if (popup != nullptr) {
			native = popup;
			x = localX;
			y = localY;
		} else if (event.type == SDL_MOUSEBUTTONDOWN) {
			// A click outside every popup closes them and goes no further.
			DeactivatePopups();
			fSwallowRelease = true;
			return;
		}
	}
	if (Native* modal = ModalFor(native)) {
		if (event.type == SDL_MOUSEBUTTONDOWN) {
			RaiseNative(modal);
			fSwallowRelease = true;
		}
		return;
	}

	int32 scale = fScale;
	BPoint where(to_units(x, scale), to_units(y, scale));
	uint32 modifiers = sdl_modifiers(fKeyMod);
	switch (event.type) {
		case SDL_MOUSEMOTION: {
			BMessage message(B_MOUSE_MOVED);
			message.AddPoint("where", where);
			message.AddInt32("buttons", (int32)mouse_buttons(event.motion.state));
			message.AddInt32("modifiers", (int32)modifiers);
			Send(native, &message);
			break;
		}
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP: {
			BMessage message(event.type == SDL_MOUSEBUTTONDOWN ? B_MOUSE_DOWN : B_MOUSE_UP);
			message.AddPoint("where", where);
			message.AddInt32("buttons", (int32)fButtons);
			message.AddInt32("modifiers", (int32)modifiers);
			if (event.type == SDL_MOUSEBUTTONDOWN)
				message.AddInt32("clicks", std::max(1, (int)event.button.clicks));
			Send(native, &message);
			break;
		}
		case SDL_MOUSEWHEEL: {
			float dx = event.wheel.preciseX;
			float dy = -event.wheel.preciseY;
			if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
				dx = -dx;
				dy = -dy;
			}
			BMessage message(B_MOUSE_WHEEL_CHANGED);
			message.AddFloat("be:wheel_delta_x", dx);
			message.AddFloat("be:wheel_delta_y", dy);
			message.AddPoint("where", where);
			message.AddInt32("modifiers", (int32)modifiers);
			Send(native, &message);
			break;
		}
	}
}

static void
add_key_fields(BMessage* message, const std::string& bytes, int32 key, uint32 modifiers, int32 rawChar)
{
	message->AddString("bytes", bytes);
	message->AddInt8("byte", (int8)bytes[0]);
	message->AddInt32("key", key);
	message->AddInt32("modifiers", (int32)modifiers);
	message->AddInt32("raw_char", rawChar);
}

void
SDLDriver::HandleKey(const SDL_Event& event)
{
	if (event.type == SDL_TEXTINPUT) {
		Native* native = KeyTarget(event.text.windowID);
		if (native == nullptr)
			return;
		uint32 modifiers = sdl_modifiers(fKeyMod);
		for (const std::string& character : utf8_characters(event.text.text)) {
			BMessage message(B_KEY_DOWN);
			unsigned char first = (unsigned char)character[0];
			add_key_fields(&message, character, 0, modifiers, first < 0x80 ? first : 0);
			Send(native, &message);
		}
		return;
	}
	const SDL_KeyboardEvent& key = event.key;
	// SDL's current state may already hold later keys of the queue; each key event carries its own.
	fKeyMod = key.keysym.mod;
	std::string bytes;
	int32 keycode = key.keysym.sym;
	if (!sdl_key_bytes(keycode, key.keysym.scancode, key.keysym.mod, &bytes)) {
		// Text keys arrive as text input; their release still carries the plain character.
		if (event.type != SDL_KEYUP || keycode < 0x20 || keycode >= 0x7f)
			return;
		bytes = std::string(1, (char)keycode);
	}
	Native* native = KeyTarget(key.windowID);
	if (native == nullptr)
		return;
	BMessage message(event.type == SDL_KEYDOWN ? B_KEY_DOWN : B_KEY_UP);
	int32 rawChar = (uint8)bytes[0];
	if (keycode >= 0x20 && keycode < 0x7f)
		rawChar = keycode;
	add_key_fields(&message, bytes, (int32)key.keysym.scancode, sdl_modifiers(key.keysym.mod), rawChar);
	if (key.repeat)
		message.AddInt32("be:key_repeat", 1);
	Send(native, &message);
}

void
SDLDriver::HandleDrop(const SDL_Event& event)
{
	Native* native = NativeForWindow(event.drop.windowID);
	if (native == nullptr) {
		if (event.drop.file != NULL)
			SDL_free(event.drop.file);
		return;
	}
	switch (event.type) {
		case SDL_DROPBEGIN:
			native->drop = SDLDrop();
			native->dropping = true;
			break;
		case SDL_DROPFILE:
			native->drop.AddFile(event.drop.file);
			break;
		case SDL_DROPTEXT:
			native->drop.AddText(event.drop.file);
			break;
		case SDL_DROPCOMPLETE:
			native->dropping = false;
			PostDrop(native);
			break;
	}
	if (event.drop.file != NULL)
		SDL_free(event.drop.file);
}

bool
SDLDriver::PointerInWindow(Native* native, int* x, int* y)
{
	SDL_SysWMinfo info;
	SDL_VERSION(&info.version);
	if (SDL_GetWindowWMInfo(native->window, &info) && info.subsystem == SDL_SYSWM_X11) {
		// SDL's own global pointer state can be stale while another client drags.
		Window root, child;
		int rootX, rootY;
		unsigned int mask;
		return XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rootX, &rootY,
			x, y, &mask);
	}
	int wx, wy, mx, my;
	SDL_GetWindowPosition(native->window, &wx, &wy);
	SDL_GetGlobalMouseState(&mx, &my);
	*x = mx - wx;
	*y = my - wy;
	return true;
}

void
SDLDriver::PostDrop(Native* native)
{
	SDLDrop drop = std::move(native->drop);
	native->drop = SDLDrop();
	if (drop.IsEmpty() || ModalFor(native) != nullptr)
		return;
	// SDL gives no drop position: the pointer's place in the window, else the window's centre.
	int32 scale = fScale;
	int w, h, x, y;
	SDL_GetWindowSize(native->window, &w, &h);
	if (!PointerInWindow(native, &x, &y) || x < 0 || y < 0 || x >= w || y >= h) {
		x = w / 2;
		y = h / 2;
	}
	BMessage message;
	if (drop.MakeMessage(BPoint(to_units(x, scale), to_units(y, scale)), &message))
		Send(native, &message);
}

void
SDLDriver::HandleWindowEvent(Native* native, const SDL_WindowEvent& event)
{
	switch (event.event) {
		case SDL_WINDOWEVENT_CLOSE:
			if (Native* modal = ModalFor(native)) {
				RaiseNative(modal);
				break;
			}
			if (native->closable) {
				BMessage message(B_QUIT_REQUESTED);
				Send(native, &message);
			}
			break;
		case SDL_WINDOWEVENT_FOCUS_GAINED:
			if (native->kind != SURFACE_POPUP)
				fLastFocus = native->windowID;
			fFocusChanged = true;
			break;
		case SDL_WINDOWEVENT_FOCUS_LOST:
			fFocusChanged = true;
			break;
		case SDL_WINDOWEVENT_MOVED:
			if (event.data1 != native->x || event.data2 != native->y) {
				native->x = event.data1;
				native->y = event.data2;
				int32 scale = fScale;
				BMessage message(B_WINDOW_MOVED);
				message.AddPoint("where", BPoint(to_units(event.data1, scale), to_units(event.data2, scale)));
				Send(native, &message);
			}
			break;
		case SDL_WINDOWEVENT_SIZE_CHANGED:
			if (event.data1 != native->width || event.data2 != native->height) {
				native->width = event.data1;
				native->height = event.data2;
				int32 scale = fScale;
				BMessage message(B_WINDOW_RESIZED);
				message.AddFloat("width", std::max(0.0f, to_units(event.data1, scale) - 1));
				message.AddFloat("height", std::max(0.0f, to_units(event.data2, scale) - 1));
				Send(native, &message);
			}
			Repaint(native);
			break;
		case SDL_WINDOWEVENT_LEAVE:
			// The pointer has gone elsewhere: views under it see it leave.
			if (fButtons == 0 && ModalFor(native) == nullptr) {
				BMessage message(B_MOUSE_MOVED);
				message.AddPoint("where", BPoint(-1, -1));
				message.AddInt32("buttons", 0);
				message.AddInt32("modifiers", (int32)sdl_modifiers(fKeyMod));
				Send(native, &message);
			}
			break;
		case SDL_WINDOWEVENT_EXPOSED:
		case SDL_WINDOWEVENT_SHOWN:
		case SDL_WINDOWEVENT_RESTORED:
			Repaint(native);
			break;
	}
}

void
SDLDriver::Dispatch(const SDL_Event& event)
{
	if (event.type == fWakeEvent) {
		RunJobs();
		return;
	}
	switch (event.type) {
		case SDL_WINDOWEVENT:
			if (Native* native = NativeForWindow(event.window.windowID))
				HandleWindowEvent(native, event.window);
			break;
		case SDL_MOUSEMOTION:
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP:
		case SDL_MOUSEWHEEL:
			HandleMouse(event);
			break;
		case SDL_KEYDOWN:
		case SDL_KEYUP:
		case SDL_TEXTINPUT:
			HandleKey(event);
			break;
		case SDL_DROPBEGIN:
		case SDL_DROPFILE:
		case SDL_DROPTEXT:
		case SDL_DROPCOMPLETE:
			HandleDrop(event);
			break;
	}
}

void
SDLDriver::EndOfPump()
{
	// Servers without drop begin and end marks: the files of one pump make one drop.
	for (auto& [token, native] : fNatives) {
		if (!native->dropping && !native->drop.IsEmpty())
			PostDrop(native.get());
	}
	if (fFocusChanged)
		ReportFocus();
	fFocusChanged = false;
	if (fFocusDeadline != 0 && SDL_TICKS_PASSED(SDL_GetTicks(), fFocusDeadline)) {
		fFocusDeadline = 0;
		if (SDL_GetKeyboardFocus() == NULL)
			DeactivatePopups();
	}
}

// Reports activation once the focus has settled after a pump: showing a popup makes the focus
// flicker through it when no window manager runs, and popups take no part in activation.
void
SDLDriver::ReportFocus()
{
	Native* focus = nullptr;
	if (SDL_Window* window = SDL_GetKeyboardFocus())
		focus = NativeForWindow(SDL_GetWindowID(window));
	if (focus != nullptr && focus->kind == SURFACE_POPUP)
		focus = NativeForWindow(fLastFocus);
	uint32 now = focus != nullptr ? focus->windowID : 0;
	if (now != fReportedActive) {
		if (Native* previous = NativeForWindow(fReportedActive)) {
			BMessage message(B_WINDOW_ACTIVATED);
			message.AddBool("active", false);
			Send(previous, &message);
		}
		if (focus != nullptr) {
			BMessage message(B_WINDOW_ACTIVATED);
			message.AddBool("active", true);
			Send(focus, &message);
		}
		fReportedActive = now;
	}
	// The focus gone to another program closes the popups, once it stays away a moment.
	if (SDL_GetKeyboardFocus() == NULL && TopPopup() != nullptr)
		fFocusDeadline = std::max<uint32>(1, SDL_GetTicks() + kFocusSettleMs);
	else
		fFocusDeadline = 0;
}
