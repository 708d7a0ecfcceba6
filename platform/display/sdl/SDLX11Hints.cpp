#include "SDLX11Hints.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

void
SDLX11Hints::SetGroup(Display* display, Window window, Window leader)
{
	XWMHints* hints = XGetWMHints(display, window);
	XWMHints fresh = {};
	XWMHints* set = hints != NULL ? hints : &fresh;
	if (leader != 0) {
		set->flags |= WindowGroupHint;
		set->window_group = leader;
	} else {
		set->flags &= ~WindowGroupHint;
		set->window_group = 0;
	}
	XSetWMHints(display, window, set);
	if (hints != NULL)
		XFree(hints);
	XFlush(display);
}

void
SDLX11Hints::SetModal(Display* display, Window window, bool closable)
{
	Atom state = XInternAtom(display, "_NET_WM_STATE", False);
	Atom modal = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
	XChangeProperty(display, window, state, XA_ATOM, 32, PropModeAppend,
		reinterpret_cast<const unsigned char*>(&modal), 1);
	// Motif's hints, which window managers (openbox) take away functions by: a window over its
	// parent is moved and closed, never minimised, maximised or resized. Its frame keeps a
	// border, a title and the window menu.
	enum { kFunctions = 1, kDecorations = 2, kMove = 4, kClose = 32, kBorder = 2, kTitle = 8, kMenu = 16 };
	long motif[5] = {kFunctions | kDecorations, kMove | (closable ? kClose : 0), kBorder | kTitle | kMenu, 0, 0};
	Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
	XChangeProperty(display, window, hints, hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
	XFlush(display);
}

void
SDLX11Hints::SetIcons(Display* display, Window window, const std::vector<SDLAppIcon::Image>& icons)
{
	// Format 32 properties are longs to Xlib, whatever their size on the wire.
	std::vector<long> data;
	for (const SDLAppIcon::Image& icon : icons) {
		data.push_back(icon.side);
		data.push_back(icon.side);
		data.insert(data.end(), icon.pixels.begin(), icon.pixels.end());
	}
	if (data.empty())
		return;
	Atom property = XInternAtom(display, "_NET_WM_ICON", False);
	XChangeProperty(display, window, property, XA_CARDINAL, 32, PropModeReplace,
		reinterpret_cast<const unsigned char*>(data.data()), (int)data.size());
	XFlush(display);
}
