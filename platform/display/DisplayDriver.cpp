#include <DisplayDriver.h>

#include "HeadlessDisplay.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

// Defined by the SDL2 backend (or by the stand-in used when it is not built).
DisplayDriver* create_sdl_driver(std::string* error);

namespace {

std::once_flag sOnce;
DisplayDriver* sDriver = nullptr;
// Made on first use, because the display may be opened while the program's statics are still
// being built; kept to the end, because a program may end while it is being opened.
std::string& Error()
{
	static std::string* error = new std::string;
	return *error;
}

void Open()
{
	const char* which = getenv("TESSOLT_DISPLAY");
	if (which != nullptr && strcmp(which, "headless") == 0) {
		sDriver = new HeadlessDisplay();
		return;
	}
	sDriver = create_sdl_driver(&Error());
	if (sDriver == nullptr && Error().empty())
		Error() = "cannot open a display";
}

} // namespace

DisplaySurface::~DisplaySurface() = default;

DisplayDriver::~DisplayDriver() = default;

DisplayDriver* DisplayDriver::Default()
{
	std::call_once(sOnce, Open);
	return sDriver;
}

const char* DisplayDriver::ErrorText()
{
	std::call_once(sOnce, Open);
	return Error().c_str();
}
