/*
 * Puts menus on screen as xdg-shell popups and passes the input they get to the callbacks in
 * fEvents. Start binds the globals on a private queue; Show creates a popup, which takes no frames
 * until its first configure is answered. Configures are only recorded by their listeners:
 * ReadEvents runs those, then Answer acts on what they left, and both Dispatch and Present keep
 * that order. Present copies a frame into a buffer the compositor is not reading. Listeners hold
 * raw pointers to popups and buffers, so Destroy takes the proxies down before Hide erases the
 * entry.
 */
#include "SDLWaylandMenus.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "xdg-shell-client-protocol.h"

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Highest versions asked for; the bind takes the smaller of this and what the compositor offers,
// since asking for more than it offers is a protocol error.
const uint32 kCompositorVersion = 4;
const uint32 kSeatVersion = 5;
const uint32 kWmBaseVersion = 2;

// Modifier bits as the driver reports them to its targets (see sdl_modifiers).
uint32 modifiers_of(xkb_state* state)
{
	uint32 mask = 0;
	if (state == nullptr)
		return mask;
	// Compared with > 0 because xkbcommon returns -1 for a modifier the keymap does not have,
	// which would count as true.
	if (xkb_state_mod_name_is_active(state, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0)
		mask |= 1;
	if (xkb_state_mod_name_is_active(state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0)
		mask |= 2;
	if (xkb_state_mod_name_is_active(state, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0)
		mask |= 4;
	return mask;
}

} // namespace

// #pragma mark - listeners

const struct wl_registry_listener SDLWaylandMenus::kRegistry = {
	[](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
		SDLWaylandMenus* self = static_cast<SDLWaylandMenus*>(data);
		// The null checks keep the first global of each kind, so a second seat, for instance, is
		// ignored.
		if (strcmp(interface, wl_compositor_interface.name) == 0 && self->fCompositor == nullptr)
			self->fCompositor = static_cast<wl_compositor*>(
				wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, kCompositorVersion)));
		else if (strcmp(interface, wl_subcompositor_interface.name) == 0 && self->fSubcompositor == nullptr)
			self->fSubcompositor = static_cast<wl_subcompositor*>(
				wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
		else if (strcmp(interface, wl_shm_interface.name) == 0 && self->fShm == nullptr)
			self->fShm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
		else if (strcmp(interface, xdg_wm_base_interface.name) == 0 && self->fWmBase == nullptr) {
			self->fWmBase = static_cast<xdg_wm_base*>(
				wl_registry_bind(registry, name, &xdg_wm_base_interface, std::min(version, kWmBaseVersion)));
			xdg_wm_base_add_listener(self->fWmBase, &kWmBase, self);
		} else if (strcmp(interface, wl_seat_interface.name) == 0 && self->fSeat == nullptr) {
			self->fSeat = static_cast<wl_seat*>(
				wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, kSeatVersion)));
			wl_seat_add_listener(self->fSeat, &kSeat, self);
		}
	},
	[](void*, wl_registry*, uint32_t) {},
};

