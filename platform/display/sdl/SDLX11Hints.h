#pragma once

#include <SupportDefs.h>

#include "SDLAppIcon.h"

#include <X11/Xlib.h>

#include <vector>

// What SDL 2.26 leaves out of an X11 window's hints to the window manager.
struct SDLX11Hints {
	// Names leader as the window's group leader in WM_HINTS (SDL names a made-up id that is no
	// window); leader 0 takes the group away.
	static void SetGroup(Display* display, Window window, Window leader);
	// Tells the window manager, before the window is mapped, that it is modal to the window it
	// is transient for (SDL sets only WM_TRANSIENT_FOR): _NET_WM_STATE_MODAL, and no minimising
	// or maximising.
	static void SetModal(Display* display, Window window, bool closable);
	// _NET_WM_ICON with every size of the icon (SDL sets one).
	static void SetIcons(Display* display, Window window, const std::vector<SDLAppIcon::Image>& icons);
};
