/*
 * Opens a short-lived connection of its own, lists the compositor's globals and notes whether a
 * seat is among them. *why is written only when something fails.
 */
#include "SDLWaylandSeat.h"

#include <wayland-client.h>

#include <cstring>

namespace {

void add_global(void* data, struct wl_registry*, uint32_t, const char* interface, uint32_t)
{
	if (strcmp(interface, wl_seat_interface.name) == 0)
		*static_cast<bool*>(data) = true;
}

void remove_global(void*, struct wl_registry*, uint32_t)
{
}

const struct wl_registry_listener kListener = {add_global, remove_global};

} // namespace

bool sdl_wayland_has_seat(std::string* why)
{
	struct wl_display* display = wl_display_connect(NULL);
	if (display == NULL) {
		*why = "cannot connect to the Wayland compositor";
		return false;
	}
	bool seat = false;
	struct wl_registry* registry = wl_display_get_registry(display);
	// The listener receives &seat as its data, and add_global sets it while the round trip below
	// dispatches the announced globals; before that, seat says nothing.
	wl_registry_add_listener(registry, &kListener, &seat);
	if (wl_display_roundtrip(display) < 0)
		*why = "the Wayland compositor does not answer";
	else if (!seat)
		*why = "the Wayland compositor has no seat (no keyboard or pointer)";
	wl_registry_destroy(registry);
	wl_display_disconnect(display);
	return seat;
}
