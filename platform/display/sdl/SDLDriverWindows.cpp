// The native windows (display thread): made, shown, hidden, moved and sized, and where the
// focus goes.
#include "SDLDriver.h"
#include "SDLWaylandMenus.h"

#include <AppDefs.h>
#include <InterfaceDefs.h>
#include <Message.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "SDLAppIcon.h"
#include "SDLSurface.h"
#include "SDLX11Hints.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>

int32
SDLDriver::MakeNative(const SurfaceOptions& options, const BMessenger& target, std::shared_ptr<Frame> frame)
{
	auto native = std::make_unique<Native>();
	auto place = [&](int32 scale) {
		native->x = (int)std::lround(options.frame.left) * scale;
		native->y = (int)std::lround(options.frame.top) * scale;
		native->width = std::max(1, (int)std::lround(options.frame.Width()) + 1) * scale;
		native->height = std::max(1, (int)std::lround(options.frame.Height()) + 1) * scale;
	};
	// Not known yet on X11 before the first window, which is made as for a scale of 1 and
	// corrected when its connection tells otherwise.
	int32 scale = fScale != 0 ? (int32)fScale : 1;
	place(scale);
	native->title = options.title;
	native->kind = options.kind;
	native->resizable = options.kind == SURFACE_NORMAL && options.resizable;
	native->closable = options.closable;
	native->target = target;
	native->frame = std::move(frame);
	if (options.parent != nullptr)
		native->parent = static_cast<SDLSurface*>(options.parent)->Token();
	if (!OpenWindow(native.get()))
		return 0;
	if (fScale == 0) {
		SDL_SysWMinfo info;
		SDL_VERSION(&info.version);
		bool x11 = SDL_GetWindowWMInfo(native->window, &info) && info.subsystem == SDL_SYSWM_X11;
		ResolveScale(x11 ? info.info.x11.display : NULL);
		if (fScale != scale) {
			place(fScale);
			SDL_SetWindowPosition(native->window, native->x, native->y);
			SDL_SetWindowSize(native->window, native->width, native->height);
		}
	}
	native->token = fNextToken++;
	int32 token = native->token;
	fNatives[token] = std::move(native);
	return token;
}

// The SDL window of native, hidden, where native says and as big; also when the display
// connection is made again (see Reconnect).
bool
SDLDriver::OpenWindow(Native* native)
{
	Uint32 flags = SDL_WINDOW_HIDDEN;
	switch (native->kind) {
		case SURFACE_NORMAL:
			if (native->resizable)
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
	SDL_Window* window = SDL_CreateWindow(native->title.c_str(), native->x, native->y, native->width,
		native->height, flags);
	if (native->kind == SURFACE_MODAL)
		SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, NULL);
	if (window == NULL)
		return false;
	// Before the key or click that opens a menu: its grab names that event.
	StartMenus(window);
	SDL_SysWMinfo info;
	SDL_VERSION(&info.version);
	bool known = SDL_GetWindowWMInfo(window, &info);
	bool x11 = known && info.subsystem == SDL_SYSWM_X11;
	if (known && info.subsystem == SDL_SYSWM_WAYLAND)
		fWayland = info.info.wl.display;
	if (fIconsMade.valid())
		fIcons = fIconsMade.get();
	for (SDLAppIcon::Image& icon : fIcons) {
		if (fIcon == NULL && icon.side == SDLAppIcon::kSide)
			fIcon = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels.data(), icon.side, icon.side, 32, icon.side * 4,
				SDL_PIXELFORMAT_ARGB8888);
	}
	if (fIcon != NULL && native->kind != SURFACE_POPUP) {
		SDL_SetWindowIcon(window, fIcon);
		// SDL gives X11 the one size; the window manager and the taskbar pick from all of them.
		if (x11)
			SDLX11Hints::SetIcons(info.info.x11.display, info.info.x11.window, fIcons);
	}
	// A fixed size, told as such: tiling compositors (sway) then float the window. SDL makes an
	// X11 window of fixed size with these bounds already.
	if (!native->resizable && !fPlacesWindows) {
		SDL_SetWindowMinimumSize(window, native->width, native->height);
		SDL_SetWindowMaximumSize(window, native->width, native->height);
	}

	native->window = window;
	native->windowID = SDL_GetWindowID(window);
	native->xwindow = 0;
	if (x11) {
		native->xwindow = info.info.x11.window;
		if (fXdnd != nullptr)
			fXdnd->Adopt(info.info.x11.display, native->xwindow);
	}
	Native* parent = native->parent != 0 ? NativeFor(native->parent) : nullptr;
	if (x11) {
		// The group is the window's and its alerts' and menus', led by the top-level window.
		native->leader = parent != nullptr && parent->leader != 0 ? parent->leader : native->xwindow;
		SDLX11Hints::SetGroup(info.info.x11.display, native->xwindow, native->leader);
	}
	if (native->kind == SURFACE_MODAL && parent != nullptr && fPlacesWindows) {
		SDL_SetWindowModalFor(window, parent->window);
		if (x11)
			SDLX11Hints::SetModal(info.info.x11.display, native->xwindow, native->closable);
	}
	return true;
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
SDLDriver::SetTitle(Native* native, const std::string& title)
{
	native->title = title;
	SDL_SetWindowTitle(native->window, title.c_str());
}

void
SDLDriver::PlaceTextInput(Native* native)
{
	if (!native->hasCaret || SDL_GetKeyboardFocus() != native->window)
		return;
	SDL_Rect rect = {native->caretX, native->caretY, native->caretWidth, native->caretHeight};
	SDL_SetTextInputRect(&rect);
}
