#pragma once

#include <DisplayDriver.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SDLAppIcon.h"
#include "SDLDrop.h"
#include "SDLWaylandMenus.h"
#include "SDLXdndTarget.h"

struct SDL_Window;
struct SDL_Surface;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;
struct SDL_WindowEvent;
struct wl_display;
class SDLSurface;

// The SDL2 backend: real windows on X11 or Wayland. Made once per process; NULL when no
// display can be opened, and *error then says why in one line. begin_sdl_driver() starts the
// opening without waiting for it; create_sdl_driver() waits for it.
DisplayDriver* create_sdl_driver(std::string* error);
void begin_sdl_driver();

// Every SDL call runs on the driver's display thread; other threads hand it jobs.
class SDLDriver : public DisplayDriver {
public:
	// The display thread started: SDL opens the display on it.
	static SDLDriver* Begin();
	// Waits for the start begun: the driver, else NULL with the reason, and *answered false when
	// the display thread never said how its start went.
	static SDLDriver* Finish(SDLDriver* driver, std::string* error, bool* answered);
	void AwaitStart();
	~SDLDriver() override;

	DisplaySurface* CreateSurface(const SurfaceOptions& options, const BMessenger& target) override;
	BRect ScreenFrame() const override;
	int32 Scale() const override;
	status_t SetClipboardText(const std::string& text) override;
	status_t GetClipboardText(std::string* text) override;

	// Runs job on the display thread, in the order given.
	void Post(std::function<void()> job);
	void PostAndWait(const std::function<void()>& job);
	bool OnDisplayThread() const;

	// The pixels kept for a surface: the last frame it presented.
	struct Frame {
		std::mutex lock;
		std::vector<uint32> pixels;
		int32 width = 0;
		int32 height = 0;
		bool repaintQueued = false;
	};

	// Display-thread side of a surface (internal; used by SDLSurface through jobs).
	struct Native {
		int32 token = 0;
		SDL_Window* window = nullptr;
		std::string title;
		// Where the window has no framebuffer of its own.
		bool noFramebuffer = false;
		SDL_Renderer* renderer = nullptr;
		SDL_Texture* texture = nullptr;
		int textureWidth = 0, textureHeight = 0;
		uint32 windowID = 0;
		unsigned long xwindow = 0; // on X11
		unsigned long leader = 0;  // the X11 window that leads its group
		surface_kind kind = SURFACE_NORMAL;
		int32 parent = 0;
		bool closable = true;
		bool resizable = false;
		bool shown = false;
		uint64 shownOrder = 0;
		bool presented = false; // a frame has reached the window
		uint32 shownTicks = 0;
		BMessenger target;
		std::shared_ptr<Frame> frame;
		SDLDrop drop;
		bool dropping = false;
		// Where and how big the window was last asked to be, in pixels; changes by the
		// window manager are reported to the target.
		int x = 0, y = 0, width = 0, height = 0;
		// The text caret of the focused field, in window pixels.
		int caretX = 0, caretY = 0, caretWidth = 0, caretHeight = 0;
		bool hasCaret = false;
		// A menu on Wayland: an xdg_popup of ours (SDLWaylandMenus) instead of the SDL window,
		// which stays hidden. x, y are then its place as the compositor made it, in the
		// coordinates of its parent's.
		bool menu = false;
	};

	int32 MakeNative(const SurfaceOptions& options, const BMessenger& target, std::shared_ptr<Frame> frame);
	bool OpenWindow(Native* native);
	void SetTitle(Native* native, const std::string& title);
	void DestroyNative(int32 token);
	Native* NativeFor(int32 token);
	void ShowNative(Native* native);
	void HideNative(Native* native);
	void RaiseNative(Native* native);
	void MoveNative(Native* native, int x, int y);
	void ResizeNative(Native* native, int width, int height);
	void Repaint(Native* native);
	void RenderFrame(Native* native, Frame& frame);
	void ReleaseRenderer(Native* native);
	// Tells SDL where the input method's candidates go, when native has the keyboard.
	void PlaceTextInput(Native* native);

