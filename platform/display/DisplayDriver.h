#pragma once

#include <Messenger.h>
#include <Rect.h>
#include <SupportDefs.h>

#include <string>

// How a surface is shown.
enum surface_kind {
	SURFACE_NORMAL,  // a titled, decorated top-level window
	SURFACE_MODAL,   // a decorated window over its parent; the parent takes no input while it is up
	SURFACE_POPUP,   // an undecorated pop-up (menus) placed in screen coordinates
};

struct SurfaceOptions {
	std::string title;
	BRect frame;         // screen coordinates, in units, right and bottom included
	surface_kind kind = SURFACE_NORMAL;
	bool resizable = false;
	bool zoomable = false;
	bool closable = true;
	class DisplaySurface* parent = nullptr;
};

// One shown window on a display. Every method may be called from any thread.
class DisplaySurface {
public:
	virtual ~DisplaySurface();

	virtual void Show() = 0;
	virtual void Hide() = 0;
	virtual void SetTitle(const char* title) = 0;
	virtual void MoveTo(BPoint screenPoint) = 0;
	virtual void ResizeTo(float width, float height) = 0;
	virtual void Raise() = 0; // to the front, with the keyboard focus
	// Where typed text goes, in window units: an input method shows its candidates beside it.
	virtual void SetTextCaret(BRect caret) = 0;
	// Copies a frame: width x height pixels of 32-bit B_RGB32 words, stride in bytes. dirty is
	// the part that changed, in the frame's pixel coordinates.
	virtual void Present(const uint32* pixels, int32 width, int32 height, int32 stride, BRect dirty) = 0;
};

// The display backend of the process. Events reach a surface's target as BMessages, posted in
// the order the user made them: B_MOUSE_DOWN ("where" in window units, "buttons", "modifiers",
// "clicks"), B_MOUSE_UP, B_MOUSE_MOVED ("where", "buttons"), B_MOUSE_WHEEL_CHANGED
// ("be:wheel_delta_x", "be:wheel_delta_y"), B_KEY_DOWN/B_KEY_UP ("bytes": the UTF-8 character or
// the key's control byte, "key", "modifiers", "raw_char"), B_WINDOW_ACTIVATED ("active"),
// B_SIMPLE_DATA ("refs", one per dropped file, in the drop's order; "_drop_point_" in window
// units), and B_QUIT_REQUESTED for the close box. B_MOUSE_WHEEL_CHANGED may carry "where";
// without it the wheel goes to the view under the last pointer position seen.
class DisplayDriver {
public:
	virtual ~DisplayDriver();

	// The process's backend, made on first use: the headless one when the environment asks for
	// it (TESSOLT_DISPLAY=headless, used by the tests), else SDL2. NULL when no display can be
	// opened; ErrorText() then says why.
	static DisplayDriver* Default();
	static const char* ErrorText();
	// Begins opening the backend Default() gives, so that the caller goes on while it opens;
	// Default() then waits for it. The calling thread keeps the locale it has meanwhile, whatever
	// the backend does with the process's.
	static void OpenSoon();

	virtual DisplaySurface* CreateSurface(const SurfaceOptions& options, const BMessenger& target) = 0;
	virtual BRect ScreenFrame() const = 0;
	virtual int32 Scale() const = 0; // the integer factor frames are presented at
	virtual status_t SetClipboardText(const std::string& text) = 0;
	virtual status_t GetClipboardText(std::string* text) = 0;
};
