// Input and window events of the display thread, turned into the targets' messages.

#include "SDLDriver.h"

#include <AppDefs.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <OS.h>

#include <cmath>
#include <cstring>

#include "SDLKeyboard.h"

#include <SDL.h>
#include <SDL_syswm.h>

// Routes SDL events to the surface that should get them and sends its target a BMessage, with
// positions scaled from pixels to units. Dispatch picks the handler; HandleMouse and HandleKey may
// then redirect input to an open popup, or keep it from a window that a modal surface blocks.
// Focus changes, and dropped files without end marks, are only gathered while events are read:
// EndOfPump acts on them, so it must run after them. fButtons, fKeyMod, fLastFocus and
// fSwallowRelease carry state between events without a lock, being used on the display thread
// only.
static const uint32 kFocusSettleMs = 150;

void
SDLDriver::Send(Native* native, BMessage* message)
{
	// Callers may pass the result of a failed lookup. The message is changed in place, so one
	// message object should be sent only once; "when" is the time of sending, not SDL's event
	// time.
	if (native == nullptr)
		return;
	message->AddInt64("when", system_time());
	native->target.SendMessage(message);
}

SDLDriver::Native*
SDLDriver::TopPopup()
{
	Native* top = nullptr;
	// The map runs by token, not by order of showing, so the whole of it is searched for the
	// highest shownOrder.
	for (auto& [token, native] : fNatives) {
		if (native->kind == SURFACE_POPUP && native->shown
			&& (top == nullptr || native->shownOrder > top->shownOrder))
			top = native.get();
	}
	return top;
}

// The innermost shown modal surface over native, or NULL when native takes input.
SDLDriver::Native*
SDLDriver::ModalFor(Native* native)
{
	Native* modal = nullptr;
	// Follows the chain downwards: if window 1 has modal 2 and that has modal 3, then 1 and 2 both
	// give 3, while 3 itself gives NULL and takes input. A modal that is its own parent is passed
	// over, or the loop would not end.
	for (Native* current = native; current != nullptr;) {
		Native* next = nullptr;
		for (auto& [token, candidate] : fNatives) {
			if (candidate->kind == SURFACE_MODAL && candidate->shown && candidate->parent == current->token
				&& candidate.get() != current) {
				next = candidate.get();
				break;
			}
		}
		if (next != nullptr)
			modal = next;
		current = next;
	}
	return modal;
}

SDLDriver::Native*
SDLDriver::KeyTarget(uint32 windowID)
{
	// An open popup takes the keys whichever window SDL names. After it come the event's window,
	// the last ordinary window focused and the newest shown one; a modal surface over the window
	// found takes its place.
	if (Native* popup = TopPopup())
		return popup;
	Native* native = NativeForWindow(windowID);
	if (native == nullptr || !native->shown)
		native = NativeForWindow(fLastFocus);
	if (native == nullptr || !native->shown) {
		// No keyboard focus (a bare X server, say): the newest shown window.
		native = nullptr;
		for (auto& [token, candidate] : fNatives) {
			if (candidate->kind != SURFACE_POPUP && candidate->shown
				&& (native == nullptr || candidate->shownOrder > native->shownOrder))
				native = candidate.get();
		}
	}
	if (native == nullptr)
		return nullptr;
	if (Native* modal = ModalFor(native))
		return modal;
	return native;
}

SDLDriver::Native*
SDLDriver::PopupAt(int32 screenX, int32 screenY, int32* localX, int32* localY)
{
	Native* best = nullptr;
	for (auto& [token, native] : fNatives) {
		if (native->kind != SURFACE_POPUP || !native->shown)
			continue;
		// A menu's stored place is used as it is; for other popups SDL is asked, since the window
		// may not be where it was last put.
		int x = native->x, y = native->y, w = native->width, h = native->height;
		if (!native->menu) {
			SDL_GetWindowPosition(native->window, &x, &y);
			SDL_GetWindowSize(native->window, &w, &h);
		}
		// Right and bottom edges are exclusive, and where popups overlap the one shown last wins.
		// localX and localY are written only on a hit, so callers must test the result before
		// reading them.
		if (screenX >= x && screenX < x + w && screenY >= y && screenY < y + h
			&& (best == nullptr || native->shownOrder > best->shownOrder)) {
			best = native.get();
			*localX = screenX - x;
			*localY = screenY - y;
		}
	}
	return best;
}

