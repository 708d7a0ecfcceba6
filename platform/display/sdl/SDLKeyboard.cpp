/*
 * Translates SDL key state for the kit: modifier bits, the bytes of a key press, and text split
 * into characters. sdl_key_bytes asks control_byte first, whatever the modifiers, and then makes a
 * character only for Control shortcuts; when it returns false, *bytes is untouched.
 */
#include "SDLKeyboard.h"

#include <InterfaceDefs.h>

#include <SDL.h>

uint32
sdl_modifiers(uint16 sdlMod)
{
	uint32 modifiers = 0;
	if (sdlMod & KMOD_SHIFT)
		modifiers |= B_SHIFT_KEY;
	// Control sets both bits, so shortcuts bound to the kit's Command key answer to it too.
	if (sdlMod & KMOD_CTRL)
		modifiers |= B_CONTROL_KEY | B_COMMAND_KEY;
	if (sdlMod & KMOD_ALT)
		modifiers |= B_OPTION_KEY;
	if (sdlMod & KMOD_CAPS)
		modifiers |= B_CAPS_LOCK;
	return modifiers;
}

static int
control_byte(int32 keycode)
{
	switch (keycode) {
		case SDLK_BACKSPACE: return B_BACKSPACE;
		case SDLK_TAB: return B_TAB;
		case SDLK_RETURN:
		case SDLK_RETURN2:
		case SDLK_KP_ENTER: return B_ENTER;
		case SDLK_ESCAPE: return B_ESCAPE;
		case SDLK_LEFT: return B_LEFT_ARROW;
		case SDLK_RIGHT: return B_RIGHT_ARROW;
		case SDLK_UP: return B_UP_ARROW;
		case SDLK_DOWN: return B_DOWN_ARROW;
		case SDLK_DELETE: return B_DELETE;
		case SDLK_HOME: return B_HOME;
		case SDLK_END: return B_END;
		case SDLK_PAGEUP: return B_PAGE_UP;
		case SDLK_PAGEDOWN: return B_PAGE_DOWN;
		case SDLK_INSERT: return B_INSERT;
	}
	// SDL's codes for F12 and F13 are not adjacent, hence two ranges; all these keys share one
	// byte.
	if ((keycode >= SDLK_F1 && keycode <= SDLK_F12) || (keycode >= SDLK_F13 && keycode <= SDLK_F24))
		return B_FUNCTION_KEY;
	return -1;
}

bool
sdl_key_bytes(int32 sdlKeycode, int32 sdlScancode, uint16 sdlMod, std::string* bytes)
{
	int byte = control_byte(sdlKeycode);
	if (byte >= 0) {
		*bytes = std::string(1, (char)byte);
		return true;
	}
	// With Control held the desktop sends no text; AltGr (mode) still makes text.
	if (!(sdlMod & KMOD_CTRL) || (sdlMod & KMOD_MODE))
		return false;
	int32 code = sdlKeycode;
	// A Cyrillic layout gives the C key a keycode above 0x7f; its scancode is 2 past
	// SDL_SCANCODE_A, so the code becomes 'a' + 2 = 'c'. A printable ASCII keycode is kept as it
	// is.
	if ((code < 0x20 || code >= 0x7f) && sdlScancode >= SDL_SCANCODE_A && sdlScancode <= SDL_SCANCODE_Z)
		code = 'a' + (sdlScancode - SDL_SCANCODE_A);
	if (code >= 0x20 && code < 0x7f) {
		char c = (char)code;
		if ((sdlMod & KMOD_SHIFT) && c >= 'a' && c <= 'z')
			c = (char)(c - 'a' + 'A');
		*bytes = std::string(1, c);
		return true;
	}
	return false;
}

std::vector<std::string>
utf8_characters(const char* text)
{
	std::vector<std::string> characters;
	const unsigned char* p = (const unsigned char*)text;
	while (*p != 0) {
		int length = 1;
		if (*p >= 0xf0 && *p < 0xf8)
			length = 4;
		else if (*p >= 0xe0)
			length = *p < 0xf0 ? 3 : 1;
		else if (*p >= 0xc0)
			length = 2;
		for (int i = 1; i < length; i++) {
			// The terminating zero fails this test too, so a sequence cut off at the end is not
			// read past it: E2 82 gives two one-byte entries.
			if ((p[i] & 0xc0) != 0x80) {
				length = 1;
				break;
			}
		}
		characters.emplace_back((const char*)p, length);
		p += length;
	}
	return characters;
}
