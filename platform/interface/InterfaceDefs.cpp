/*
 * Gives the default driver's screen frame, or 1024 by 768 without one.
 */
#include <InterfaceDefs.h>

#include <DisplayDriver.h>

BRect screen_frame()
{
	if (DisplayDriver* driver = DisplayDriver::Default())
		return driver->ScreenFrame();
	return BRect(0, 0, 1023, 767);
}
