#pragma once

// A private session bus with an AT-SPI bus on it (at-spi-bus-launcher) and accessibility switched
// on, as a screen reader finds it (or off, as before a screen reader starts: Enable() later).
// While it lives this process's DBUS_SESSION_BUS_ADDRESS names that bus; make it after TestHome
// (which forgets any bus) and before the first window shows.
//
// A process joins the first accessibility bus it finds and stays on it, so tests whose windows
// run in the test's own process share one: OfThisProcess(). A session of its own is for a
// program the test starts.

#include <SpawnedProcess.h>
#include <WaitUntil.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class AtSpiSession {
public:
	explicit AtSpiSession(bool enabled = true)
	{
		char pattern[] = "/tmp/tessolt-atspi-XXXXXX";
		fFolder = mkdtemp(pattern);
		fAddress = "unix:path=" + fFolder + "/bus";
		fBus = std::make_unique<SpawnedProcess>(std::vector<std::string>{"dbus-daemon", "--session",
			"--nofork", "--nopidfile", "--address=" + fAddress});
		if (!WaitUntil([&] { return std::filesystem::exists(fFolder + "/bus"); }, 10000)) {
			fError = "dbus-daemon did not start";
			return;
		}
		Name();
		fLauncher = std::make_unique<SpawnedProcess>(
			std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
			// Its bus's socket outlives any one test's home.
			std::vector<std::string>{"XDG_RUNTIME_DIR=" + fFolder});
		if (!WaitUntil([&] { return Switch(enabled); }, 20000, 100))
			fError = "at-spi-bus-launcher did not take the bus";
	}

	// The bus of this process's windows, made at first need and named again in the environment
	// (a TestHome made since forgot it).
	static AtSpiSession& OfThisProcess()
	{
		static AtSpiSession session;
		session.Name();
		return session;
	}

	// Accessibility switched on, as a screen reader does when it starts.
	bool Enable() { return Switch(true); }

	~AtSpiSession()
	{
		// The launcher takes its own bus down with it when it ends as asked.
		for (std::unique_ptr<SpawnedProcess>* process : {&fLauncher, &fBus}) {
			(*process)->Terminate();
			(*process)->Wait(5000);
		}
		unsetenv("DBUS_SESSION_BUS_ADDRESS");
		std::error_code ignored;
		std::filesystem::remove_all(fFolder, ignored);
	}

	bool IsRunning() const { return fError.empty(); }
	const std::string& Error() const { return fError; }

private:
	void Name() const
	{
		setenv("DBUS_SESSION_BUS_ADDRESS", fAddress.c_str(), 1);
		unsetenv("AT_SPI_BUS_ADDRESS");
		unsetenv("NO_AT_BRIDGE");
		// The launcher keeps its switch in GSettings: in memory, not in the home's files.
		setenv("GSETTINGS_BACKEND", "memory", 1);
	}

	static bool Switch(bool on)
	{
		return SpawnedProcess::Run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
			"/org/a11y/bus", "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
			"string:IsEnabled", std::string("variant:boolean:") + (on ? "true" : "false")}, {}, nullptr,
			5000) == 0;
	}

	std::string fFolder;
	std::string fAddress;
	std::string fError;
	std::unique_ptr<SpawnedProcess> fBus;
	std::unique_ptr<SpawnedProcess> fLauncher;
};
