// A window's frame onto the screen: into its framebuffer, or through a renderer where it has none.
#include "SDLDriver.h"
#include "SDLWaylandMenus.h"

#include <cerrno>
#include <cstdio>

#include <SDL.h>

// The frame's lock is held until drawing is done, because the pixels are read straight from its
// buffer.
void
SDLDriver::Repaint(Native* native)
{
	Frame& frame = *native->frame;
	std::lock_guard<std::mutex> lock(frame.lock);
	// Cleared ahead of the early return, so a hidden or empty window does not keep the flag set.
	frame.repaintQueued = false;
	if (!native->shown || frame.width <= 0 || frame.height <= 0)
		return;
	if (native->menu) {
		fMenus->Present(native->token, frame.pixels.data(), frame.width, frame.height, fScale);
		native->presented = true;
		return;
	}
	// Asked once per window: noFramebuffer stays set even if the renderer cannot be made, so the
	// error is printed once and RenderFrame then does nothing.
	if (native->renderer == NULL && !native->noFramebuffer) {
		native->noFramebuffer = SDL_GetWindowSurface(native->window) == NULL;
		if (native->noFramebuffer) {
			// No window framebuffer (SDL's Wayland backend): frames go through a renderer.
			native->renderer = SDL_CreateRenderer(native->window, -1, 0);
			if (native->renderer == NULL)
				fprintf(stderr, "%s: cannot draw the window: %s\n", program_invocation_short_name, SDL_GetError());
		}
	}
	if (native->noFramebuffer) {
		RenderFrame(native, frame);
		native->presented = true;
		StartXdnd();
		return;
	}
	// Fetched for each frame, since SDL invalidates a window's surface when the window is resized.
	SDL_Surface* target = SDL_GetWindowSurface(native->window);
	if (target == NULL)
		return;
	// Wraps the frame's pixels without copying them, four bytes each, so it must not outlive the
	// lock.
	SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(frame.pixels.data(), frame.width,
		frame.height, 32, frame.width * 4, SDL_PIXELFORMAT_RGB888);
	if (source == NULL)
		return;
	SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
	int32 scale = fScale;
	// A 300 by 200 frame at scale 2 covers 600 by 400 pixels.
	SDL_Rect destination = {0, 0, frame.width * scale, frame.height * scale};
	if (scale == 1)
		SDL_BlitSurface(source, NULL, target, &destination);
	else
		SDL_BlitScaled(source, NULL, target, &destination);
	SDL_FreeSurface(source);
	SDL_UpdateWindowSurface(native->window);
	native->presented = true;
	StartXdnd();
}

// The frame through a streaming texture, pixel for pixel (each scaled by the integer factor).
void
SDLDriver::RenderFrame(Native* native, Frame& frame)
{
	if (native->renderer == NULL)
		return;
	// A texture's size is fixed, so a resized frame needs a new one; otherwise it is reused.
	if (native->texture != NULL && (native->textureWidth != frame.width || native->textureHeight != frame.height)) {
		SDL_DestroyTexture(native->texture);
		native->texture = NULL;
	}
	if (native->texture == NULL) {
		native->texture = SDL_CreateTexture(native->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
			frame.width, frame.height);
		if (native->texture == NULL)
			return;
		SDL_SetTextureBlendMode(native->texture, SDL_BLENDMODE_NONE);
		SDL_SetTextureScaleMode(native->texture, SDL_ScaleModeNearest);
		native->textureWidth = frame.width;
		native->textureHeight = frame.height;
	}
	SDL_UpdateTexture(native->texture, NULL, frame.pixels.data(), frame.width * 4);
	int32 scale = fScale;
	SDL_Rect destination = {0, 0, frame.width * scale, frame.height * scale};
	// Clears what the frame does not cover when the window is larger.
	SDL_RenderClear(native->renderer);
	SDL_RenderCopy(native->renderer, native->texture, NULL, &destination);
	SDL_RenderPresent(native->renderer);
}

void
SDLDriver::ReleaseRenderer(Native* native)
{
	// The texture goes first, because destroying a renderer frees its textures too. The cleared
	// pointers make a second call harmless.
	if (native->texture != NULL)
		SDL_DestroyTexture(native->texture);
	if (native->renderer != NULL)
		SDL_DestroyRenderer(native->renderer);
	native->texture = NULL;
	native->renderer = NULL;
}