// A compositor may treat a client that leaves its pings unanswered as hung.
const struct xdg_wm_base_listener SDLWaylandMenus::kWmBase = {
	[](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const struct wl_seat_listener SDLWaylandMenus::kSeat = {
	[](void* data, wl_seat*, uint32_t capabilities) {
		static_cast<SDLWaylandMenus*>(data)->SeatCapabilities(capabilities);
	},
	[](void*, wl_seat*, const char*) {},
};

const struct wl_pointer_listener SDLWaylandMenus::kPointer = {
	// enter
	[](void* data, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
		SDLWaylandMenus* self = static_cast<SDLWaylandMenus*>(data);
		// Events for SDL's own windows reach this pointer too. ForSurface gives null for those
		// surfaces, and the handlers below then report nothing.
		self->fPointerIn = self->ForSurface(surface);
		self->fPointerX = wl_fixed_to_int(x);
		self->fPointerY = wl_fixed_to_int(y);
		if (self->fPointerIn != nullptr)
			self->fEvents.pointer(self->fPointerIn->token, 0, self->fPointerX, self->fPointerY, 0, false, 0);
	},
	// leave
	[](void* data, wl_pointer*, uint32_t, wl_surface*) {
		SDLWaylandMenus* self = static_cast<SDLWaylandMenus*>(data);
		// Must come before fPointerIn is cleared, as the token is read from it. The position is
		// -1, -1 because the pointer is no longer over the popup.
		if (self->fPointerIn != nullptr)
			self->fEvents.pointer(self->fPointerIn->token, 3, -1, -1, 0, false, 0);
		self->fPointerIn = nullptr;
	},
	// motion
	[](void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
		SDLWaylandMenus* self = static_cast<SDLWaylandMenus*>(data);
		self->fPointerX = wl_fixed_to_int(x);
		self->fPointerY = wl_fixed_to_int(y);
		if (self->fPointerIn != nullptr)
			self->fEvents.pointer(self->fPointerIn->token, 0, self->fPointerX, self->fPointerY, 0, false, 0);
	},
	// button
	[](void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
		SDLWaylandMenus* self = static_cast<SDLWaylandMenus*>(data);
		bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
		if (self->fPointerIn != nullptr)
			self->fEvents.pointer(self->fPointerIn->token, 1, self->fPointerX, self->fPointerY, button, pressed, 0);
	},
	// axis: 10 units a notch
	[](void* data, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
		SDLWaylandMenus* self = static_cast<SDLWaylandMenus*>(data);
		// A value of 15 is reported as 1.5 notches; horizontal scrolling is dropped.
		if (self->fPointerIn != nullptr && axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
			self->fEvents.pointer(self->fPointerIn->token, 2, self->fPointerX, self->fPointerY, 0, false,
				(float)wl_fixed_to_double(value) / 10.0f);
	},
	[](void*, wl_pointer*) {},                     // frame
	[](void*, wl_pointer*, uint32_t) {},           // axis_source
	[](void*, wl_pointer*, uint32_t, uint32_t) {}, // axis_stop
	[](void*, wl_pointer*, uint32_t, int32_t) {},  // axis_discrete
	[](void*, wl_pointer*, uint32_t, int32_t) {},  // axis_value120
};

const struct wl_keyboard_listener SDLWaylandMenus::kKeyboard = {
	// keymap
	[](void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
		if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1)
			static_cast<SDLWaylandMenus*>(data)->Keymap(fd, size);
		// The descriptor belongs to the receiver, so it is closed whatever the format; Keymap
		// leaves it open.
		close(fd);
	},
	// enter: a compositor that hands the keyboard to a popup
	[](void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
		SDLWaylandMenus* self = static_cast<SDLWaylandMenus*>(data);
		// Null for a surface of SDL's, which makes HoldsKeyboard false and Key drop what follows.
		self->fKeyboardIn = self->ForSurface(surface);
	},
	// leave
	[](void* data, wl_keyboard*, uint32_t, wl_surface*) {
		static_cast<SDLWaylandMenus*>(data)->fKeyboardIn = nullptr;
	},
	// key
	[](void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
		static_cast<SDLWaylandMenus*>(data)->Key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
	},
	// modifiers
	[](void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
		SDLWaylandMenus* self = static_cast<SDLWaylandMenus*>(data);
		// The two zeros are the depressed and latched layouts: Wayland sends one effective layout,
		// which goes in as the locked one.
		if (self->fKeyState != nullptr)
			xkb_state_update_mask(self->fKeyState, depressed, latched, locked, 0, 0, group);
	},
	[](void*, wl_keyboard*, int32_t, int32_t) {}, // repeat_info
};

const struct xdg_surface_listener SDLWaylandMenus::kXdgSurface = {
	[](void* data, xdg_surface*, uint32_t serial) {
		// Answered once all that has come is read (see Answer).
		Popup* popup = static_cast<Popup*>(data);
		// Only the latest serial is kept: when several configures come in one batch, acknowledging
		// the last covers the earlier ones.
		popup->pending = true;
		popup->serial = serial;
	},
};

const struct xdg_popup_listener SDLWaylandMenus::kPopup = {
	// configure: where the compositor put it
	[](void* data, xdg_popup*, int32_t x, int32_t y, int32_t, int32_t) {
		Popup* popup = static_cast<Popup*>(data);
		// This arrives ahead of the xdg_surface configure that completes it, so the position is in
		// place when Answer reports it.
		popup->x = x;
		popup->y = y;
	},
	// popup_done: the compositor ended it
	[](void* data, xdg_popup*) {
		Popup* popup = static_cast<Popup*>(data);
		// The popup stays in fPopups until Hide is called; meanwhile the flag keeps Answer and
		// Present from touching it.
		popup->dismissed = true;
		popup->owner->fEvents.dismissed();
	},
	[](void*, xdg_popup*, uint32_t) {}, // repositioned
};

// The compositor has finished reading the buffer, so FreeBuffer may hand it out again or drop it.
const struct wl_buffer_listener SDLWaylandMenus::kBuffer = {
	[](void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; },
};

// #pragma mark -

std::unique_ptr<SDLWaylandMenus>
SDLWaylandMenus::Start(wl_display* display, Events events)
{
	if (display == nullptr)
		return nullptr;
	std::unique_ptr<SDLWaylandMenus> menus(new SDLWaylandMenus());
	menus->fDisplay = display;
	menus->fEvents = std::move(events);
	menus->fQueue = wl_display_create_queue(display);
	// Objects inherit the queue of the proxy that creates them. Setting the queue on a wrapper
	// puts the registry and all that is bound from it on fQueue from birth, and leaves SDL's use
	// of the display itself unchanged.
	menus->fWrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
	wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(menus->fWrapper), menus->fQueue);
	menus->fRegistry = wl_display_get_registry(menus->fWrapper);
	wl_registry_add_listener(menus->fRegistry, &kRegistry, menus.get());
	// The globals, then the seat's capabilities.
	for (int round = 0; round < 2; round++) {
		// An early return destroys the half-built object, which is why the destructor checks most
		// members for null.
		if (wl_display_roundtrip_queue(display, menus->fQueue) < 0)
			return nullptr;
	}
	// The seat is not required: without one menus can still be shown, but get no input here.
	if (menus->fCompositor == nullptr || menus->fSubcompositor == nullptr || menus->fShm == nullptr
		|| menus->fWmBase == nullptr)
		return nullptr;
	return menus;
}

SDLWaylandMenus::~SDLWaylandMenus()
{
	// Hide erases the entry it is given, so the loop ends. Popups must go before fWmBase, since
	// destroying the base while its surfaces live is a protocol error.
	while (!fPopups.empty())
		Hide(fPopups.rbegin()->first);
	if (fPointer != nullptr)
		wl_pointer_destroy(fPointer);
	if (fKeyboard != nullptr)
		wl_keyboard_destroy(fKeyboard);
	if (fSeat != nullptr)
		wl_seat_destroy(fSeat);
	if (fWmBase != nullptr)
		xdg_wm_base_destroy(fWmBase);
	if (fShm != nullptr)
		wl_shm_destroy(fShm);
	if (fSubcompositor != nullptr)
		wl_subcompositor_destroy(fSubcompositor);
	if (fCompositor != nullptr)
		wl_compositor_destroy(fCompositor);
	if (fRegistry != nullptr)
		wl_registry_destroy(fRegistry);
	if (fWrapper != nullptr)
		wl_proxy_wrapper_destroy(fWrapper);
	if (fKeyState != nullptr)
		xkb_state_unref(fKeyState);
	if (fKeymap != nullptr)
		xkb_keymap_unref(fKeymap);
	if (fXkb != nullptr)
		xkb_context_unref(fXkb);
	// Sends the destroy requests made above. The queue is destroyed last, after the proxies that
	// were attached to it.
	wl_display_flush(fDisplay);
	if (fQueue != nullptr)
		wl_event_queue_destroy(fQueue);
}

void
SDLWaylandMenus::SeatCapabilities(uint32 capabilities)
{
	// Capabilities are announced again whenever they change, so each device is compared with what
	// is already held: created when it appears, destroyed when it goes.
	bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
	bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
	if (pointer && fPointer == nullptr) {
		fPointer = wl_seat_get_pointer(fSeat);
		wl_pointer_add_listener(fPointer, &kPointer, this);
	} else if (!pointer && fPointer != nullptr) {
		wl_pointer_destroy(fPointer);
		fPointer = nullptr;
		// A destroyed pointer delivers no leave event, so the popup it was in is forgotten here.
		fPointerIn = nullptr;
	}
	if (keyboard && fKeyboard == nullptr) {
		fKeyboard = wl_seat_get_keyboard(fSeat);
		wl_keyboard_add_listener(fKeyboard, &kKeyboard, this);
	} else if (!keyboard && fKeyboard != nullptr) {
		wl_keyboard_destroy(fKeyboard);
		fKeyboard = nullptr;
		fKeyboardIn = nullptr;
	}
}

void
SDLWaylandMenus::Keymap(int fd, uint32 size)
{
	// Replaces the keymap from the text the compositor shares. The old keymap and state are
	// released only once the new text has compiled, so a failed mapping or a bad keymap leaves the
	// former pair working.
	void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
	if (map == MAP_FAILED)
		return;
	if (fXkb == nullptr)
		fXkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
	xkb_keymap* keymap = fXkb != nullptr
		? xkb_keymap_new_from_string(fXkb, static_cast<const char*>(map), XKB_KEYMAP_FORMAT_TEXT_V1,
			XKB_KEYMAP_COMPILE_NO_FLAGS)
		: nullptr;
	munmap(map, size);
	if (keymap == nullptr)
		return;
	if (fKeyState != nullptr)
		xkb_state_unref(fKeyState);
	if (fKeymap != nullptr)
		xkb_keymap_unref(fKeymap);
	fKeymap = keymap;
	// A new state starts with no modifiers held; the next modifiers event fills them in.
	fKeyState = xkb_state_new(keymap);
}

void
SDLWaylandMenus::Key(uint32 key, bool pressed)
{
	// Keys on SDL's own windows are SDL's.
	if (fKeyboardIn == nullptr || fKeyState == nullptr)
		return;
	// Wayland sends evdev codes and XKB keycodes are 8 higher: the A key, evdev 30, becomes 38.
	xkb_keycode_t code = key + 8;
	xkb_keysym_t keysym = xkb_state_key_get_one_sym(fKeyState, code);
	// Zeroed, so a key without text reports an empty string. Longer text is cut to 15 bytes and a
	// terminator.
	char text[16] = {};
	xkb_state_key_get_utf8(fKeyState, code, text, sizeof(text));
	fEvents.key(fKeyboardIn->token, keysym, text, pressed, modifiers_of(fKeyState));
}

SDLWaylandMenus::Popup*
SDLWaylandMenus::Find(int32 token) const
{
	auto found = fPopups.find(token);
	return found != fPopups.end() ? found->second.get() : nullptr;
}

// Matches either surface of a popup. Null means that the surface is not a menu's, or that the
// event carried none, as can happen when the surface was destroyed while the event was on its way.
SDLWaylandMenus::Popup*
SDLWaylandMenus::ForSurface(wl_surface* surface) const
{
	for (auto& [token, popup] : fPopups) {
		if (surface != nullptr && (popup->surface == surface || popup->content == surface))
			return popup.get();
	}
	return nullptr;
}

bool
SDLWaylandMenus::IsShown(int32 token) const
{
	return Find(token) != nullptr;
}

xdg_surface*
SDLWaylandMenus::SurfaceOf(int32 token) const
{
	Popup* popup = Find(token);
	return popup != nullptr ? popup->xdgSurface : nullptr;
}

bool
SDLWaylandMenus::Show(int32 token, const Placement& placement)
{
	// A popup already shown stays where it is: the new placement is ignored, and moving it takes a
	// Hide first.
	if (Find(token) != nullptr)
		return true;
	if (placement.parent == nullptr || placement.width <= 0 || placement.height <= 0)
		return false;
	auto popup = std::make_unique<Popup>();
	popup->owner = this;
	popup->token = token;
	popup->width = placement.width;
	popup->height = placement.height;
	popup->surface = wl_compositor_create_surface(fCompositor);
	popup->content = wl_compositor_create_surface(fCompositor);
	popup->subsurface = wl_subcompositor_get_subsurface(fSubcompositor, popup->content, popup->surface);
	// In the default synchronized mode a content commit would wait for the next commit of the
	// parent surface, and after Map there is none, so no later frame would appear.
	wl_subsurface_set_desync(popup->subsurface);
	// Input goes to the popup's own surface.
	wl_region* none = wl_compositor_create_region(fCompositor);
	wl_surface_set_input_region(popup->content, none);
	wl_region_destroy(none);
	popup->xdgSurface = xdg_wm_base_get_xdg_surface(fWmBase, popup->surface);
	// The listener keeps the Popup's address, which stays the same when the unique_ptr moves into
	// fPopups below.
	xdg_surface_add_listener(popup->xdgSurface, &kXdgSurface, popup.get());

	xdg_positioner* positioner = xdg_wm_base_create_positioner(fWmBase);
	xdg_positioner_set_size(positioner, placement.width, placement.height);
	if (placement.submenu) {
		// Beside the parent, level with the item; flipped to the other side when it does not fit.
		int parentWidth = std::max(1, placement.parentWidth);
		// The anchor is a strip one pixel high across the parent's full width, so both its sides
		// are available when the popup is flipped.
		xdg_positioner_set_anchor_rect(positioner, 0, placement.y, parentWidth, 1);
		// The wished x chooses the side. With a parent 200 wide, x = 196 lies in the right half:
		// the popup hangs from the right edge, shifted by min(0, 196 - 200) = -4, so it overlaps
		// the parent by 4 pixels.
		if (placement.x * 2 >= parentWidth) {
			xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_RIGHT);
			xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
			xdg_positioner_set_offset(positioner, std::min(0, placement.x - parentWidth), 0);
		} else {
			// On the left the popup's right edge counts: x = -146 with a width of 150 ends at 4,
			// so the offset is 4 and the overlap is the same as on the right.
			xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
			xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_LEFT);
			xdg_positioner_set_offset(positioner, std::max(0, placement.x + placement.width), 0);
		}
		// Sideways it may only flip, since sliding could push it over the parent; vertically it
		// slides.
		xdg_positioner_set_constraint_adjustment(positioner,
			XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_X | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y);
	} else {
		// Its top-left corner where the window wished it, slid to stay on the output.
		xdg_positioner_set_anchor_rect(positioner, placement.x, placement.y, 1, 1);
		xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
		xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
		xdg_positioner_set_constraint_adjustment(positioner,
			XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y);
	}
	popup->popup = xdg_surface_get_popup(popup->xdgSurface, placement.parent, positioner);
	// get_popup has copied the rules, so the positioner is no longer needed.
	xdg_positioner_destroy(positioner);
	xdg_popup_add_listener(popup->popup, &kPopup, popup.get());
	// No grab: sway 1.7 takes the focus from the window when a popup grabs after the button that
	// opened it is up, and ends the menu at once. A click elsewhere moves the focus, which ends it.
	wl_surface_commit(popup->surface);
	// The commit above carries no buffer, as xdg-shell demands before the first configure. It asks
	// for that configure, and Answer maps the popup when it comes.
	wl_display_flush(fDisplay);
	fPopups[token] = std::move(popup);
	return true;
}

