// Preloaded into tessolt-addon-host: ends it once its window has shown every file of the
// selection, writing CLOCK_MONOTONIC in nanoseconds to the descriptor in SHOWN_PROBE_FD.
//
// The window's inspector file (TESSOLT_INSPECT) is written after each frame the window has
// handed to the display; the first that says the list holds SHOWN_PROBE_ROWS rows marks that
// such a frame is there, so that every screen update that reads the frame after the mark shows
// every file. The window is asked for one more frame, so that one such update surely comes.
// Only SDL and the C library are interposed; the kit is called through the host, which
// exports it.

#include <Looper.h>
#include <Message.h>
#include <OS.h>
#include <View.h>
#include <Window.h>
#include <WindowPrivate.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

struct SDL_Window;
struct SDL_Surface;

namespace {

std::atomic<bool> sMarked{false}; // a frame with every row is with the display
thread_local bool tUpdateAfterMark = false;

std::string& RowsLine()
{
	static std::string line = [] {
		const char* rows = getenv("SHOWN_PROBE_ROWS");
		return std::string("\nrows\t") + (rows != NULL ? rows : "0") + "\n";
	}();
	return line;
}

__attribute__((constructor)) void KeepToThisProcess()
{
	// Children of the host (none are expected) do not have the kit to call.
	unsetenv("LD_PRELOAD");
	RowsLine();
}

void AskForFrame()
{
	BLooper* looper = BLooper::LooperForThread(find_thread(NULL));
	if (looper == NULL)
		return;
	BWindow* window = static_cast<BWindow*>(looper);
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

} // namespace

extern "C" size_t fwrite(const void* data, size_t size, size_t count, FILE* file)
{
	using Real = size_t (*)(const void*, size_t, size_t, FILE*);
	static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fwrite"));
	// The inspector writes a window's whole description at once, starting with its title line.
	if (!sMarked && size == 1 && count > 7 && memcmp(data, "window\t", 7) == 0
		&& memmem(data, count, RowsLine().data(), RowsLine().size()) != NULL) {
		sMarked = true;
		AskForFrame();
	}
	return real(data, size, count, file);
}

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
