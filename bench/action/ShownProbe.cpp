// Preloaded into tessolt-addon-host: ends it once its window has shown every file of the
// selection, writing CLOCK_MONOTONIC in nanoseconds to the descriptor in SHOWN_PROBE_FD.
//
// A thread of its own looks at the window now and then, with the window locked: once its list
// holds SHOWN_PROBE_ROWS rows and nothing of the window waits to be drawn, the frame that the
// window last handed to the display shows every file. It sets a mark then, and every screen
// update that reads the window's frame after the mark shows that frame or a later one; the
// window is asked for one more frame, so that such an update surely comes. Only SDL is
// interposed; the kit is called through the host, which exports it.

#include <Application.h>
#include <ListView.h>
#include <Message.h>
#include <View.h>
#include <Window.h>
#include <WindowPrivate.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <unistd.h>

struct SDL_Window;
struct SDL_Surface;

namespace {

std::atomic<bool> sMarked{false}; // the window's last frame shows every file
thread_local bool tUpdateAfterMark = false;

const useconds_t kLookEvery = 500;

// A 1-pixel change: one more frame handed to the display.
void AskForFrame(BWindow* window)
{
	// Never freed: the process ends at the frame.
	WindowTask* task = new WindowTask;
	task->function = [window] {
		if (BView* view = window->ChildAt(0))
			view->Invalidate(BRect(0, 0, 0, 0));
	};
	BMessage message(kMsgRunOnWindow);
	message.AddPointer("task", task);
	window->PostMessage(&message);
}

void Watch(int32 rows)
{
	// be_app is looked up when the host runs: a program that merely passes the probe on has none.
	BApplication** app = static_cast<BApplication**>(dlsym(RTLD_DEFAULT, "be_app"));
	if (app == NULL)
		return;
	BWindow* window = NULL;
	while (window == NULL) {
		usleep(kLookEvery);
		BApplication* application = *app;
		for (int32 i = 0; application != NULL && i < application->CountWindows(); i++) {
			BWindow* candidate = application->WindowAt(i);
			if (candidate != NULL && strcmp(candidate->Title(), "Tessolt") == 0)
				window = candidate;
		}
	}
	// The window lives until the process ends: the host's action is not closed.
	for (;; usleep(kLookEvery)) {
		if (window->LockWithTimeout(0) != B_OK)
			continue;
		BListView* list = static_cast<BListView*>(window->FindView("list"));
		bool shown = list != NULL && list->CountItems() == rows && !window->NeedsUpdate();
		if (shown)
			sMarked = true;
		window->Unlock();
		if (shown)
			break;
	}
	AskForFrame(window);
}

__attribute__((constructor)) void Start()
{
	// Children of the host (none are expected) have no window to watch; a program the host is
	// started through (perf, env) passes the probe on.
	if (strcmp(program_invocation_short_name, "tessolt-addon-host") != 0)
		return;
	unsetenv("LD_PRELOAD");
	const char* rows = getenv("SHOWN_PROBE_ROWS");
	std::thread(Watch, rows != NULL ? atoi(rows) : 0).detach();
}

} // namespace

extern "C" SDL_Surface* SDL_CreateRGBSurfaceWithFormatFrom(void* pixels, int width, int height, int depth,
	int pitch, unsigned int format)
{
	using Real = SDL_Surface* (*)(void*, int, int, int, int, unsigned int);
	static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "SDL_CreateRGBSurfaceWithFormatFrom"));
	// The window's frame is read into the screen's surface from here on, under the frame's lock,
	// which the window holds while it hands a frame over: seen after the mark, the frame read is
	// the marked one or a later one.
	tUpdateAfterMark = sMarked;
	return real(pixels, width, height, depth, pitch, format);
}

extern "C" int SDL_UpdateWindowSurface(SDL_Window* window)
{
	using Real = int (*)(SDL_Window*);
	static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface"));
	int result = real(window);
	if (!tUpdateAfterMark)
		return result;
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	const char* fd = getenv("SHOWN_PROBE_FD");
	char text[32];
	int length = snprintf(text, sizeof(text), "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
	if (fd == NULL || write(atoi(fd), text, (size_t)length) != length)
		_exit(2);
	_exit(0);
}
