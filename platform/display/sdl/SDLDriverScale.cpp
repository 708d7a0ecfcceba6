// The screen's scale: the whole factor each window is drawn at, from SDL or the X screen.
#include "SDLDriver.h"

#include <cmath>
#include <mutex>

#include <SDL.h>
#include <SDL_syswm.h>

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