// Releases the Wayland side of a popup; the caller still has to erase the entry that owns the
// struct.
void
SDLWaylandMenus::Destroy(Popup* popup)
{
	// Both pointers would dangle once Hide erases the popup, and a later leave or key event would
	// read its token through them.
	if (fPointerIn == popup)
		fPointerIn = nullptr;
	if (fKeyboardIn == popup)
		fKeyboardIn = nullptr;
	// Role objects go before the surfaces they belong to: xdg-shell wants the xdg_popup destroyed
	// before its xdg_surface, and that before the wl_surface.
	wl_subsurface_destroy(popup->subsurface);
	wl_surface_destroy(popup->content);
	xdg_popup_destroy(popup->popup);
	xdg_surface_destroy(popup->xdgSurface);
	wl_surface_destroy(popup->surface);
	// Deleting a Buffer frees only the struct, so the wl_buffer and its mapping are released
	// explicitly.
	if (popup->blank != nullptr)
		DropBuffer(popup->blank.get());
	for (auto& buffer : popup->buffers)
		DropBuffer(buffer.get());
}

void
SDLWaylandMenus::DropBuffer(Buffer* buffer)
{
	wl_buffer_destroy(buffer->buffer);
	munmap(buffer->data, buffer->size);
}

// The popup surface's one frame, clear: the menu's own show through from the subsurface.
void
SDLWaylandMenus::Map(Popup* popup)
{
	// The memory starts as zeros, which in ARGB means fully transparent. No release listener is
	// attached, because this buffer is never used for a second frame.
	popup->blank = MakeBuffer(std::max(1, popup->width), std::max(1, popup->height), WL_SHM_FORMAT_ARGB8888);
	if (popup->blank == nullptr)
		return;
	wl_surface_attach(popup->surface, popup->blank->buffer, 0, 0);
	wl_surface_commit(popup->surface);
	wl_display_flush(fDisplay);
}

