#include "SDLXdndTarget.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

const long kVersion = 5;
// A transfer that stalls this long is given up, and the source told so.
const auto kStall = std::chrono::seconds(10);

std::atomic<Display*> sOwnDisplay{nullptr};

// The running target, stopped at exit: its thread must be out of Xlib before Xlib's own
// destructor frees Xlib's locks.
std::mutex sRunningLock;
SDLXdndTarget* sRunning = nullptr;

} // namespace

struct SDLXdndTarget::State {
	Display* display = nullptr;
	Window proxy = 0;
	int wake[2] = {-1, -1};
	Deliver deliver;

	Atom aware, proxyAtom, enter, position, status, leave, drop, finished, selection, typeList,
		actionCopy, incr, property;
	std::vector<Atom> accepted; // in the order of preference

	// Shared with the display thread.
	std::mutex lock;
	std::condition_variable opened;
	// The connection is opened by the target's thread, or by the display thread when that needs
	// it first.
	bool claimed = false;
	bool connecting = true;
	bool failed = false;
	float dpi = 0;
	Window readyProxy = 0; // once the proxy takes drops
	Atom readyProxyAtom = None;
	std::vector<Window> early; // windows made before that

	// The drag under way.
	Window source = 0;
	Window target = 0;
	long version = 0;
	Atom type = None;
	int rootX = 0, rootY = 0;
	bool converting = false;
	bool incremental = false;
	std::string data;
	bool waiting = false; // for the source, until deadline
	std::chrono::steady_clock::time_point deadline;

	// The connection (and with it the screen's resolution), opened once by whichever thread
	// comes first; true once it is open.
	bool Open();
	// On the target's thread.
	bool MakeProxy();

	void Reset()
	{
		source = target = 0;
		type = None;
		converting = incremental = false;
		data.clear();
		waiting = false;
	}

	void Wait()
	{
		waiting = true;
		deadline = std::chrono::steady_clock::now() + kStall;
	}

	void SendToSource(Atom kind, long l1, long l2, long l3, long l4)
	{
		XEvent event;
		memset(&event, 0, sizeof(event));
		event.xclient.type = ClientMessage;
		event.xclient.display = display;
		event.xclient.window = source;
		event.xclient.message_type = kind;
		event.xclient.format = 32;
		event.xclient.data.l[0] = (long)target;
		event.xclient.data.l[1] = l1;
		event.xclient.data.l[2] = l2;
		event.xclient.data.l[3] = l3;
		event.xclient.data.l[4] = l4;
		XSendEvent(display, source, False, NoEventMask, &event);
		XFlush(display);
	}

	void Finish(bool done)
	{
		if (source != 0)
			SendToSource(finished, done ? 1 : 0, done ? (long)actionCopy : 0, 0, 0);
		Reset();
	}

	Atom Pick(const std::vector<Atom>& offered) const
	{
		for (Atom wanted : accepted) {
			for (Atom type : offered) {
				if (type == wanted)
					return wanted;
			}
		}
		return None;
	}

	// Appends the whole property to data and deletes it; its type, or None when there is none.
	Atom Take(std::string* out, bool* empty)
	{
		Atom actualType = None;
		long offset = 0;
		*empty = true;
		for (;;) {
			int format = 0;
			unsigned long count = 0, after = 0;
			unsigned char* bytes = NULL;
			if (XGetWindowProperty(display, proxy, property, offset, 1 << 20, False, AnyPropertyType, &actualType,
					&format, &count, &after, &bytes) != Success) {
				actualType = None;
				break;
			}
			if (bytes != NULL) {
				size_t size = format == 32 ? count * sizeof(long) : count * (size_t)format / 8;
				if (out != NULL && size > 0)
					out->append((const char*)bytes, size);
				if (count > 0)
					*empty = false;
				XFree(bytes);
			}
			offset += (long)(format == 32 ? count : count * (unsigned long)format / 32);
			if (after == 0 || count == 0)
				break;
		}
		XDeleteProperty(display, proxy, property);
		XFlush(display);
		return actualType;
	}

	void Complete()
	{
		Window child;
		int x = 0, y = 0;
		XTranslateCoordinates(display, DefaultRootWindow(display), target, rootX, rootY, &x, &y, &child);
		deliver(target, x, y, data);
		Finish(true);
	}

