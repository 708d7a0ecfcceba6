#pragma once

#include <SupportDefs.h>

class BMessage;
class BWindow;

// Messages a window hands to Accessibility::HandleMessage.
enum : uint32 {
	kMsgAccessibleAction = '_AAC',   // "view" pointer, "path" int32s, "action" string
	kMsgAccessibleDescribe = '_ADS', // describe the window again
};

// The windows as a screen reader sees them. Nothing runs until a window has shown its first
// frame; then a thread of its own looks for an accessibility bus, and only once one is there and
// a screen reader has switched it on (then or later) are ATK and its bridge opened. Every call
// returns at once while that is not so.
class Accessibility {
public:
	// The window drew, was hidden or its state changed: tells the bus what it shows now. On the
	// window's thread (or under its lock).
	static void WindowChanged(BWindow* window);
	// The window is being destroyed.
	static void WindowGone(BWindow* window);
	// A message of the codes above, on the window's thread with the window locked.
	static void HandleMessage(BWindow* window, BMessage* message);

	// Whether a screen reader's bus is being served.
	static bool IsOn();
};