void
SDLWaylandMenus::Hide(int32 token)
{
	auto found = fPopups.find(token);
	if (found == fPopups.end())
		return;
	// Destroy must come first: it reads the proxies from the struct that erase deletes.
	Destroy(found->second.get());
	fPopups.erase(found);
	wl_display_flush(fDisplay);
}

// Returns a buffer of this size that the compositor is not reading, or makes one when all of them
// are busy. Null means that the shared memory could not be set up.
SDLWaylandMenus::Buffer*
SDLWaylandMenus::FreeBuffer(Popup* popup, int width, int height)
{
	auto& buffers = popup->buffers;
	// Buffers of another size go once the compositor has let them go.
	for (auto it = buffers.begin(); it != buffers.end();) {
		Buffer* buffer = it->get();
		// A busy buffer of the old size is kept for now; a later call drops it after its release
		// event.
		if ((buffer->width != width || buffer->height != height) && !buffer->busy) {
			DropBuffer(buffer);
			it = buffers.erase(it);
		} else
			++it;
	}
	for (auto& buffer : buffers) {
		if (!buffer->busy && buffer->width == width && buffer->height == height)
			return buffer.get();
	}
	// XRGB ignores the top byte of each pixel, so the menu is opaque whatever alpha the frame
	// carries.
	std::unique_ptr<Buffer> buffer = MakeBuffer(width, height, WL_SHM_FORMAT_XRGB8888);
	if (buffer == nullptr)
		return nullptr;
	wl_buffer_add_listener(buffer->buffer, &kBuffer, buffer.get());
	buffers.push_back(std::move(buffer));
	// The vector holds pointers, so this address, also known to the release listener, survives its
	// growth.
	return buffers.back().get();
}