void
SDLDriver::DeactivatePopups()
{
	// Only tells the targets: shown does not change here, so a popup counts as open until it is
	// hidden, and a second call before that sends the message again.
	for (auto& [token, native] : fNatives) {
		if (native->kind == SURFACE_POPUP && native->shown) {
			BMessage message(B_WINDOW_ACTIVATED);
			message.AddBool("active", false);
			Send(native.get(), &message);
		}
	}
}

static uint32
mouse_buttons(uint32 sdlState)
{
	uint32 buttons = 0;
	if (sdlState & SDL_BUTTON_LMASK)
		buttons |= B_PRIMARY_MOUSE_BUTTON;
	if (sdlState & SDL_BUTTON_RMASK)
		buttons |= B_SECONDARY_MOUSE_BUTTON;
	if (sdlState & SDL_BUTTON_MMASK)
		buttons |= B_TERTIARY_MOUSE_BUTTON;
	return buttons;
}

static float
to_units(int32 pixels, int32 scale)
{
	// Floor, not truncation, keeps pixels left of or above the origin negative: at scale 2, pixel
	// 5 gives 2 and pixel -1 gives -1, where truncation would give 0, a place inside the window.
	return std::floor((float)pixels / (float)scale);
}

void
SDLDriver::HandleMouse(const SDL_Event& event)
{
	uint32 windowID = 0;
	int32 x = 0, y = 0;
	switch (event.type) {
		case SDL_MOUSEMOTION:
			windowID = event.motion.windowID;
			x = event.motion.x;
			y = event.motion.y;
			break;
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP:
			windowID = event.button.windowID;
			x = event.button.x;
			y = event.button.y;
			if (event.button.which == SDL_TOUCH_MOUSEID)
				return;
			// Kept up to date before any of the early returns below, so that a click which reaches
			// no target still leaves the right buttons held.
			if (event.type == SDL_MOUSEBUTTONDOWN)
				fButtons |= mouse_buttons(SDL_BUTTON(event.button.button));
			else
				fButtons &= ~mouse_buttons(SDL_BUTTON(event.button.button));
			break;
		case SDL_MOUSEWHEEL:
			windowID = event.wheel.windowID;
			// The position is not taken from the wheel event but from SDL's current mouse state.
			SDL_GetMouseState(&x, &y);
			break;
	}
	Native* native = NativeForWindow(windowID);
	if (native == nullptr)
		return;
	// The release of a click that went nowhere goes nowhere either.
	if (fSwallowRelease && event.type != SDL_MOUSEWHEEL) {
		// The swallowing ends when the last button is up, and that release is dropped too. Until
		// then presses and drags are dropped as well; motion with no button held passes.
		if (event.type == SDL_MOUSEBUTTONUP && fButtons == 0)
			fSwallowRelease = false;
		if (event.type != SDL_MOUSEMOTION || fButtons != 0)
			return;
	}

	// Where the popups' places are known (X11, and Wayland menus of ours), a drag that started
	// in a window goes on in the popup under the pointer.
	if (native->kind != SURFACE_POPUP && TopPopup() != nullptr) {
		int wx = native->x, wy = native->y;
		if (fPlacesWindows)
			SDL_GetWindowPosition(native->window, &wx, &wy);
		int32 localX, localY;
		// Both places are brought into one coordinate system: a window at (100, 50) with the
		// pointer at (30, 20) in it gives (130, 70), which is (10, 10) in a popup at (120, 60).
		// Where places are unknown popup stays NULL, so a press in an ordinary window closes the
		// popups.
		Native* popup = fPlacesWindows || MenusShown() ? PopupAt(wx + x, wy + y, &localX, &localY) : nullptr;
		if (popup != nullptr) {
			native = popup;
			x = localX;
			y = localY;
		} else if (event.type == SDL_MOUSEBUTTONDOWN) {
			// A click outside every popup closes them and goes no further.
			DeactivatePopups();
			fSwallowRelease = true;
			return;
		}
	}
	if (Native* modal = ModalFor(native)) {
		// The blocked window gets nothing. The release is swallowed as well, because the modal
		// surface may be gone by the time it comes and the window would then see a B_MOUSE_UP
		// without its press.
		if (event.type == SDL_MOUSEBUTTONDOWN) {
			RaiseNative(modal);
			fSwallowRelease = true;
		}
		return;
	}

	int32 scale = fScale;
	BPoint where(to_units(x, scale), to_units(y, scale));
	uint32 modifiers = sdl_modifiers(fKeyMod);
	switch (event.type) {
		case SDL_MOUSEMOTION: {
			BMessage message(B_MOUSE_MOVED);
			message.AddPoint("where", where);
			message.AddInt32("buttons", (int32)mouse_buttons(event.motion.state));
			message.AddInt32("modifiers", (int32)modifiers);
			Send(native, &message);
			break;
		}
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP: {
			BMessage message(event.type == SDL_MOUSEBUTTONDOWN ? B_MOUSE_DOWN : B_MOUSE_UP);
			message.AddPoint("where", where);
			// fButtons already reflects this event: a press includes its own button, a release
			// does not.
			message.AddInt32("buttons", (int32)fButtons);
			message.AddInt32("modifiers", (int32)modifiers);
			if (event.type == SDL_MOUSEBUTTONDOWN)
				message.AddInt32("clicks", std::max(1, (int)event.button.clicks));
			Send(native, &message);
			break;
		}
		case SDL_MOUSEWHEEL: {
			float dx = event.wheel.preciseX;
			// SDL counts scrolling away from the user as positive, the message as negative:
			// preciseY 1 becomes -1. A flipped wheel reports both axes reversed, so they are
			// turned back.
			float dy = -event.wheel.preciseY;
			if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
				dx = -dx;
				dy = -dy;
			}
			BMessage message(B_MOUSE_WHEEL_CHANGED);
			message.AddFloat("be:wheel_delta_x", dx);
			message.AddFloat("be:wheel_delta_y", dy);
			message.AddPoint("where", where);
			message.AddInt32("modifiers", (int32)modifiers);
			Send(native, &message);
			break;
		}
	}
}