	void OnClientMessage(const XClientMessageEvent& message)
	{
		if (message.message_type == enter) {
			Reset();
			source = (Window)message.data.l[0];
			target = message.window;
			version = std::min(kVersion, (long)((unsigned long)message.data.l[1] >> 24));
			std::vector<Atom> offered;
			if (message.data.l[1] & 1) {
				Atom actual;
				int format;
				unsigned long count = 0, after;
				unsigned char* bytes = NULL;
				if (XGetWindowProperty(display, source, typeList, 0, 1024, False, XA_ATOM, &actual, &format, &count,
						&after, &bytes) == Success && bytes != NULL) {
					const Atom* atoms = (const Atom*)bytes;
					offered.assign(atoms, atoms + (format == 32 ? count : 0));
				}
				if (bytes != NULL)
					XFree(bytes);
			} else {
				for (int i = 2; i < 5; i++)
					if (message.data.l[i] != None)
						offered.push_back((Atom)message.data.l[i]);
			}
			type = Pick(offered);
		} else if (message.message_type == position) {
			if ((Window)message.data.l[0] != source || converting)
				return;
			rootX = (int)((unsigned long)message.data.l[2] >> 16);
			rootY = (int)(message.data.l[2] & 0xffff);
			// No rectangle: the answer may change with every move.
			bool take = type != None;
			SendToSource(status, take ? 3 : 2, 0, 0, take ? (long)actionCopy : 0);
		} else if (message.message_type == leave) {
			if ((Window)message.data.l[0] == source && !converting)
				Reset();
		} else if (message.message_type == drop) {
			if ((Window)message.data.l[0] != source || converting)
				return;
			if (type == None) {
				Finish(false);
				return;
			}
			converting = true;
			Wait();
			Time when = version >= 1 ? (Time)message.data.l[2] : CurrentTime;
			XDeleteProperty(display, proxy, property);
			XConvertSelection(display, selection, type, property, proxy, when);
			XFlush(display);
		}
	}

	void OnSelectionNotify(const XSelectionEvent& event)
	{
		if (!converting || incremental || event.selection != selection)
			return;
		if (event.property == None) {
			Finish(false);
			return;
		}
		bool empty;
		std::string first;
		Atom actual = Take(&first, &empty);
		if (actual == incr) {
			// Deleting the property asked for the first piece.
			incremental = true;
			Wait();
			return;
		}
		if (actual == None) {
			Finish(false);
			return;
		}
		data = std::move(first);
		Complete();
	}

	void OnPropertyNotify(const XPropertyEvent& event)
	{
		if (!incremental || event.window != proxy || event.atom != property || event.state != PropertyNewValue)
			return;
		bool empty;
		if (Take(&data, &empty) == None) {
			Finish(false);
			return;
		}
		Wait();
		// An empty piece ends the transfer.
		if (empty)
			Complete();
	}
};

std::unique_ptr<SDLXdndTarget> SDLXdndTarget::Start(Deliver deliver)
{
	std::unique_ptr<SDLXdndTarget> target(new SDLXdndTarget());
	target->fState = std::make_unique<State>();
	State& s = *target->fState;
	s.deliver = std::move(deliver);
	if (pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0)
		return nullptr;
	static std::once_flag sAtExit;
	std::call_once(sAtExit, [] {
		atexit([] {
			std::lock_guard<std::mutex> guard(sRunningLock);
			if (sRunning != nullptr)
				sRunning->Stop();
		});
	});
	std::lock_guard<std::mutex> guard(sRunningLock);
	target->fThread = std::thread([t = target.get()]() { t->Run(); });
	sRunning = target.get();
	return target;
}

// With sRunningLock held.
void SDLXdndTarget::Stop()
{
	if (!fThread.joinable())
		return;
	char quit = 'q';
	(void)!write(fState->wake[1], &quit, 1);
	fThread.join();
}

bool SDLXdndTarget::State::Open()
{
	{
		std::unique_lock<std::mutex> guard(lock);
		if (claimed) {
			opened.wait(guard, [this]() { return !connecting; });
			return !failed;
		}
		claimed = true;
	}
	Display* own = XOpenDisplay(NULL);
	float screenDPI = 0;
	if (own != NULL) {
		sOwnDisplay = own;
		int screen = DefaultScreen(own);
		if (DisplayWidthMM(own, screen) > 0)
			screenDPI = DisplayWidth(own, screen) * 25.4f / DisplayWidthMM(own, screen);
	}
	display = own;
	{
		std::lock_guard<std::mutex> guard(lock);
		connecting = false;
		failed = own == NULL;
		dpi = screenDPI;
	}
	opened.notify_all();
	return own != NULL;
}

