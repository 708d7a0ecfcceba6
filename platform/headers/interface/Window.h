#pragma once

#include <InterfaceDefs.h>
#include <Looper.h>
#include <Rect.h>

#include <memory>
#include <string>
#include <vector>

class BButton;
class BView;
class BMessage;

enum window_type {
	B_UNTYPED_WINDOW = 0,
	B_TITLED_WINDOW = 1,
	B_MODAL_WINDOW = 3,
	B_DOCUMENT_WINDOW = 11,
	B_BORDERED_WINDOW = 20,
	B_FLOATING_WINDOW = 21,
};

enum window_look {
	B_BORDERED_WINDOW_LOOK = 20,
	B_NO_BORDER_WINDOW_LOOK = 19,
	B_TITLED_WINDOW_LOOK = 1,
	B_DOCUMENT_WINDOW_LOOK = 11,
	B_MODAL_WINDOW_LOOK = 3,
	B_FLOATING_WINDOW_LOOK = 7,
};

enum window_feel {
	B_NORMAL_WINDOW_FEEL = 0,
	B_MODAL_SUBSET_WINDOW_FEEL = 2,
	B_MODAL_APP_WINDOW_FEEL = 1,
	B_MODAL_ALL_WINDOW_FEEL = 3,
	B_FLOATING_SUBSET_WINDOW_FEEL = 5,
	B_FLOATING_APP_WINDOW_FEEL = 4,
	B_FLOATING_ALL_WINDOW_FEEL = 6,
};

// Window flags.
enum : uint32 {
	B_NOT_MOVABLE = 0x00000001,
	B_NOT_CLOSABLE = 0x00000020,
	B_NOT_ZOOMABLE = 0x00000040,
	B_NOT_MINIMIZABLE = 0x00004000,
	B_NOT_RESIZABLE = 0x00000002,
	B_NOT_H_RESIZABLE = 0x00000004,
	B_NOT_V_RESIZABLE = 0x00000008,
	B_AVOID_FRONT = 0x00000080,
	B_AVOID_FOCUS = 0x00002000,
	B_WILL_ACCEPT_FIRST_CLICK = 0x00000010,
	B_OUTLINE_RESIZE = 0x00001000,
	B_NO_WORKSPACE_ACTIVATION = 0x00000100,
	B_NOT_ANCHORED_ON_ACTIVATE = 0x00020000,
	B_ASYNCHRONOUS_CONTROLS = 0x00080000,
	B_QUIT_ON_WINDOW_CLOSE = 0x00100000,
	B_CLOSE_ON_ESCAPE = 0x00800000,
};

class DisplaySurface;
struct AccessibleNode;

// A looper with a frame in screen coordinates and a tree of views, drawn into its own
// framebuffer and shown by the display backend. Show() starts its thread; a quit request that
// QuitRequested() agrees to closes it, and it deletes itself and its views on its own thread.
class BWindow : public BLooper {
public:
	BWindow(BRect frame, const char* title, window_type type, uint32 flags,
		uint32 workspace = B_CURRENT_WORKSPACE);
	BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
		uint32 workspace = B_CURRENT_WORKSPACE);
	virtual ~BWindow();

	virtual void Show();
	// What the last Show() met: B_OK, or B_ERROR when the display refused the window (too large,
	// say). A refused window stays hidden, its thread is not started and it takes no input; it
	// is still the caller's to Quit(). A refused window of the normal kind ends the program, as
	// a missing display does.
	status_t ShowStatus() const;
	virtual void Hide();
	bool IsHidden() const;
	virtual bool QuitRequested();
	virtual void Quit();
	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	virtual void MessageReceived(BMessage* message);
	virtual void WindowActivated(bool active);
	virtual void FrameMoved(BPoint newPosition);
	virtual void FrameResized(float newWidth, float newHeight);

	void AddChild(BView* child, BView* before = NULL);
	bool RemoveChild(BView* child);
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* FindView(const char* name) const;
	BView* FindView(BPoint point) const; // the deepest view under a point in window coordinates
	BView* CurrentFocus() const;
	// The button that Enter presses wherever the focus is (but on another button).
	void SetDefaultButton(BButton* button);
	BButton* DefaultButton() const;

	BRect Bounds() const; // (0, 0) to the frame's width and height
	BRect Frame() const;  // in screen coordinates
	const char* Title() const;
	void SetTitle(const char* title);
	window_type Type() const;
	window_look Look() const;
	window_feel Feel() const;
	uint32 Flags() const;
	uint32 Workspaces() const;
	void MoveTo(BPoint point);
	void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
	void MoveBy(float dx, float dy);
	void ResizeTo(float width, float height);
	void ResizeBy(float dw, float dh);
	void CenterIn(const BRect& rect);

	void Activate(bool active = true); // brings the window to the front and gives it the focus
	bool IsActive() const;

	// Moves the focus to the next (or, backwards, the previous) navigable view, as Tab does.
	void NavigateFocus(bool backwards);

	// Redraws what is invalid now and hands the frame to the display.
	void UpdateIfNeeded();
	// Whether some of the window is invalid, not yet drawn and handed to the display. With the
	// window locked.
	bool NeedsUpdate() const;

	// Drops presses (mouse down, key down, wheel) made before that time (system_time()): a modal
	// window that held this window's thread does so when it goes. Drops of files are kept.
	void DiscardInputBefore(bigtime_t when);

	// What a screen reader is told of the window itself (AccessibleNode.h): a frame, dialog or
	// pop-up by its look and feel, named by its title. On its thread with the window locked.
	virtual void DescribeAccessible(AccessibleNode* node);

	// The display backend's surface of a shown window (internal).
	DisplaySurface* Surface() const;

private:
	struct Impl;
	std::unique_ptr<Impl> fImpl;
	friend class BView;
	bool _Resize(float width, float height, bool tellSurface);
};