static void
add_key_fields(BMessage* message, const std::string& bytes, int32 key, uint32 modifiers, int32 rawChar)
{
	message->AddString("bytes", bytes);
	// Reads the first byte, so bytes must not be empty.
	message->AddInt8("byte", (int8)bytes[0]);
	message->AddInt32("key", key);
	message->AddInt32("modifiers", (int32)modifiers);
	message->AddInt32("raw_char", rawChar);
}

void
SDLDriver::HandleKey(const SDL_Event& event)
{
	if (event.type == SDL_TEXTINPUT) {
		Native* native = KeyTarget(event.text.windowID);
		if (native == nullptr)
			return;
		uint32 modifiers = sdl_modifiers(fKeyMod);
		// One text event may hold several characters, and each becomes a key press of its own. No
		// physical key is known, so key is 0; raw_char is the character for ASCII ("a" gives 97)
		// and 0 for anything longer than one byte.
		for (const std::string& character : utf8_characters(event.text.text)) {
			BMessage message(B_KEY_DOWN);
			unsigned char first = (unsigned char)character[0];
			add_key_fields(&message, character, 0, modifiers, first < 0x80 ? first : 0);
			Send(native, &message);
		}
		return;
	}
	const SDL_KeyboardEvent& key = event.key;
	// SDL's current state may already hold later keys of the queue; each key event carries its own.
	fKeyMod = key.keysym.mod;
	std::string bytes;
	int32 keycode = key.keysym.sym;
	// A text key's press stops here, or its character would arrive twice, once more as text input.
	// The release uses the keycode, which ignores Shift: releasing Shift+A carries "a".
	if (!sdl_key_bytes(keycode, key.keysym.scancode, key.keysym.mod, &bytes)) {
		// Text keys arrive as text input; their release still carries the plain character.
		if (event.type != SDL_KEYUP || keycode < 0x20 || keycode >= 0x7f)
			return;
		bytes = std::string(1, (char)keycode);
	}
	Native* native = KeyTarget(key.windowID);
	if (native == nullptr)
		return;
	BMessage message(event.type == SDL_KEYDOWN ? B_KEY_DOWN : B_KEY_UP);
	// A printable keycode overrides the first byte, so raw_char names the key itself even where
	// modifiers changed the bytes.
	int32 rawChar = (uint8)bytes[0];
	if (keycode >= 0x20 && keycode < 0x7f)
		rawChar = keycode;
	add_key_fields(&message, bytes, (int32)key.keysym.scancode, sdl_modifiers(key.keysym.mod), rawChar);
	if (key.repeat)
		message.AddInt32("be:key_repeat", 1);
	Send(native, &message);
}