// A buffer of shared memory, cleared.
std::unique_ptr<SDLWaylandMenus::Buffer>
SDLWaylandMenus::MakeBuffer(int width, int height, uint32 format)
{
	int fd = memfd_create("tessolt-menu", MFD_CLOEXEC);
	if (fd < 0)
		return nullptr;
	// Four bytes a pixel: 200 x 100 takes 80000 bytes. Growing the new file with ftruncate fills
	// it with zeros, which is what clears the buffer.
	size_t size = (size_t)width * height * 4;
	if (ftruncate(fd, (off_t)size) != 0) {
		close(fd);
		return nullptr;
	}
	void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (data == MAP_FAILED) {
		close(fd);
		return nullptr;
	}
	auto buffer = std::make_unique<Buffer>();
	wl_shm_pool* pool = wl_shm_create_pool(fShm, fd, (int32_t)size);
	buffer->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, format);
	// The buffer keeps the pool's memory alive on the compositor's side, and the mapping outlives
	// the descriptor, so both can go now.
	wl_shm_pool_destroy(pool);
	close(fd);
	buffer->data = static_cast<uint32*>(data);
	buffer->size = size;
	buffer->width = width;
	buffer->height = height;
	return buffer;
}

void
SDLWaylandMenus::Present(int32 token, const uint32* pixels, int32 width, int32 height, int32 scale)
{
	Popup* popup = Find(token);
	// A frame that comes before the first configure is dropped, not kept; the configured callback
	// tells when frames are accepted.
	if (popup == nullptr || !popup->configured || width <= 0 || height <= 0)
		return;
	// Frames go to the subsurface, whose commits stay valid once the compositor has ended the popup.
	ReadEvents();
	Answer();
	// Checked after reading, because the events just read may have ended the popup.
	if (popup->dismissed)
		return;
	scale = std::max<int32>(1, scale);
	Buffer* buffer = FreeBuffer(popup, width * scale, height * scale);
	if (buffer == nullptr)
		return;
	// Counted in pixels, not bytes. At scale 2 a frame 100 wide gives rows of 200; rows 0 and 1
	// both repeat source row 0, and each source pixel fills two columns.
	int32 stride = width * scale;
	for (int32 y = 0; y < height * scale; y++) {
		const uint32* source = pixels + (size_t)(y / scale) * width;
		uint32* row = buffer->data + (size_t)y * stride;
		if (scale == 1)
			memcpy(row, source, (size_t)width * 4);
		else
			for (int32 x = 0; x < stride; x++)
				row[x] = source[x / scale];
	}
	// Set before the commit, so FreeBuffer passes it over until the release event clears the flag.
	buffer->busy = true;
	wl_surface_attach(popup->content, buffer->buffer, 0, 0);
	// The whole surface is damaged, since a reused buffer replaces every row and not just those
	// that changed.
	wl_surface_damage(popup->content, 0, 0, buffer->width, buffer->height);
	wl_surface_commit(popup->content);
	wl_display_flush(fDisplay);
}

