#pragma once

// The built program on a private X server with a real window manager (openbox, or xfwm4 on a
// session bus of its own) and a home of its own, started either way in: as the application or
// through the add-on host. Its windows describe themselves in the folder inspect
// (TESSOLT_INSPECT).

#include <Inspection.h>
#include <ProgramScreen.h>
#include <SpawnedProcess.h>
#include <WaitUntil.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class DesktopScreen : public ProgramScreen {
public:
	static constexpr int kWait = 20000;

	enum way_in { APPLICATION, ADD_ON };

	explicit DesktopScreen(const std::string& windowManager = "openbox")
	{
		std::filesystem::create_directories(inspect);
		if (!x.IsRunning())
			return;
		std::vector<std::string> argv = {"openbox", "--sm-disable"};
		if (windowManager == "xfwm4") {
			// xfwm4 reads its settings over the session bus.
			std::string output, errors;
			SpawnedProcess::Run({"dbus-daemon", "--session", "--fork", "--print-pid",
				"--address=unix:path=" + (home / ".run/bus")}, {}, &output, kWait, &errors);
			fBus = atoi(output.c_str());
			if (fBus <= 0)
				return;
			fBusAddress = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / ".run/bus");
			argv = {"xfwm4", "--compositor=off"};
		}
		wm = std::make_unique<SpawnedProcess>(argv, Environment());
		// The window manager is up once it names itself on the root window.
		fReady = Poll([&] {
			std::string output;
			SpawnedProcess::Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, Environment(), &output, kWait);
			return output.find("window id #") != std::string::npos;
		});
	}

	~DesktopScreen()
	{
		app.reset();
		wm.reset();
		if (fBus > 0)
			kill(fBus, SIGTERM);
	}

	bool Ready() const { return fReady; }

	std::vector<std::string> Environment() const
	{
		std::vector<std::string> env = ProgramScreen::Environment();
		env.push_back("GDK_SCALE=1");
		env.push_back("XMODIFIERS");
		env.push_back("SDL_IM_MODULE");
		env.push_back("TESSOLT_INSPECT=" + inspect);
		env.push_back(fBusAddress.empty() ? XvfbServer::NoBus() : fBusAddress);
		return env;
	}

	SpawnedProcess& Start(way_in way, const std::vector<std::string>& files = {},
		const std::vector<std::string>& env = {})
	{
		std::vector<std::string> argv;
		if (way == APPLICATION)
			argv = {Binary("Tessolt")};
		else
			argv = {Binary("tessolt-addon-host"), Binary("Tessolt.so")};
		argv.insert(argv.end(), files.begin(), files.end());
		std::vector<std::string> environment = Environment();
		environment.insert(environment.end(), env.begin(), env.end());
		app = std::make_unique<SpawnedProcess>(argv, environment);
		return *app;
	}

	static bool Poll(const std::function<bool()>& condition, int timeoutMs = kWait)
	{
		return WaitUntil(condition, timeoutMs);
	}

	int Exec(const std::vector<std::string>& argv, std::string* output = nullptr)
	{
		std::string text, errors;
		int status = SpawnedProcess::Run(argv, Environment(), &text, kWait, &errors);
		EXPECT_EQ(status, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": " << text << errors;
		if (output != nullptr)
			*output = text;
		return status;
	}

	std::string Client(const std::vector<std::string>& arguments)
	{
		std::vector<std::string> argv = ClientCommand(arguments);
		std::string output;
		Exec(argv, &output);
		return output;
	}

	static std::vector<std::string> ClientCommand(const std::vector<std::string>& arguments)
	{
		std::vector<std::string> argv = {"/usr/bin/python3", Source("tests/desktop/x11_client.py")};
		argv.insert(argv.end(), arguments.begin(), arguments.end());
		return argv;
	}

	void Xdotool(const std::vector<std::string>& arguments)
	{
		std::vector<std::string> argv = {"xdotool"};
		argv.insert(argv.end(), arguments.begin(), arguments.end());
		Exec(argv);
	}

	// The name of the window that holds the X input focus.
	std::string Focus()
	{
		std::string output, errors;
		SpawnedProcess::Run({"xdotool", "getwindowfocus", "getwindowname"}, Environment(), &output, kWait, &errors);
		while (!output.empty() && output.back() == '\n')
			output.pop_back();
		return output;
	}

	// The X id of the window titled title. A search walks every window and fails with BadWindow
	// when one goes away meanwhile (a popup just closed): it is tried again then.
	// The window titled title; with mapped, once it is on screen.
	std::string WindowId(const std::string& title, bool mapped = false)
	{
		std::string id, errors;
		bool found = Poll([&] {
			std::string output;
			errors.clear();
			std::vector<std::string> search = {"xdotool", "search", "--name", "^" + title + "$"};
			if (mapped)
				search.insert(search.begin() + 2, "--onlyvisible");
			SpawnedProcess::Run(search, Environment(), &output, kWait, &errors);
			id = output.substr(0, output.find('\n'));
			return !id.empty();
		});
		EXPECT_TRUE(found) << "no window titled " << title << ": " << errors;
		return id;
	}

	// A click at a point of the window titled title, in its units (the scale is 1), once the
	// window is on screen: a click before lands on whatever is there.
	void ClickInWindow(int x, int y, const std::string& title = "Tessolt")
	{
		Xdotool({"mousemove", "--window", WindowId(title, true), std::to_string(x), std::to_string(y),
			"click", "1"});
	}

	void ClickView(const std::string& name)
	{
		Inspection window = Main();
		const Inspection::View* view = window.Find(name);
		ASSERT_NE(view, nullptr) << name;
		ClickInWindow((int)view->inWindow.CenterX(), (int)view->inWindow.CenterY());
	}

	// The windows of the running program as they describe themselves.
	std::vector<Inspection> Windows() const { return Inspection::ReadAll(inspect, app->Pid()); }

	Inspection Main() const
	{
		for (const Inspection& w : Windows())
			if (w.title == "Tessolt")
				return w;
		return Inspection();
	}

	// Waits until a window of the program satisfies done.
	bool WaitForWindow(const std::function<bool(const Inspection&)>& done)
	{
		return Poll([&] {
			for (const Inspection& w : Windows())
				if (done(w))
					return true;
			return false;
		});
	}

	bool WaitForRows(size_t count)
	{
		return WaitForWindow([&](const Inspection& w) {
			const Inspection::View* list = w.Find("list");
			return w.title == "Tessolt" && list != nullptr && list->Get("rows") == std::to_string(count);
		});
	}

	bool HasKind(const std::string& kind) const
	{
		for (const Inspection& w : Windows())
			if (w.kind == kind)
				return true;
		return false;
	}

	std::string inspect = home / "inspect";
	std::unique_ptr<SpawnedProcess> wm;
	std::unique_ptr<SpawnedProcess> app;

private:
	bool fReady = false;
	pid_t fBus = -1;
	std::string fBusAddress;
};
