#pragma once

#include "Painter.h"

#include <View.h>
#include <Window.h>

#include <OS.h>

#include <memory>
#include <string>
#include <vector>

class BMessageRunner;
class DisplaySurface;

// Messages the window posts to itself.
enum : uint32 {
	kMsgUpdate = '_UPD',
};

class BButton;

// The least time between two frames drawn for updates from outside the window's messages.
const bigtime_t kFrameInterval = 16000;

struct BWindow::Impl {
	std::string title;
	window_type type = B_TITLED_WINDOW;
	window_look look = B_TITLED_WINDOW_LOOK;
	window_feel feel = B_NORMAL_WINDOW_FEEL;
	uint32 flags = 0;
	uint32 workspaces = B_CURRENT_WORKSPACE;
	BRect frame;

	std::vector<BView*> views;
	BView* focus = nullptr;
	BView* capture = nullptr;   // gets the mouse until the buttons are up
	bool captureInside = false;
	BView* mouseView = nullptr; // under the pointer
	BButton* defaultButton = nullptr; // pressed by Enter
	BPoint lastMouse;

	std::vector<uint32> pixels;
	int32 width = 0;
	int32 height = 0;
	PixelRect dirty;          // to redraw
	PixelRect presentDirty;   // drawn but not yet presented
	bool inUpdate = false;
	PixelRect updateClip;
	bool updatePending = false;
	bool inDispatch = false;
	// Updates asked for from outside the window's messages (another thread changing it under
	// the lock, call after call) come at most once a frame: the next one waits in pacer.
	bigtime_t lastRender = 0;
	bool renderDeferred = false;
	std::unique_ptr<BMessageRunner> pacer;

	DisplaySurface* surface = nullptr;
	int32 hideLevel = 1;
	bool started = false;
	bool active = false;
	bool quitting = false;
	status_t showStatus = B_OK;
	bigtime_t discardInputBefore = 0;

	PixelRect BoundsPixels() const { return {0, 0, width - 1, height - 1}; }
	void Invalidate(BWindow* window, PixelRect r);
	void RequestUpdate(BWindow* window);
	// On an update message: true when it is too soon after the last frame, the update then
	// coming again once the frame's time is up.
	bool DeferUpdate(BWindow* window);
	void Render(BWindow* window);
	void DrawView(BView* view, PixelRect update);
	void Forget(BView* view); // a view leaves the window: drop every pointer to it
	static BView* ViewAt(BView* view, BPoint inParent);
	static void CollectNavigable(const std::vector<BView*>& views, std::vector<BView*>* out);
};

// Moves and resizes views after their container grew by (dw, dh), as their resizing modes say.
void FollowResize(const std::vector<BView*>& views, float dw, float dh);
