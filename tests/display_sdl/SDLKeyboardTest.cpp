/*
 * Checks the translation of SDL keyboard input into the bytes, modifier flags and separate
 * characters that the program's views work with. The three tests share no state and open no
 * display, since they call the conversion functions directly with made-up values.
 */
#include <gtest/gtest.h>

#include <InterfaceDefs.h>
#include <SDLKeyboard.h>

#include <SDL.h>

// The keycode follows the layout and the scancode the key's place on the board. carries is the
// expected return value; bytes counts only when it is true.
struct KeyCase {
	int32 keycode;
	int32 scancode;
	uint16 mod;
	bool carries;
	std::string bytes;
};

// Control turns a text key into a byte here, with Shift choosing the capital, but Control together
// with KMOD_MODE (AltGr) doesn't, as that combination types characters on some layouts.
TEST(SDLKeyboard, KeyBytes)
{
	const KeyCase cases[] = {
		{SDLK_BACKSPACE, 0, 0, true, "\x08"},
		{SDLK_TAB, 0, 0, true, "\x09"},
		{SDLK_TAB, 0, KMOD_LSHIFT, true, "\x09"},
		{SDLK_RETURN, 0, 0, true, "\x0a"},
		{SDLK_KP_ENTER, 0, 0, true, "\x0a"},
		{SDLK_ESCAPE, 0, 0, true, "\x1b"},
		{SDLK_LEFT, 0, 0, true, "\x1c"},
		{SDLK_RIGHT, 0, KMOD_LSHIFT, true, "\x1d"},
		{SDLK_UP, 0, 0, true, "\x1e"},
		{SDLK_DOWN, 0, 0, true, "\x1f"},
		{SDLK_DELETE, 0, 0, true, "\x7f"},
		{SDLK_HOME, 0, 0, true, "\x01"},
		{SDLK_END, 0, 0, true, "\x04"},
		{SDLK_PAGEUP, 0, 0, true, "\x0b"},
		{SDLK_PAGEDOWN, 0, 0, true, "\x0c"},
		{SDLK_INSERT, 0, 0, true, "\x05"},
		{SDLK_F5, 0, 0, true, "\x10"},
		{SDLK_c, 0, KMOD_LCTRL, true, "c"},
		{SDLK_v, 0, KMOD_RCTRL, true, "v"},
		{SDLK_a, 0, KMOD_LCTRL | KMOD_LSHIFT, true, "A"},
		{SDLK_SPACE, 0, KMOD_LCTRL, true, " "},
		// Text keys come as text input instead.
		{SDLK_a, 0, 0, false, ""},
		{SDLK_a, 0, KMOD_LSHIFT, false, ""},
		{SDLK_a, 0, KMOD_LALT, false, ""},
		{SDLK_SPACE, 0, 0, false, ""},
		{SDLK_q, 0, KMOD_LCTRL | KMOD_MODE, false, ""},
		{SDLK_LSHIFT, 0, KMOD_LSHIFT, false, ""},
		// A Cyrillic layout: Control with the key in C's place still gives "c".
		{0x441, SDL_SCANCODE_C, KMOD_LCTRL, true, "c"},
		{0x441, SDL_SCANCODE_C, 0, false, ""},
		{0x441, SDL_SCANCODE_SEMICOLON, KMOD_LCTRL, false, ""},
	};
	for (const KeyCase& c : cases) {
		std::string bytes;
		// The message gives the keycode in decimal, and rows can share it: "key 97" fits four rows
		// for SDLK_a.
		EXPECT_EQ(sdl_key_bytes(c.keycode, c.scancode, c.mod, &bytes), c.carries) << "key " << c.keycode;
		if (c.carries) {
			EXPECT_EQ(bytes, c.bytes) << "key " << c.keycode;
		}
	}
}

TEST(SDLKeyboard, Modifiers)
{
	EXPECT_EQ(sdl_modifiers(0), 0u);
	EXPECT_EQ(sdl_modifiers(KMOD_LSHIFT), B_SHIFT_KEY);
	// Either Control key sets two flags at once, so shortcuts that test for B_COMMAND_KEY answer
	// to Control.
	EXPECT_EQ(sdl_modifiers(KMOD_RCTRL), B_CONTROL_KEY | B_COMMAND_KEY);
	EXPECT_EQ(sdl_modifiers(KMOD_LALT), B_OPTION_KEY);
	EXPECT_EQ(sdl_modifiers(KMOD_CAPS | KMOD_RSHIFT), B_CAPS_LOCK | B_SHIFT_KEY);
}

TEST(SDLKeyboard, Utf8Characters)
{
	EXPECT_EQ(utf8_characters(""), std::vector<std::string>());
	EXPECT_EQ(utf8_characters("ab"), (std::vector<std::string>{"a", "b"}));
	// Sequences of two, three, four and one bytes: ten bytes in, four strings out.
	EXPECT_EQ(utf8_characters("é€😀x"), (std::vector<std::string>{"é", "€", "😀", "x"}));
	// A stray continuation byte or a cut-off sequence stands alone.
	EXPECT_EQ(utf8_characters("\x80z"), (std::vector<std::string>{"\x80", "z"}));
	// 0xc3 announces a second byte that never comes; it must be kept, without reading past the
	// end.
	EXPECT_EQ(utf8_characters("\xc3"), (std::vector<std::string>{"\xc3"}));
}
