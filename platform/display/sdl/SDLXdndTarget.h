#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

typedef struct _XDisplay Display;

// Takes XDND drops for the driver's X11 windows on a connection and a thread of its own. Each
// window names a proxy window of ours (XdndProxy), so sources talk to us rather than to SDL,
// and the dropped data is read whole, also when it comes in INCR pieces (GTK sends a list over
// 256 KiB that way, and SDL 2.26 reads no INCR). The connection is opened on that thread, so
// that the display thread need not wait for it; until the target is ready, drops go to SDL's
// own handling of the window (which takes all but INCR transfers).
class SDLXdndTarget {
public:
	// Called on the target's thread once a drop's data has arrived: the window dropped on, the
	// drop point in its pixels, and the data (text/uri-list or plain text).
	using Deliver = std::function<void(unsigned long window, int x, int y, const std::string& data)>;

	// Starts connecting and returns at once; NULL when no thread can be made.
	static std::unique_ptr<SDLXdndTarget> Start(Deliver deliver);
	~SDLXdndTarget();

	// The X screen's resolution in dots per inch, as its connection tells it (for servers whose
	// outputs give SDL no physical size); 0 when unknown. Waits until the connection is open.
	float ScreenDPI();
	// Makes drops onto window come here, now or once the target is ready; display and window
	// are SDL's (display thread only).
	void Adopt(Display* display, unsigned long window);
	// True for errors of this target's connection, which are its own to ignore (a source gone).
	static bool OwnsDisplay(Display* display);

private:
	SDLXdndTarget() = default;
	void Run();
	void Stop();

	struct State;
	std::unique_ptr<State> fState;
	std::thread fThread;
};