	// Wayland menus (SDLDriverMenus.cpp).
	void StartMenus(SDL_Window* window);
	bool ShowMenu(Native* native);
	void HideMenu(Native* native);
	void MenuConfigured(int32 token, int x, int y);
	void MenuPointer(int32 token, int kind, int x, int y, uint32 button, bool pressed, float wheel);
	void MenuKey(int32 token, uint32 keysym, const char* text, bool pressed, uint32 modifiers);
	bool MenusShown() const;
	bool MenusHoldKeyboard() const { return fMenus != nullptr && fMenus->HoldsKeyboard(); }

private:
	SDLDriver();
	static void PrepareEnvironment();
	void ThreadMain();
	bool InitVideo(std::string* error);
	static int32 ScaleFor(float dpi);
	void SetScale(int32 scale);
	void ResolveScale(Display* display);
	void StartXdnd();
	void RunJobs();
	void WaitForJobs(int timeout);
	void WaitForDisplay(int timeout);
	int FirstFrameWait();
	void Dispatch(const SDL_Event& event);
	void HandleWindowEvent(Native* native, const SDL_WindowEvent& event);
	void HandleMouse(const SDL_Event& event);
	void HandleKey(const SDL_Event& event);
	void HandleDrop(const SDL_Event& event);
	void EndOfPump();
	// A Wayland connection the compositor cut (SDLDriverConnection.cpp).
	bool ConnectionLost() const;
	void Reconnect();
	void ReportFocus();

	Native* NativeForWindow(uint32 windowID);
	Native* TopPopup();
	Native* ModalFor(Native* native);
	Native* KeyTarget(uint32 windowID);
	Native* PopupAt(int32 screenX, int32 screenY, int32* localX, int32* localY);
	void DeactivatePopups();
	void KeepFocusOff(Native* popup);
	bool HoldsInputFocus(Native* native);
	void ReturnFocus(Native* modal);
	void RequestActivation(Native* native);
	bool PointerInWindow(Native* native, int* x, int* y);
	void PostDrop(Native* native);
	void DeliverXdnd(unsigned long xwindow, int x, int y, const std::string& data);
	void SendDrop(Native* native, const SDLDrop& drop, int x, int y);
	void Send(Native* native, BMessage* message);

	std::thread fThread;
	std::thread::id fThreadID;
	std::mutex fJobLock;
	std::deque<std::function<void()>> fJobs;
	std::atomic<bool> fWakePending{false};
	std::condition_variable fJobCond;
	bool fIdle = false; // the display thread waits on fJobCond, not in SDL
	bool fPolling = false; // the display thread waits on the connection and fJobFd
	int fJobFd = -1; // an eventfd that jobs wake that wait with

	uint32 fWakeEvent = 0;
	bool fQuit = false;

	std::mutex fStartLock;
	std::condition_variable fStartCond;
	bool fStarted = false;
	bool fStartOK = false;
	std::string fStartError;

	std::atomic<int32> fScale{0}; // 0 until known
	// The display's bounds in pixels, set before the display thread answers.
	bool fHaveBounds = false;
	int fBoundsX = 0, fBoundsY = 0, fBoundsW = 0, fBoundsH = 0;
	BRect fScreen;
	mutable std::mutex fScreenLock;

	// Made on a thread of their own from Begin(), taken by the first window.
	std::future<std::vector<SDLAppIcon::Image>> fIconsMade;
	std::vector<SDLAppIcon::Image> fIcons;
	// Display thread only.
	SDL_Surface* fIcon = nullptr;
	std::unique_ptr<SDLXdndTarget> fXdnd;
	std::unique_ptr<SDLWaylandMenus> fMenus;
	wl_display* fWayland = nullptr; // SDL's connection, on Wayland
	std::deque<uint32> fReconnects; // when the latest were made (ticks)
	bool fMenusTried = false;
	bool fXdndStarted = false;
	std::map<int32, std::unique_ptr<Native>> fNatives;
	int32 fNextToken = 1;
	uint64 fShowCounter = 0;
	uint32 fButtons = 0;
	uint16 fKeyMod = 0; // the modifiers of the latest key event
	bool fPlacesWindows = false; // windows go where they are asked to (not so on Wayland)
	bool fSwallowRelease = false;
	uint32 fLastFocus = 0;
	uint32 fReportedActive = 0;
	bool fFocusChanged = false;
	uint32 fFocusDeadline = 0;
};
