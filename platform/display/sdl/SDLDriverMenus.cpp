// Menus on Wayland: xdg_popups placed by the compositor against their parent (SDLWaylandMenus).
// Display thread only.

#include "SDLDriver.h"

#include <AppDefs.h>
#include <InterfaceDefs.h>
#include <Message.h>

#include <cmath>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "SDLKeyboard.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace {

// Rounds down rather than toward zero, so a point just left of or above a window stays outside it:
// -1 pixel at scale 2 gives -1, where truncation would give 0. The lower bound of 1 avoids
// dividing by zero while fScale is still 0.
float to_units(int pixels, int32 scale)
{
	return std::floor((float)pixels / (float)std::max<int32>(1, scale));
}

// Evdev button codes to the button mask. Another button gives 0, so MenuPointer sets or clears no
// bit in fButtons for it.
uint32 button_bit(uint32 button)
{
	switch (button) {
		case BTN_LEFT: return B_PRIMARY_MOUSE_BUTTON;
		case BTN_RIGHT: return B_SECONDARY_MOUSE_BUTTON;
		case BTN_MIDDLE: return B_TERTIARY_MOUSE_BUTTON;
	}
	return 0;
}

// The SDL key code of a keysym that carries no text.
int32 sdl_keycode(uint32 keysym)
{
	switch (keysym) {
		case XKB_KEY_BackSpace: return SDLK_BACKSPACE;
		case XKB_KEY_Tab: return SDLK_TAB;
		case XKB_KEY_Return: return SDLK_RETURN;
		case XKB_KEY_KP_Enter: return SDLK_KP_ENTER;
		case XKB_KEY_Escape: return SDLK_ESCAPE;
		case XKB_KEY_Left: return SDLK_LEFT;
		case XKB_KEY_Right: return SDLK_RIGHT;
		case XKB_KEY_Up: return SDLK_UP;
		case XKB_KEY_Down: return SDLK_DOWN;
		case XKB_KEY_Delete: return SDLK_DELETE;
		case XKB_KEY_Home: return SDLK_HOME;
		case XKB_KEY_End: return SDLK_END;
		case XKB_KEY_Page_Up: return SDLK_PAGEUP;
		case XKB_KEY_Page_Down: return SDLK_PAGEDOWN;
	}
	// Zero sends MenuKey to the key's text instead.
	return 0;
}

} // namespace

// OpenWindow calls this for each window it makes. Only a Wayland window gets as far as setting
// fMenusTried, so after that Start is not tried again, even if it gave nothing.
void
SDLDriver::StartMenus(SDL_Window* window)
{
	if (fMenusTried || fPlacesWindows)
		return;
	SDL_SysWMinfo info;
	SDL_VERSION(&info.version);
	if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND)
		return;
	fMenusTried = true;
	SDLWaylandMenus::Events events;
	events.configured = [this](int32 token, int x, int y) { MenuConfigured(token, x, y); };
	events.dismissed = [this]() { DeactivatePopups(); };
	events.pointer = [this](int32 token, int kind, int x, int y, uint32 button, bool pressed, float wheel) {
		MenuPointer(token, kind, x, y, button, pressed, wheel);
	};
	events.key = [this](int32 token, uint32 keysym, const char* text, bool pressed, uint32 modifiers) {
		MenuKey(token, keysym, text, pressed, modifiers);
	};
	fMenus = SDLWaylandMenus::Start(info.info.wl.display, std::move(events));
}

// Both flags count: HideMenu clears shown on the children it closes but leaves their menu flag
// set.
bool
SDLDriver::MenusShown() const
{
	for (auto& [token, native] : fNatives) {
		if (native->menu && native->shown)
			return true;
	}
	return false;
}

// Shows native as a popup of its parent's surface, where it asked to be relative to it. False
// where that cannot be (no parent shown, a parent SDL drew without an xdg_surface).
bool
SDLDriver::ShowMenu(Native* native)
{
	if (fMenus == nullptr || native->kind != SURFACE_POPUP)
		return false;
	Native* parent = NativeFor(native->parent);
	if (parent == nullptr || !parent->shown)
		return false;
	SDLWaylandMenus::Placement placement;
	// A submenu hangs from its parent's popup surface, which fMenus holds; a menu of an ordinary
	// window hangs from the xdg_surface SDL made for that window.
	if (parent->menu) {
		placement.parent = fMenus->SurfaceOf(parent->token);
		placement.submenu = true;
	} else {
		SDL_SysWMinfo info;
		SDL_VERSION(&info.version);
		if (!SDL_GetWindowWMInfo(parent->window, &info) || info.subsystem != SDL_SYSWM_WAYLAND)
			return false;
		placement.parent = info.info.wl.xdg_surface;
	}
	// Native positions are absolute pixels, the placement is relative to the parent: a menu at x
	// 130 under a parent at x 100 is asked for at 30.
	placement.x = native->x - parent->x;
	placement.y = native->y - parent->y;
	placement.width = native->width;
	placement.height = native->height;
	placement.parentWidth = parent->width;
	if (!fMenus->Show(native->token, placement))
		return false;
	// From here Repaint, MoveNative, ResizeNative and HideNative treat it as a popup and leave its
	// SDL window alone.
	native->menu = true;
	return true;
}

// Popups go before the surface they open from: children first.
void
SDLDriver::HideMenu(Native* native)
{
	if (fMenus == nullptr)
		return;
	// Runs even where native is no menu itself, so hiding an ordinary window closes the menus
	// opened from it. Clearing shown before recursing keeps a child from being visited twice; its
	// menu flag must still be set, or the recursive call would not hide its popup.
	for (auto& [token, child] : fNatives) {
		if (child->menu && child->parent == native->token && child.get() != native && child->shown) {
			child->shown = false;
			HideMenu(child.get());
		}
	}
	if (native->menu)
		fMenus->Hide(native->token);
}

