/* Preloaded: after the first SDL_UpdateWindowSurface has returned (the frame is with the X
 * server then), writes CLOCK_MONOTONIC in nanoseconds to the descriptor in FIRST_FRAME_FD and
 * ends the process. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef struct SDL_Window SDL_Window;

int SDL_UpdateWindowSurface(SDL_Window* window)
{
	int (*real)(SDL_Window*) = (int (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
	int result = real != NULL ? real(window) : -1;
	const char* fd = getenv("FIRST_FRAME_FD");
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	char text[32];
	int length = snprintf(text, sizeof(text), "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
	if (fd != NULL && write(atoi(fd), text, (size_t)length) != length)
		_exit(2);
	_exit(0);
	return result;
}
