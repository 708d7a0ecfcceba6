#pragma once

#include <DisplayDriver.h>

#include <memory>

#include "SDLDriver.h"

// A window of the SDL backend. Its methods hand their work to the display thread; Present
// keeps a copy of the frame, so the window can be repainted without asking its owner.
class SDLSurface : public DisplaySurface {
public:
	SDLSurface(SDLDriver* driver, const SurfaceOptions& options, const BMessenger& target);
	~SDLSurface() override;

	int32 Token() const { return fToken; }

	void Show() override;
	void Hide() override;
	void SetTitle(const char* title) override;
	void MoveTo(BPoint screenPoint) override;
	void ResizeTo(float width, float height) override;
	void Raise() override;
	void SetTextCaret(BRect caret) override;
	void Present(const uint32* pixels, int32 width, int32 height, int32 stride, BRect dirty) override;

private:
	SDLDriver* fDriver;
	int32 fToken = 0;
	std::shared_ptr<SDLDriver::Frame> fFrame;
	BRect fTextCaret; // the last one passed on; fields report theirs at every draw
};
