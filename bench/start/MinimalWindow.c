/* A window of 281 by 201 pixels filled with one colour, presented once, then kept until closed.
 * Its pixels go to the X server as the program's do: through no GPU renderer. */
#include <SDL.h>

int main(void)
{
	SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
	if (SDL_Init(SDL_INIT_VIDEO) != 0)
		return 1;
	SDL_Window* window = SDL_CreateWindow("minimal", 200, 100, 281, 201, 0);
	if (window == NULL)
		return 1;
	SDL_Surface* surface = SDL_GetWindowSurface(window);
	if (surface == NULL)
		return 1;
	SDL_FillRect(surface, NULL, SDL_MapRGB(surface->format, 222, 219, 222));
	SDL_UpdateWindowSurface(window);
	SDL_Event event;
	while (SDL_WaitEvent(&event) && event.type != SDL_QUIT) {
	}
	SDL_Quit();
	return 0;
}