bool SDLXdndTarget::State::MakeProxy()
{
	Atom* fields[] = {&aware, &proxyAtom, &enter, &position, &status, &leave, &drop, &finished, &selection,
		&typeList, &actionCopy, &incr, &property};
	const char* names[] = {"XdndAware", "XdndProxy", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave",
		"XdndDrop", "XdndFinished", "XdndSelection", "XdndTypeList", "XdndActionCopy", "INCR", "TESSOLT_DROP",
		"text/uri-list", "text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};
	const size_t count = sizeof(names) / sizeof(names[0]);
	const size_t types = count - sizeof(fields) / sizeof(fields[0]);
	Atom atoms[count];
	// One round trip for all of them.
	if (!XInternAtoms(display, const_cast<char**>(names), (int)count, False, atoms)) {
		std::lock_guard<std::mutex> guard(lock);
		failed = true;
		early.clear();
		return false;
	}
	for (size_t i = 0; i < count - types; i++)
		*fields[i] = atoms[i];
	accepted.assign(atoms + count - types, atoms + count);

	XSetWindowAttributes attributes;
	attributes.event_mask = PropertyChangeMask;
	proxy = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
		CWEventMask, &attributes);
	long version = kVersion;
	XChangeProperty(display, proxy, aware, XA_ATOM, 32, PropModeReplace, (unsigned char*)&version, 1);
	XChangeProperty(display, proxy, proxyAtom, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&proxy, 1);
	// The proxy exists before SDL's connection names it.
	XSync(display, False);
	std::vector<Window> windows;
	{
		std::lock_guard<std::mutex> guard(lock);
		readyProxy = proxy;
		readyProxyAtom = proxyAtom;
		windows.swap(early);
	}
	// A window gone meanwhile gives an error of this connection, which is ignored.
	for (Window window : windows)
		XChangeProperty(display, window, proxyAtom, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&proxy, 1);
	XFlush(display);
	return true;
}

SDLXdndTarget::~SDLXdndTarget()
{
	{
		std::lock_guard<std::mutex> guard(sRunningLock);
		Stop();
		if (sRunning == this)
			sRunning = nullptr;
	}
	if (fState->display != NULL)
		XCloseDisplay(fState->display);
	sOwnDisplay = nullptr;
	close(fState->wake[0]);
	close(fState->wake[1]);
}

bool SDLXdndTarget::OwnsDisplay(Display* display)
{
	return display != nullptr && display == sOwnDisplay.load();
}

float SDLXdndTarget::ScreenDPI()
{
	State& s = *fState;
	// Opened here when the target's thread has not got to it yet: that thread may not run at once.
	s.Open();
	std::lock_guard<std::mutex> guard(s.lock);
	return s.dpi;
}

void SDLXdndTarget::Adopt(Display* display, unsigned long window)
{
	State& s = *fState;
	Window proxy;
	Atom proxyAtom;
	{
		std::lock_guard<std::mutex> guard(s.lock);
		if (s.failed)
			return;
		if (s.readyProxy == 0) {
			// The target names its proxy on the window itself once it is ready.
			s.early.push_back(window);
			return;
		}
		proxy = s.readyProxy;
		proxyAtom = s.readyProxyAtom;
	}
	// Atoms are the server's: the target's serves on SDL's connection too.
	XChangeProperty(display, window, proxyAtom, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&proxy, 1);
	XFlush(display);
}

void SDLXdndTarget::Run()
{
	State& s = *fState;
	if (!s.Open() || !s.MakeProxy())
		return;
	for (;;) {
		while (XPending(s.display) > 0) {
			XEvent event;
			XNextEvent(s.display, &event);
			switch (event.type) {
				case ClientMessage:
					s.OnClientMessage(event.xclient);
					break;
				case SelectionNotify:
					s.OnSelectionNotify(event.xselection);
					break;
				case PropertyNotify:
					s.OnPropertyNotify(event.xproperty);
					break;
			}
		}
		struct pollfd fds[2] = {{ConnectionNumber(s.display), POLLIN, 0}, {s.wake[0], POLLIN, 0}};
		int timeout = -1;
		if (s.waiting) {
			auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
				s.deadline - std::chrono::steady_clock::now()).count();
			timeout = (int)std::max<long long>(0, left);
		}
		poll(fds, 2, timeout);
		if (fds[1].revents != 0)
			return;
		if (s.waiting && std::chrono::steady_clock::now() >= s.deadline)
			s.Finish(false);
	}
}
