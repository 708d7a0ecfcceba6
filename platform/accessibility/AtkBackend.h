#pragma once

#include <AccessibleNode.h>
#include <Messenger.h>

#include <functional>
#include <memory>

// The windows' descriptions as objects on the AT-SPI bus, through ATK and its bridge, served by
// a GLib main loop on a thread of its own. That thread keeps the objects and emits the events a
// screen reader follows (focus, states, text, windows coming and going) by comparing each new
// description of a window with the last; it never touches a window or view.
class AtkBackend {
public:
	// On the bus's thread: once a screen reader listens (AtkBusProbe), opens ATK and its bridge,
	// calls ready and serves the bus for the rest of the process's life. False when none can.
	static bool Run(const std::function<void()>& ready);

	// Hand a window's latest description (or its end) to the bus's thread; from any thread.
	static void Update(const void* window, BMessenger messenger, std::shared_ptr<AccessibleNode> description);
	static void Remove(const void* window);
};
