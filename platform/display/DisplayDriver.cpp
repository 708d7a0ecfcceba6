#include <DisplayDriver.h>

#include "HeadlessDisplay.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

// Defined by the SDL2 backend (or by the stand-in used when it is not built).
DisplayDriver* create_sdl_driver(std::string* error);
void begin_sdl_driver();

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

bool Headless()
{
	const char* which = getenv("TESSOLT_DISPLAY");
	return which != nullptr && strcmp(which, "headless") == 0;
}

void Open()
{
	if (Headless()) {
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

void DisplayDriver::OpenSoon()
{
	static std::once_flag sSoon;
	std::call_once(sSoon, [] {
		if (!Headless())
			begin_sdl_driver();
	});
}

const char* DisplayDriver::ErrorText()
{
	std::call_once(sOnce, Open);
	return Error().c_str();
}