// Reads what has come without waiting, and hands the menus' share to them.
void
SDLWaylandMenus::ReadEvents()
{
	// (A cut connection dispatches nothing: what waits in the queue stays there.)
	while (wl_display_prepare_read_queue(fDisplay, fQueue) != 0) {
		// Preparing to read fails while the queue still holds events, so they are dispatched until
		// it is empty.
		if (wl_display_dispatch_queue_pending(fDisplay, fQueue) < 0)
			return;
	}
	wl_display_flush(fDisplay);
	struct pollfd ready = {wl_display_get_fd(fDisplay), POLLIN, 0};
	// A prepared read has to be either carried out or cancelled; left open, it would block other
	// threads that read this connection. The zero timeout keeps poll from waiting.
	if (poll(&ready, 1, 0) > 0)
		wl_display_read_events(fDisplay);
	else
		wl_display_cancel_read(fDisplay);
	// Reading only sorts events into their queues; the listeners run here. Events for SDL's
	// objects stay in SDL's queue.
	wl_display_dispatch_queue_pending(fDisplay, fQueue);
}

// Answers the configures read, unless the compositor has ended the popup since: wlroots takes the
// role of a popup it ends, and an answer after that would cut the connection. The popup is mapped
// with the answer, in the same message.
void
SDLWaylandMenus::Answer()
{
	// The callbacks wait until the loop has ended and the answers are flushed, so none of them
	// runs while fPopups is being walked.
	std::vector<Popup*> answered;
	for (auto& [token, popup] : fPopups) {
		if (!popup->pending)
			continue;
		// Cleared for an ended popup too, so its configure is not looked at again.
		popup->pending = false;
		if (popup->dismissed)
			continue;
		// The acknowledgement must precede the commit in Map: attaching a buffer before it is a
		// protocol error. Later configures are acknowledged without mapping again.
		xdg_surface_ack_configure(popup->xdgSurface, popup->serial);
		if (!popup->configured)
			Map(popup.get());
		popup->configured = true;
		answered.push_back(popup.get());
	}
	wl_display_flush(fDisplay);
	for (Popup* popup : answered)
		fEvents.configured(popup->token, popup->x, popup->y);
}

void
SDLWaylandMenus::Dispatch()
{
	// Reading comes first so that an end which arrived together with a configure is known before
	// Answer would reply to it.
	ReadEvents();
	Answer();
}
