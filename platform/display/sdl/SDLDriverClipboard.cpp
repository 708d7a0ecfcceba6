// The clipboard's text, through SDL on the display thread.
#include "SDLDriver.h"

#include <string>

#include <SDL.h>

// PostAndWait returns once the display thread has run the job, so the lambdas can write to the
// caller's locals; a NULL clip leaves *text unchanged and B_ERROR standing.
status_t
SDLDriver::SetClipboardText(const std::string& text)
{
	status_t result = B_ERROR;
	PostAndWait([&]() { result = SDL_SetClipboardText(text.c_str()) == 0 ? B_OK : B_ERROR; });
	return result;
}

status_t
SDLDriver::GetClipboardText(std::string* text)
{
	status_t result = B_ERROR;
	PostAndWait([&]() {
		char* clip = SDL_GetClipboardText();
		if (clip == NULL)
			return;
		*text = clip;
		SDL_free(clip);
		result = B_OK;
	});
	return result;
}