void
SDLDriver::MenuConfigured(int32 token, int x, int y)
{
	Native* native = NativeFor(token);
	Native* parent = native != nullptr ? NativeFor(native->parent) : nullptr;
	if (parent == nullptr)
		return;
	// Where the compositor put it, told in the parent's coordinates, as a window manager's move is.
	int placedX = parent->x + x, placedY = parent->y + y;
	// The compositor may have moved the popup to fit it on the screen. With a parent at 100 and x
	// of 30 the menu is at 130; if that is already native->x, and y agrees too, no message is
	// sent.
	if (placedX != native->x || placedY != native->y) {
		native->x = placedX;
		native->y = placedY;
		int32 scale = fScale;
		BMessage message(B_WINDOW_MOVED);
		message.AddPoint("where", BPoint(to_units(placedX, scale), to_units(placedY, scale)));
		Send(native, &message);
	}
	// Not from within the menus' events (see SDLWaylandMenus::Events).
	Post([this, token]() {
		// Looked up again by token, as the window may have been destroyed before the posted call
		// runs.
		if (Native* shown = NativeFor(token))
			Repaint(shown);
	});
}

// Kind 0 is a move, 1 a button, 2 the wheel and 3 the pointer leaving, which is sent as a move to
// (-1, -1), outside the menu. Coordinates arrive in pixels and are sent in units.
void
SDLDriver::MenuPointer(int32 token, int kind, int x, int y, uint32 button, bool pressed, float wheel)
{
	Native* native = NativeFor(token);
	if (native == nullptr || !native->shown)
		return;
	int32 scale = fScale;
	BPoint where(to_units(x, scale), to_units(y, scale));
	uint32 modifiers = sdl_modifiers(fKeyMod);
	switch (kind) {
		case 0:
		case 3: {
			// While a button is held, leaving is not reported, so a drag out of the menu does not
			// lose its last position.
			if (kind == 3 && fButtons != 0)
				break;
			BMessage message(B_MOUSE_MOVED);
			message.AddPoint("where", kind == 3 ? BPoint(-1, -1) : where);
			message.AddInt32("buttons", (int32)fButtons);
			message.AddInt32("modifiers", (int32)modifiers);
			Send(native, &message);
			break;
		}
		case 1: {
			// The mask is updated before the swallow check, so it stays right for events that are
			// withheld. A release therefore carries the buttons still down: right released with
			// left held sends only the primary bit.
			if (pressed)
				fButtons |= button_bit(button);
			else
				fButtons &= ~button_bit(button);
			// Withholds presses as well as releases until no button is down; the release that
			// empties the mask is withheld too.
			if (fSwallowRelease) {
				if (!pressed && fButtons == 0)
					fSwallowRelease = false;
				break;
			}
			BMessage message(pressed ? B_MOUSE_DOWN : B_MOUSE_UP);
			message.AddPoint("where", where);
			message.AddInt32("buttons", (int32)fButtons);
			message.AddInt32("modifiers", (int32)modifiers);
			if (pressed)
				message.AddInt32("clicks", 1);
			Send(native, &message);
			break;
		}
		case 2: {
			BMessage message(B_MOUSE_WHEEL_CHANGED);
			message.AddFloat("be:wheel_delta_x", 0);
			message.AddFloat("be:wheel_delta_y", wheel);
			message.AddPoint("where", where);
			message.AddInt32("modifiers", (int32)modifiers);
			Send(native, &message);
			break;
		}
	}
}

// Keys where the compositor gives a popup the keyboard: they go where SDL's would.
void
SDLDriver::MenuKey(int32 token, uint32 keysym, const char* text, bool pressed, uint32 modifiers)
{
	// The three modifier bits replace fKeyMod as a whole, so later pointer events in MenuPointer
	// report the same modifiers.
	uint16 mod = 0;
	if (modifiers & 1)
		mod |= KMOD_LSHIFT;
	if (modifiers & 2)
		mod |= KMOD_LCTRL;
	if (modifiers & 4)
		mod |= KMOD_LALT;
	fKeyMod = mod;
	// An unknown token passes window 0, leaving the choice of target to KeyTarget.
	Native* native = KeyTarget(NativeFor(token) != nullptr ? NativeFor(token)->windowID : 0);
	if (native == nullptr)
		return;
	std::string bytes;
	int32 keycode = sdl_keycode(keysym);
	if (keycode == 0 || !sdl_key_bytes(keycode, 0, mod, &bytes)) {
		// Empty text and control characters are dropped here. The unsigned cast matters: as a
		// signed char, the first byte of a UTF-8 letter such as 0xC3 would be negative and fail
		// the test.
		if (text == nullptr || (unsigned char)text[0] < 0x20 || text[0] == 0x7f)
			return;
		bytes = text;
	}
	BMessage message(pressed ? B_KEY_DOWN : B_KEY_UP);
	message.AddString("bytes", bytes);
	message.AddInt8("byte", (int8)bytes[0]);
	message.AddInt32("key", 0);
	message.AddInt32("modifiers", (int32)sdl_modifiers(mod));
	// Only ASCII fits in raw_char; for a multibyte character it is 0 and the whole text is in
	// "bytes".
	message.AddInt32("raw_char", (unsigned char)bytes[0] < 0x80 ? (unsigned char)bytes[0] : 0);
	Send(native, &message);
}
