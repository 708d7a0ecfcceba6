#pragma once

#include <string>

// Whether the Wayland compositor the environment names (WAYLAND_DISPLAY) offers a seat, the
// keyboard and pointer SDL needs: SDL 2.26 crashes in SDL_Init on a compositor without one.
// False when the compositor cannot be reached; *why then says what was found.
bool sdl_wayland_has_seat(std::string* why);
