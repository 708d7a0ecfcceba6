#pragma once

#include <DisplayDriver.h>
#include <GraphicsDefs.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// What the headless display knows of one surface.
struct HeadlessSurfaceInfo {
	int32 id = -1;
	std::string title;
	BRect frame;              // screen units, right and bottom included
	surface_kind kind = SURFACE_NORMAL;
	int32 parent = -1;        // the parent surface's id, -1 for none
	bool resizable = false;
	bool zoomable = false;
	bool closable = true;
	bool shown = false;
	bool active = false;      // has the keyboard focus
	uint64 frame_serial = 0;  // of the last presented frame; 0 before the first
	BRect text_caret;         // the last one set, window units; invalid before
};

// A copy of a presented frame: width x height B_RGB32 words, row after row.
struct HeadlessFrame {
	int32 width = 0;
	int32 height = 0;
	uint64 serial = 0;
	std::vector<uint32> pixels;

	rgb_color ColorAt(int32 x, int32 y) const; // alpha 255; (0, 0, 0, 0) outside the frame
};

// The display of the tests (TESSOLT_DISPLAY=headless): no screen, every surface keeps a copy of
// its last presented frame, and input is injected as the messages the SDL2 backend posts.
// Surfaces are named by ids that stay safe to use after the surface has gone.
// Injected input goes to a shown surface only; while a modal surface is shown over a parent,
// input for the parent is dropped (B_NOT_ALLOWED), as on the real display.
class HeadlessDisplay : public DisplayDriver {
public:
	HeadlessDisplay();
	virtual ~HeadlessDisplay();

	// The process's display when it is the headless one, else NULL.
	static HeadlessDisplay* Get();

	std::vector<HeadlessSurfaceInfo> Surfaces() const; // live ones, oldest first
	status_t GetSurface(int32 id, HeadlessSurfaceInfo* info) const; // B_BAD_VALUE once gone
	int32 SurfaceId(const DisplaySurface* surface) const;            // -1 when unknown
	int32 FindSurface(const char* title) const; // the newest live surface of that title, or -1
	// Waits until a shown surface of that title exists (its id), or -1 after timeout.
	int32 WaitForSurface(const char* title, bigtime_t timeout) const;
	// Waits until the surface has presented a frame with a serial above after, then copies it
	// when frame is given. B_TIMED_OUT, or B_BAD_VALUE when the surface has gone.
	status_t WaitForFrame(int32 id, uint64 after, bigtime_t timeout, HeadlessFrame* frame = NULL) const;
	// Waits until the surface has gone (its window was deleted). B_TIMED_OUT otherwise.
	status_t WaitForRemoval(int32 id, bigtime_t timeout) const;
	status_t GetFrame(int32 id, HeadlessFrame* frame) const; // B_NO_INIT before the first frame
	status_t SaveFrame(int32 id, const char* path) const;    // as PNG
	static status_t SavePNG(const HeadlessFrame& frame, const char* path);

	// Input, in window units. Each returns B_OK once the message is queued for the window.
	// A press also focuses the surface, as a click does on the desktop.
	status_t MouseDown(int32 id, BPoint where, uint32 buttons = B_PRIMARY_MOUSE_BUTTON,
		uint32 modifiers = 0, int32 clicks = 1);
	status_t MouseUp(int32 id, BPoint where, uint32 modifiers = 0);
	status_t MouseMoved(int32 id, BPoint where, uint32 buttons = 0);
	status_t Click(int32 id, BPoint where, uint32 modifiers = 0, int32 clicks = 1); // move, down, up
	status_t Wheel(int32 id, float deltaX, float deltaY);
	// bytes: one UTF-8 character or a key byte (B_TAB, B_DELETE, ...).
	status_t KeyDown(int32 id, const char* bytes, uint32 modifiers = 0, int32 key = 0);
	status_t KeyUp(int32 id, const char* bytes, uint32 modifiers = 0, int32 key = 0);
	status_t PressKey(int32 id, const char* bytes, uint32 modifiers = 0, int32 key = 0); // down, up
	status_t TypeText(int32 id, const char* utf8); // one key press per character
	// A drop at a point of the window: message (B_SIMPLE_DATA with "refs", say) gains
	// "_drop_point_", in window units as the SDL2 backend gives it. A modal window over the
	// surface does not stop it: it waits in the window's queue.
	status_t Drop(int32 id, BPoint where, const BMessage& message);
	status_t Close(int32 id);    // the close box: B_QUIT_REQUESTED
	status_t Activate(int32 id); // the user focuses the surface
	// Any other message; input says whether it needs the surface shown and a modal child blocks
	// it (unless evenUnderModal).
	status_t Post(int32 id, const BMessage& message, bool input, bool evenUnderModal = false);
	// The window a surface reports to (B_BAD_VALUE once gone).
	status_t GetTarget(int32 id, BMessenger* target) const;

	// The screen's size, 1920 x 1080 unless set.
	void SetScreenFrame(BRect frame);
	// Surfaces wider or taller than this many pixels are refused, as a real display refuses
	// them (16,384 unless set).
	void SetSurfaceLimit(int32 pixels);

	// DisplayDriver
	virtual DisplaySurface* CreateSurface(const SurfaceOptions& options, const BMessenger& target);
	virtual BRect ScreenFrame() const;
	virtual int32 Scale() const;
	virtual status_t SetClipboardText(const std::string& text);
	virtual status_t GetClipboardText(std::string* text);

private:
	friend class HeadlessSurface;
	struct Record {
		HeadlessSurfaceInfo info;
		const DisplaySurface* surface = nullptr;
		BMessenger target;
		std::vector<uint32> pixels;
		int32 width = 0;
		int32 height = 0;
	};
	struct Note {
		BMessenger target;
		bool active;
	};

	void Shown(int32 id, bool shown);
	void Raised(int32 id);
	void Update(int32 id, const std::function<void(Record&)>& change);
	void Presented(int32 id, const uint32* pixels, int32 width, int32 height, int32 stride);
	void Removed(int32 id);
	void SetActiveLocked(int32 id, std::vector<Note>* notes);
	void FocusAfterLocked(int32 gone, std::vector<Note>* notes);
	static void Tell(const std::vector<Note>& notes);

	mutable std::mutex fLock;
	mutable std::condition_variable fChanged;
	std::map<int32, Record> fRecords;
	int32 fNextId = 1;
	int32 fActive = -1;
	uint64 fNextSerial = 1;
	std::string fClipboard;
	BRect fScreen{0, 0, 1919, 1079};
	int32 fSurfaceLimit = 16384;
};
