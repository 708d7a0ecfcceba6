/*
 * Turns calls on a window into closures that SDLDriver runs, and keeps the pixels of the last
 * frame. The closures carry copies of the token and the driver pointer, not of this, and look the
 * native window up when they run; if there is none, they do nothing. Creation and destruction wait
 * for their closure, the other calls post theirs and return. Positions and sizes are multiplied by
 * the driver's scale before they are posted, while Present leaves the frame unscaled in fFrame,
 * which is shared with the driver under its lock.
 */
#include "SDLSurface.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

SDLSurface::SDLSurface(SDLDriver* driver, const SurfaceOptions& options, const BMessenger& target)
	:
	fDriver(driver),
	fFrame(std::make_shared<SDLDriver::Frame>())
{
	// Waiting is needed: the closure captures by reference, and fToken must be set before another
	// method copies it.
	fDriver->PostAndWait([&]() { fToken = fDriver->MakeNative(options, target, fFrame); });
}

SDLSurface::~SDLSurface()
{
	int32 token = fToken;
	SDLDriver* driver = fDriver;
	fDriver->PostAndWait([driver, token]() { driver->DestroyNative(token); });
}

void
SDLSurface::Show()
{
	int32 token = fToken;
	SDLDriver* driver = fDriver;
	fDriver->Post([driver, token]() {
		if (SDLDriver::Native* native = driver->NativeFor(token))
			driver->ShowNative(native);
	});
}

void
SDLSurface::Hide()
{
	int32 token = fToken;
	SDLDriver* driver = fDriver;
	fDriver->Post([driver, token]() {
		if (SDLDriver::Native* native = driver->NativeFor(token))
			driver->HideNative(native);
	});
}

void
SDLSurface::SetTitle(const char* title)
{
	std::string text = title != NULL ? title : "";
	int32 token = fToken;
	SDLDriver* driver = fDriver;
	fDriver->Post([driver, token, text]() {
		if (SDLDriver::Native* native = driver->NativeFor(token))
			driver->SetTitle(native, text);
	});
}

void
SDLSurface::MoveTo(BPoint screenPoint)
{
	int32 scale = fDriver->Scale();
	int x = (int)std::lround(screenPoint.x) * scale;
	int y = (int)std::lround(screenPoint.y) * scale;
	int32 token = fToken;
	SDLDriver* driver = fDriver;
	fDriver->Post([driver, token, x, y]() {
		if (SDLDriver::Native* native = driver->NativeFor(token))
			driver->MoveNative(native, x, y);
	});
}

void
SDLSurface::ResizeTo(float width, float height)
{
	int32 scale = fDriver->Scale();
	// An extent is one less than its pixel count: a width of 99 gives 100 pixels, or 200 at scale
	// 2.
	int w = std::max(1, (int)std::lround(width) + 1) * scale;
	int h = std::max(1, (int)std::lround(height) + 1) * scale;
	int32 token = fToken;
	SDLDriver* driver = fDriver;
	fDriver->Post([driver, token, w, h]() {
		if (SDLDriver::Native* native = driver->NativeFor(token))
			driver->ResizeNative(native, w, h);
	});
}

void
SDLSurface::Raise()
{
	int32 token = fToken;
	SDLDriver* driver = fDriver;
	fDriver->Post([driver, token]() {
		if (SDLDriver::Native* native = driver->NativeFor(token))
			driver->RaiseNative(native);
	});
}

void
SDLSurface::SetTextCaret(BRect caret)
{
	if (caret == fTextCaret)
		return;
	fTextCaret = caret;
	int32 scale = fDriver->Scale();
	int x = (int)std::floor(caret.left) * scale;
	int y = (int)std::floor(caret.top) * scale;
	int width = std::max(1, (int)std::lround(caret.Width()) + 1) * scale;
	int height = std::max(1, (int)std::lround(caret.Height()) + 1) * scale;
	int32 token = fToken;
	SDLDriver* driver = fDriver;
	fDriver->Post([driver, token, x, y, width, height]() {
		if (SDLDriver::Native* native = driver->NativeFor(token)) {
			native->caretX = x;
			native->caretY = y;
			native->caretWidth = width;
			native->caretHeight = height;
			native->hasCaret = true;
			driver->PlaceTextInput(native);
		}
	});
}

void
SDLSurface::Present(const uint32* pixels, int32 width, int32 height, int32 stride, BRect dirty)
{
	// stride counts bytes and may be larger than a packed row, so the source is stepped as bytes
	// below.
	if (pixels == NULL || width <= 0 || height <= 0 || stride < width * 4)
		return;
	bool queue = false;
	{
		std::lock_guard<std::mutex> lock(fFrame->lock);
		int32 top = 0;
		int32 bottom = height - 1;
		// A new size takes the whole frame, whatever dirty says. At the same size a valid dirty
		// rect limits the rows copied, and an invalid one means all of them.
		if (fFrame->width != width || fFrame->height != height) {
			fFrame->width = width;
			fFrame->height = height;
			fFrame->pixels.assign((size_t)width * height, 0);
		} else if (dirty.IsValid()) {
			// Rounded outwards: a dirty area from 10.5 to 20.2 copies rows 10 to 21, at full
			// width.
			top = std::clamp((int32)std::floor(dirty.top), (int32)0, height - 1);
			bottom = std::clamp((int32)std::ceil(dirty.bottom), top, height - 1);
		}
		const uint8* source = (const uint8*)pixels;
		for (int32 y = top; y <= bottom; y++)
			memcpy(&fFrame->pixels[(size_t)y * width], source + (size_t)y * stride, (size_t)width * 4);
		// While the flag is set, later frames only update the pixels and post nothing.
		if (!fFrame->repaintQueued) {
			fFrame->repaintQueued = true;
			queue = true;
		}
	}
	if (queue) {
		int32 token = fToken;
		SDLDriver* driver = fDriver;
		fDriver->Post([driver, token]() {
			if (SDLDriver::Native* native = driver->NativeFor(token))
				driver->Repaint(native);
		});
	}
}
