#pragma once

// A session bus of the test's own at a socket path, that starts no service by itself (no
// service folders: the machine's keyring or notification server least of all). Once it runs,
// DBUS_SESSION_BUS_ADDRESS names it, so that the programs the test starts use it.

#include "SpawnedProcess.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

inline std::unique_ptr<SpawnedProcess> StartSessionBus(const std::string& socket,
	std::string* fault)
{
	if (access("/usr/bin/dbus-daemon", X_OK) != 0) {
		*fault = "dbus-daemon is not installed";
		return nullptr;
	}
	std::string config = socket + ".conf";
	std::ofstream(config) <<
		"<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
		" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
		"<busconfig>\n  <type>session</type>\n  <listen>unix:path=" + socket + "</listen>\n"
		"  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
		"    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
		"    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
	auto bus = std::make_unique<SpawnedProcess>(std::vector<std::string>{"/usr/bin/dbus-daemon",
		"--config-file=" + config, "--nofork", "--print-address"});
	if (!bus->WaitForLine("unix:", 20000)) {
		*fault = "the session bus did not start: " + bus->Errors();
		return nullptr;
	}
	setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
	return bus;
}