void
SDLDriver::HandleDrop(const SDL_Event& event)
{
	Native* native = NativeForWindow(event.drop.windowID);
	if (native == nullptr) {
		// The string belongs to the receiver of the event, so it is freed even when no window
		// takes the drop.
		if (event.drop.file != NULL)
			SDL_free(event.drop.file);
		return;
	}
	switch (event.type) {
		case SDL_DROPBEGIN:
			// Starts afresh, so nothing left from an earlier drop joins this one; dropping keeps
			// EndOfPump from sending it before SDL_DROPCOMPLETE.
			native->drop = SDLDrop();
			native->dropping = true;
			break;
		case SDL_DROPFILE:
			native->drop.AddFile(event.drop.file);
			break;
		case SDL_DROPTEXT:
			native->drop.AddText(event.drop.file);
			break;
		case SDL_DROPCOMPLETE:
			native->dropping = false;
			PostDrop(native);
			break;
	}
	if (event.drop.file != NULL)
		SDL_free(event.drop.file);
}

bool
SDLDriver::PointerInWindow(Native* native, int* x, int* y)
{
	SDL_SysWMinfo info;
	// SDL reads the version from the struct to learn its layout, so it must be filled in before
	// the call.
	SDL_VERSION(&info.version);
	if (SDL_GetWindowWMInfo(native->window, &info) && info.subsystem == SDL_SYSWM_X11) {
		// SDL's own global pointer state can be stale while another client drags.
		Window root, child;
		int rootX, rootY;
		unsigned int mask;
		return XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rootX, &rootY,
			x, y, &mask);
	}
	int wx, wy, mx, my;
	SDL_GetWindowPosition(native->window, &wx, &wy);
	SDL_GetGlobalMouseState(&mx, &my);
	*x = mx - wx;
	*y = my - wy;
	return true;
}

void
SDLDriver::PostDrop(Native* native)
{
	SDLDrop drop = std::move(native->drop);
	// A moved-from drop has no promised content; a new one makes sure EndOfPump does not find it
	// and send it again.
	native->drop = SDLDrop();
	if (drop.IsEmpty())
		return;
	// SDL gives no drop position: the pointer's place in the window.
	int x = -1, y = -1;
	// XQueryPointer fails when the pointer is on another screen, and may have overwritten x and y
	// by then. Setting them back to -1 makes SendDrop choose the centre.
	if (!PointerInWindow(native, &x, &y))
		x = y = -1;
	SendDrop(native, drop, x, y);
}

