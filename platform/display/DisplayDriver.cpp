#include <DisplayDriver.h>

#include "HeadlessDisplay.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

// Defined by the SDL2 backend (or by the stand-in used when it is not built).
DisplayDriver* create_sdl_driver(std::string* error);

namespace {

std::once_flag sOnce;
DisplayDriver* sDriver = nullptr;
// Kept to the end: a program may end while the display is still being opened.
std::string& sError = *new std::string;

void Open()
{
	const char* which = getenv("TESSOLT_DISPLAY");
	if (which != nullptr && strcmp(which, "headless") == 0) {
		sDriver = new HeadlessDisplay();
		return;
	}
	sDriver = create_sdl_driver(&sError);
	if (sDriver == nullptr && sError.empty())
		sError = "cannot open a display";
}

} // namespace

DisplaySurface::~DisplaySurface() = default;

DisplayDriver::~DisplayDriver() = default;

void DisplayDriver::Prepare()
{
	static std::once_flag prepared;
	std::call_once(prepared, [] { std::thread([] { std::call_once(sOnce, Open); }).detach(); });
}

DisplayDriver* DisplayDriver::Default()
{
	std::call_once(sOnce, Open);
	return sDriver;
}

const char* DisplayDriver::ErrorText()
{
	std::call_once(sOnce, Open);
	return sError.c_str();
}
