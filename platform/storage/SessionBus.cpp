/*
 * Looks only at the environment and the file system: a non-empty address or an existing "bus"
 * entry is enough, without connecting.
 */
#include <SessionBus.h>

#include <FindDirectory.h>
#include <Path.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

bool session_bus_present()
{
	const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
	if (address != NULL && address[0] != '\0')
		return true;
	BPath runtime;
	return find_directory(B_USER_RUNTIME_DIRECTORY, &runtime) == B_OK
		&& access((std::string(runtime.Path()) + "/bus").c_str(), F_OK) == 0;
}