void
SDLDriver::DeliverXdnd(unsigned long xwindow, int x, int y, const std::string& data)
{
	for (auto& [token, native] : fNatives) {
		if (native->xwindow != xwindow)
			continue;
		SDLDrop drop;
		drop.AddText(data.c_str());
		if (!drop.IsEmpty())
			SendDrop(native.get(), drop, x, y);
		return;
	}
}

// A drop reaches the window even while a modal window is over it: it waits in the window's
// queue until the modal one has gone. Dropped on the modal window (or on a popup), it goes to
// the window that one belongs to, at its centre.
void
SDLDriver::SendDrop(Native* native, const SDLDrop& drop, int x, int y)
{
	while (native->kind != SURFACE_NORMAL) {
		// Climbs until an ordinary window is reached, stopping at a missing parent or one that is
		// its own. The position was relative to the surface left behind, so it is dropped at each
		// step.
		Native* parent = NativeFor(native->parent);
		if (parent == nullptr || parent == native)
			break;
		native = parent;
		x = y = -1;
	}
	int32 scale = fScale;
	int w, h;
	SDL_GetWindowSize(native->window, &w, &h);
	// A position outside the window means its centre: (-1, -1) in a 400 by 300 window becomes
	// (200, 150), sent as (100, 75) at scale 2.
	if (x < 0 || y < 0 || x >= w || y >= h) {
		x = w / 2;
		y = h / 2;
	}
	BMessage message;
	if (drop.MakeMessage(BPoint(to_units(x, scale), to_units(y, scale)), &message))
		Send(native, &message);
}

void
SDLDriver::HandleWindowEvent(Native* native, const SDL_WindowEvent& event)
{
	switch (event.event) {
		case SDL_WINDOWEVENT_CLOSE:
			// A window under a modal surface cannot be closed; the modal one is brought forward
			// instead.
			if (Native* modal = ModalFor(native)) {
				RaiseNative(modal);
				break;
			}
			if (native->closable) {
				BMessage message(B_QUIT_REQUESTED);
				Send(native, &message);
			}
			break;
		case SDL_WINDOWEVENT_FOCUS_GAINED:
			// Popups are left out because KeyTarget and ReportFocus fall back on fLastFocus to
			// find the ordinary window behind them.
			if (native->kind != SURFACE_POPUP)
				fLastFocus = native->windowID;
			fFocusChanged = true;
			PlaceTextInput(native);
			break;
		case SDL_WINDOWEVENT_FOCUS_LOST:
			fFocusChanged = true;
			break;
		case SDL_WINDOWEVENT_MOVED:
			// An event that only repeats the stored place is not reported.
			if (event.data1 != native->x || event.data2 != native->y) {
				native->x = event.data1;
				native->y = event.data2;
				int32 scale = fScale;
				BMessage message(B_WINDOW_MOVED);
				message.AddPoint("where", BPoint(to_units(event.data1, scale), to_units(event.data2, scale)));
				Send(native, &message);
			}
			break;
		case SDL_WINDOWEVENT_SIZE_CHANGED:
			if (event.data1 != native->width || event.data2 != native->height) {
				native->width = event.data1;
				native->height = event.data2;
				int32 scale = fScale;
				BMessage message(B_WINDOW_RESIZED);
				// Widths count from the first unit to the last, one less than the units covered:
				// 200 pixels at scale 2 are 100 units and a width of 99. The limit keeps tiny
				// windows from going negative.
				message.AddFloat("width", std::max(0.0f, to_units(event.data1, scale) - 1));
				message.AddFloat("height", std::max(0.0f, to_units(event.data2, scale) - 1));
				Send(native, &message);
			}
			Repaint(native);
			break;
		case SDL_WINDOWEVENT_LEAVE:
			// The pointer has gone elsewhere: views under it see it leave.
			if (fButtons == 0 && ModalFor(native) == nullptr) {
				// Not sent while a button is held, so a drag out of the window does not look like
				// a leave; (-1, -1) lies outside the window's contents.
				BMessage message(B_MOUSE_MOVED);
				message.AddPoint("where", BPoint(-1, -1));
				message.AddInt32("buttons", 0);
				message.AddInt32("modifiers", (int32)sdl_modifiers(fKeyMod));
				Send(native, &message);
			}
			break;
		case SDL_WINDOWEVENT_EXPOSED:
		case SDL_WINDOWEVENT_SHOWN:
		case SDL_WINDOWEVENT_RESTORED:
			Repaint(native);
			break;
	}
}

