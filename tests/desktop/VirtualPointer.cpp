// A pointer for a wlroots compositor without input devices (sway headless), through its virtual
// pointer protocol. It lasts until stdin ends and takes one command a line, answering "ok" once
// the compositor has it:
//   move X Y      to that place on the output (its size is given as the first two arguments)
//   press | release   the left button
//   wheel DELTA   the vertical wheel, in the compositor's units (10 a notch)

#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <linux/input-event-codes.h>
#include <sstream>
#include <string>

namespace {

zwlr_virtual_pointer_manager_v1* sManager = nullptr;
wl_seat* sSeat = nullptr;

void add_global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
	if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
		sManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
			wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
	else if (strcmp(interface, wl_seat_interface.name) == 0 && sSeat == nullptr)
		sSeat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

void remove_global(void*, wl_registry*, uint32_t)
{
}

const wl_registry_listener kRegistry = {add_global, remove_global};

} // namespace

int main(int argc, char** argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: %s WIDTH HEIGHT\n", argv[0]);
		return 2;
	}
	uint32_t width = (uint32_t)atoi(argv[1]), height = (uint32_t)atoi(argv[2]);
	wl_display* display = wl_display_connect(nullptr);
	if (display == nullptr) {
		fprintf(stderr, "no compositor\n");
		return 1;
	}
	wl_registry* registry = wl_display_get_registry(display);
	wl_registry_add_listener(registry, &kRegistry, nullptr);
	wl_display_roundtrip(display);
	if (sManager == nullptr) {
		fprintf(stderr, "the compositor has no virtual pointers\n");
		return 1;
	}
	zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(sManager, sSeat);
	wl_display_roundtrip(display);
	printf("ready\n");
	fflush(stdout);
	uint32_t time = 1;
	std::string line;
	while (std::getline(std::cin, line)) {
		std::istringstream words(line);
		std::string command;
		words >> command;
		time += 10;
		if (command == "move") {
			uint32_t x = 0, y = 0;
			words >> x >> y;
			zwlr_virtual_pointer_v1_motion_absolute(pointer, time, x, y, width, height);
		} else if (command == "press" || command == "release")
			zwlr_virtual_pointer_v1_button(pointer, time, BTN_LEFT,
				command == "press" ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
		else if (command == "wheel") {
			double delta = 0;
			words >> delta;
			zwlr_virtual_pointer_v1_axis(pointer, time, WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_double(delta));
		} else
			continue;
		zwlr_virtual_pointer_v1_frame(pointer);
		if (wl_display_roundtrip(display) < 0)
			return 1;
		printf("ok\n");
		fflush(stdout);
	}
	zwlr_virtual_pointer_v1_destroy(pointer);
	wl_display_roundtrip(display);
	wl_display_disconnect(display);
	return 0;
}
