#pragma once

#include <SupportDefs.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_compositor;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_shm;
struct wl_seat;
struct wl_pointer;
struct wl_keyboard;
struct wl_surface;
struct wl_buffer;
struct xdg_wm_base;
struct xdg_surface;
struct xdg_popup;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

// Menus on SDL's Wayland connection as xdg_popups of their parent surface: SDL 2.26 can only
// make toplevels there, which the compositor places where it likes. The objects are bound on an
// event queue of their own and dispatched on SDL's display thread after each pump. A popup's
// own surface gets one empty frame when it is first configured and is never committed again:
// wlroots takes the role of a popup it ends at once, so a later commit there could come after
// the end and cut the connection. The menu is drawn into a desynchronized subsurface over it.
class SDLWaylandMenus {
public:
	struct Placement {
		xdg_surface* parent = nullptr;
		int x = 0, y = 0;     // the popup's wished top-left corner, relative to the parent
		int width = 0, height = 0;
		int parentWidth = 0;  // for a submenu: it goes beside the parent, never over it
		bool submenu = false;
	};

	// What the compositor says of the popups, and the input they get; called while a popup is
	// presented too, so they must not present one themselves.
	struct Events {
		std::function<void(int32 token, int x, int y)> configured; // x, y relative to the parent
		std::function<void()> dismissed;
		// kind: 0 motion, 1 button, 2 wheel, 3 leave. x, y in surface pixels.
		std::function<void(int32 token, int kind, int x, int y, uint32 button, bool pressed, float wheel)> pointer;
		// A key pressed or released while a popup has the keyboard: its keysym and UTF-8 text.
		std::function<void(int32 token, uint32 keysym, const char* text, bool pressed, uint32 modifiers)> key;
	};

	// NULL where the compositor lacks what menus need.
	static std::unique_ptr<SDLWaylandMenus> Start(wl_display* display, Events events);
	~SDLWaylandMenus();

	bool Show(int32 token, const Placement& placement);
	void Hide(int32 token);
	bool IsShown(int32 token) const;
	// The compositor gave the keyboard to a popup (else keys stay with SDL's window).
	bool HoldsKeyboard() const { return fKeyboardIn != nullptr; }
	xdg_surface* SurfaceOf(int32 token) const;
	// The frame, each pixel scale x scale.
	void Present(int32 token, const uint32* pixels, int32 width, int32 height, int32 scale);
	void Dispatch();

private:
	struct Buffer {
		wl_buffer* buffer = nullptr;
		uint32* data = nullptr;
		size_t size = 0;
		int width = 0, height = 0;
		bool busy = false;
	};
	struct Popup {
		SDLWaylandMenus* owner = nullptr;
		int32 token = 0;
		int x = 0, y = 0; // as the compositor placed it
		int width = 0, height = 0; // as it was asked for
		wl_surface* surface = nullptr;
		wl_surface* content = nullptr; // what is drawn, in a subsurface of surface
		wl_subsurface* subsurface = nullptr;
		xdg_surface* xdgSurface = nullptr;
		xdg_popup* popup = nullptr;
		bool configured = false;
		bool dismissed = false; // the compositor ended it
		std::unique_ptr<Buffer> blank; // the popup surface's only frame
		std::vector<std::unique_ptr<Buffer>> buffers;
	};

	SDLWaylandMenus() = default;
	Popup* Find(int32 token) const;
	Popup* ForSurface(wl_surface* surface) const;
	Buffer* FreeBuffer(Popup* popup, int width, int height);
	std::unique_ptr<Buffer> MakeBuffer(int width, int height, uint32 format);
	static void DropBuffer(Buffer* buffer);
	void Map(Popup* popup);
	void Destroy(Popup* popup);
	void ReadEvents();
	void SeatCapabilities(uint32 capabilities);
	void Keymap(int fd, uint32 size);
	void Key(uint32 key, bool pressed);

	static const struct wl_registry_listener kRegistry;
	static const struct xdg_wm_base_listener kWmBase;
	static const struct wl_seat_listener kSeat;
	static const struct wl_pointer_listener kPointer;
	static const struct wl_keyboard_listener kKeyboard;
	static const struct xdg_surface_listener kXdgSurface;
	static const struct xdg_popup_listener kPopup;
	static const struct wl_buffer_listener kBuffer;

	wl_display* fDisplay = nullptr;
	wl_event_queue* fQueue = nullptr;
	wl_display* fWrapper = nullptr;
	wl_registry* fRegistry = nullptr;
	wl_compositor* fCompositor = nullptr;
	wl_subcompositor* fSubcompositor = nullptr;
	wl_shm* fShm = nullptr;
	xdg_wm_base* fWmBase = nullptr;
	wl_seat* fSeat = nullptr;
	wl_pointer* fPointer = nullptr;
	wl_keyboard* fKeyboard = nullptr;
	Popup* fPointerIn = nullptr;
	Popup* fKeyboardIn = nullptr;
	int fPointerX = 0, fPointerY = 0;
	xkb_context* fXkb = nullptr;
	xkb_keymap* fKeymap = nullptr;
	xkb_state* fKeyState = nullptr;
	Events fEvents;
	std::map<int32, std::unique_ptr<Popup>> fPopups;
};