void
SDLDriver::Dispatch(const SDL_Event& event)
{
	// The wake event's number is held in a field, not a constant, so it cannot be a case label
	// below.
	if (event.type == fWakeEvent) {
		RunJobs();
		return;
	}
	switch (event.type) {
		case SDL_WINDOWEVENT:
			if (Native* native = NativeForWindow(event.window.windowID))
				HandleWindowEvent(native, event.window);
			break;
		case SDL_MOUSEMOTION:
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP:
		case SDL_MOUSEWHEEL:
			HandleMouse(event);
			break;
		case SDL_KEYDOWN:
		case SDL_KEYUP:
		case SDL_TEXTINPUT:
			HandleKey(event);
			break;
		case SDL_DROPBEGIN:
		case SDL_DROPFILE:
		case SDL_DROPTEXT:
		case SDL_DROPCOMPLETE:
			HandleDrop(event);
			break;
	}
}

void
SDLDriver::EndOfPump()
{
	// Comes first because it replaces the windows and clears the drops and focus state that the
	// steps below use.
	if (ConnectionLost())
		Reconnect();
	// Servers without drop begin and end marks: the files of one pump make one drop.
	for (auto& [token, native] : fNatives) {
		if (!native->dropping && !native->drop.IsEmpty())
			PostDrop(native.get());
	}
	if (fFocusChanged)
		ReportFocus();
	fFocusChanged = false;
	// 0 means no deadline, so ReportFocus stores at least 1 even if the tick count wraps. Focus is
	// looked up again here, since it may have come back without the deadline being cleared.
	if (fFocusDeadline != 0 && SDL_TICKS_PASSED(SDL_GetTicks(), fFocusDeadline)) {
		fFocusDeadline = 0;
		if (SDL_GetKeyboardFocus() == NULL && !MenusHoldKeyboard())
			DeactivatePopups();
	}
}

// Reports activation once the focus has settled after a pump: showing a popup makes the focus
// flicker through it when no window manager runs, and popups take no part in activation.
void
SDLDriver::ReportFocus()
{
	Native* focus = nullptr;
	if (SDL_Window* window = SDL_GetKeyboardFocus())
		focus = NativeForWindow(SDL_GetWindowID(window));
	// While a popup or menu has the keyboard, the ordinary window last focused still counts as
	// active, so opening a menu does not deactivate its window.
	if ((focus != nullptr && focus->kind == SURFACE_POPUP) || (focus == nullptr && MenusHoldKeyboard()))
		focus = NativeForWindow(fLastFocus);
	uint32 now = focus != nullptr ? focus->windowID : 0;
	if (now != fReportedActive) {
		// The old window hears of its loss before the new one of its gain, so two are never told
		// to be active at once.
		if (Native* previous = NativeForWindow(fReportedActive)) {
			BMessage message(B_WINDOW_ACTIVATED);
			message.AddBool("active", false);
			Send(previous, &message);
		}
		if (focus != nullptr) {
			BMessage message(B_WINDOW_ACTIVATED);
			message.AddBool("active", true);
			Send(focus, &message);
		}
		fReportedActive = now;
	}
	// The focus gone to another program closes the popups, once it stays away a moment.
	if (SDL_GetKeyboardFocus() == NULL && !MenusHoldKeyboard() && TopPopup() != nullptr)
		fFocusDeadline = std::max<uint32>(1, SDL_GetTicks() + kFocusSettleMs);
	else
		fFocusDeadline = 0;
}
