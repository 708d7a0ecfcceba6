#pragma once

#include <SupportDefs.h>

#include <string>
#include <vector>

// Turns SDL key codes and modifier states into the kit's key bytes and modifier bits.

// The kit's modifier bits for an SDL modifier state (SDL_Keymod).
uint32 sdl_modifiers(uint16 sdlMod);

// The bytes a key press carries when it yields no text input event: the control byte of a
// non-text key (arrows, Enter, ...), or the character of a Control shortcut (on a non-Latin
// layout, the Latin letter of the key's place, so that Ctrl+C still copies). False for a key
// whose character arrives as text input instead, and for keys that carry nothing.
bool sdl_key_bytes(int32 sdlKeycode, int32 sdlScancode, uint16 sdlMod, std::string* bytes);

// Splits UTF-8 text into its characters (an invalid byte stands alone).
std::vector<std::string> utf8_characters(const char* text);
