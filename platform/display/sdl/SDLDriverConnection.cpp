// SDL's Wayland connection: waited on while menus of ours show, and made again when the
// compositor cuts it. sway 1.7 (wlroots 0.15) cuts it for the answer to a menu's first configure
// when it ended the menu just before it read that answer, which no order of requests can
// prevent. Display thread only.

#include "SDLDriver.h"

#include <AppDefs.h>
#include <Message.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include <SDL.h>
#include <wayland-client.h>

namespace {

// More cuts than this within the span, and the windows are left closed: something of ours the
// compositor refuses each time.
const size_t kMaxReconnects = 5;
const uint32 kReconnectSpanMs = 10000;
// While a key is held SDL makes its repeats when it reads its events: it reads them this often.
const int kPumpMs = 20;

bool key_held()
{
	int count = 0;
	const Uint8* keys = SDL_GetKeyboardState(&count);
	for (int key = 0; key < count; key++) {
		if (keys[key] != 0)
			return true;
	}
	return false;
}

std::string connection_error(wl_display* display)
{
	int error = wl_display_get_error(display);
	const wl_interface* interface = nullptr;
	uint32_t id = 0;
	uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
	if (interface != nullptr)
		return "error " + std::to_string(code) + " of " + interface->name + "@" + std::to_string(id);
	return strerror(error);
}

} // namespace

bool
SDLDriver::ConnectionLost() const
{
	return fWayland != nullptr && wl_display_get_error(fWayland) != 0;
}

void
SDLDriver::Reconnect()
{
	std::string why = connection_error(fWayland);
	uint32 now = SDL_GetTicks();
	while (!fReconnects.empty() && now - fReconnects.front() > kReconnectSpanMs)
		fReconnects.pop_front();
	if (fReconnects.size() >= kMaxReconnects) {
		fprintf(stderr, "%s: the display server ended the connection again (%s): the windows stay closed\n",
			program_invocation_short_name, why.c_str());
		fWayland = nullptr;
		return;
	}
	fReconnects.push_back(now);
	fprintf(stderr, "%s: the display server ended the connection (%s): the windows are opened again on a new one\n",
		program_invocation_short_name, why.c_str());

	// The menus end, as the compositor ended them; activation comes again with the new windows.
	DeactivatePopups();
	if (Native* active = NativeForWindow(fReportedActive)) {
		BMessage message(B_WINDOW_ACTIVATED);
		message.AddBool("active", false);
		Send(active, &message);
	}
	fReportedActive = 0;
	fLastFocus = 0;
	fFocusChanged = false;
	fFocusDeadline = 0;
	fButtons = 0;
	fSwallowRelease = false;
	fMenus.reset();
	fMenusTried = false;
	std::vector<Native*> shown;
	for (auto& [token, native] : fNatives) {
		ReleaseRenderer(native.get());
		SDL_DestroyWindow(native->window);
		native->window = nullptr;
		native->noFramebuffer = false;
		native->presented = false;
		native->drop = SDLDrop();
		native->dropping = false;
		if (native->shown && !native->menu)
			shown.push_back(native.get());
		native->shown = false;
		native->menu = false;
	}
	fWayland = nullptr;

	// The event queue stays: other threads post their wakes to it meanwhile. What came from the
	// old windows goes (the new ones reuse their ids).
	SDL_InitSubSystem(SDL_INIT_EVENTS);
	SDL_QuitSubSystem(SDL_INIT_VIDEO);
	SDL_FlushEvents(SDL_FIRSTEVENT, fWakeEvent - 1);
	SDL_FlushEvents(fWakeEvent + 1, SDL_LASTEVENT);
	bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
	SDL_QuitSubSystem(SDL_INIT_EVENTS);
	if (!started) {
		fprintf(stderr, "%s: cannot open the display again: %s\n", program_invocation_short_name, SDL_GetError());
		return;
	}
	SDL_StartTextInput();
	fKeyMod = SDL_GetModState();
	// Parents before their alerts and menus: their tokens are smaller.
	for (auto& [token, native] : fNatives) {
		if (!OpenWindow(native.get()))
			fprintf(stderr, "%s: cannot open a window again: %s\n", program_invocation_short_name, SDL_GetError());
	}
	std::sort(shown.begin(), shown.end(), [](Native* a, Native* b) { return a->shownOrder < b->shownOrder; });
	for (Native* native : shown)
		ShowNative(native);
}

// Waits for the compositor (for SDL's queue or the menus') or a job, at most timeout ms (-1:
// no limit), where menus of ours show: SDL's own wait reads the menus' events into their queue
// and waits on. Returns at once where SDL or the menus have events in hand.
void
SDLDriver::WaitForDisplay(int timeout)
{
	fMenus->Dispatch();
	if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
		return;
	if (wl_display_prepare_read(fWayland) != 0)
		return;
	wl_display_flush(fWayland);
	// (Without the eventfd, jobs are looked for as often.)
	if ((key_held() || fJobFd < 0) && (timeout < 0 || timeout > kPumpMs))
		timeout = kPumpMs;
	{
		std::lock_guard<std::mutex> lock(fJobLock);
		if (!fJobs.empty()) {
			wl_display_cancel_read(fWayland);
			return;
		}
		fPolling = true;
	}
	struct pollfd ready[2] = {{wl_display_get_fd(fWayland), POLLIN, 0}, {fJobFd, POLLIN, 0}};
	int woken = poll(ready, fJobFd >= 0 ? 2 : 1, timeout);
	{
		std::lock_guard<std::mutex> lock(fJobLock);
		fPolling = false;
	}
	if (woken > 0 && ready[0].revents != 0) {
		wl_display_read_events(fWayland);
		// What came for the display itself (an error the compositor sent before it closed the
		// connection) is seen only once dispatched: a read of the close first would leave a
		// closed pipe and no error.
		wl_display_dispatch_pending(fWayland);
	} else
		wl_display_cancel_read(fWayland);
	uint64_t count;
	if (fJobFd >= 0)
		(void)!read(fJobFd, &count, sizeof(count));
}
