#include <DisplayDriver.h>

// Stands in for the SDL2 backend when the tree is built without it.
DisplayDriver* create_sdl_driver(std::string* error)
{
	if (error != nullptr)
		*error = "built without a display backend";
	return nullptr;
}

void begin_sdl_driver()
{
}
