#pragma once

// Whether a screen reader listens: an accessibility bus named in the environment, or one running
// on the session bus with accessibility switched on there (org.a11y.Status IsEnabled or
// ScreenReaderEnabled). Asks nothing that would start the bus; NO_AT_BRIDGE=1 turns it all off,
// as for GTK.
class AtkBusProbe {
public:
	// False at once without a session bus; otherwise returns true once a screen reader listens,
	// waiting (on this thread's GLib main context) for one to switch accessibility on.
	static bool WaitUntilWanted();
};
