#pragma once

// The add-on host with the built add-on on a private X server, in a home of its own, with a
// sendmail stand-in first on PATH that keeps each mail it is given as a file. Its windows
// describe themselves in the folder inspect (TESSOLT_INSPECT).

#include "TestHome.h"

#include <Inspection.h>
#include <SpawnedProcess.h>
#include <WaitUntil.h>
#include <XvfbServer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class HostScreen {
public:
	static constexpr int kWait = 20000;

	// The window's fixed place on the screen and its controls, in screen coordinates.
	static constexpr int kLeft = 200, kTop = 100;
	struct Point {
		int x, y;
	};
	static constexpr Point kAddress = {kLeft + 100, kTop + 15};
	static constexpr Point kSubject = {kLeft + 100, kTop + 40};
	static constexpr Point kZipBox = {kLeft + 55, kTop + 172};
	static constexpr Point kSend = {kLeft + 235, kTop + 179};

	HostScreen()
	{
		std::filesystem::create_directories(home / "bin");
		std::filesystem::create_directories(home / "mails");
		std::filesystem::create_directories(inspect);
		WriteScript("bin/sendmail",
			"#!/bin/sh\n"
			"# Keeps the mail and the arguments it came with.\n"
			"n=$(ls \"$HOME/mails\" | wc -l)\n"
			"printf '%s\\n' \"$@\" > \"$HOME/mails/args.$n\"\n"
			"cat > \"$HOME/mails/.part\" && mv \"$HOME/mails/.part\" \"$HOME/mails/mail.$n.eml\"\n");
	}

	bool Ready() const { return x.IsRunning(); }

	std::string WriteScript(const std::string& relative, const std::string& text)
	{
		std::string path = home.MakeFile(relative, text);
		std::filesystem::permissions(path, std::filesystem::perms::owner_all);
		return path;
	}

	std::vector<std::string> Environment() const
	{
		std::vector<std::string> env = x.Environment();
		env.push_back("TESSOLT_DISPLAY");
		env.push_back("TESSOLT_INSPECT=" + inspect);
		const char* path = getenv("PATH");
		env.push_back("PATH=" + (home / "bin") + ":" + (path != NULL ? path : "/usr/bin:/bin"));
		return env;
	}

	static std::string Binary(const std::string& name) { return std::string(TESSOLT_BINARY_DIR) + "/" + name; }
	static std::string Source(const std::string& name) { return std::string(TESSOLT_SOURCE_DIR) + "/" + name; }

	// Starts the host on the built add-on; folder, when given, is its working folder.
	SpawnedProcess& Start(const std::vector<std::string>& files, int calls = 1, const std::string& folder = "")
	{
		std::vector<std::string> argv;
		if (!folder.empty())
			argv = {"env", "-C", folder};
		argv.push_back(Binary("tessolt-addon-host"));
		if (calls != 1) {
			argv.push_back("--calls");
			argv.push_back(std::to_string(calls));
		}
		argv.push_back(Binary("Tessolt.so"));
		argv.insert(argv.end(), files.begin(), files.end());
		return Launch(argv);
	}

	SpawnedProcess& Launch(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
	{
		std::vector<std::string> environment = Environment();
		environment.insert(environment.end(), env.begin(), env.end());
		host = std::make_unique<SpawnedProcess>(argv, environment);
		return *host;
	}

	int Run(const std::vector<std::string>& argv, std::string* output = NULL)
	{
		std::string text, errors;
		int status = SpawnedProcess::Run(argv, Environment(), &text, kWait, &errors);
		if (output != NULL)
			*output = text;
		EXPECT_EQ(status, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": " << text << errors;
		return status;
	}

	int Helper(const std::vector<std::string>& arguments, std::string* output = NULL)
	{
		std::vector<std::string> argv = {"/usr/bin/python3", Source("tests/support/x11_helper.py")};
		argv.insert(argv.end(), arguments.begin(), arguments.end());
		return Run(argv, output);
	}

	void Xdotool(const std::vector<std::string>& arguments)
	{
		std::vector<std::string> argv = {"xdotool"};
		argv.insert(argv.end(), arguments.begin(), arguments.end());
		Run(argv);
	}

	void Click(Point point) { Xdotool({"mousemove", std::to_string(point.x), std::to_string(point.y), "click", "1"}); }

	// Mapped top-level windows, as "ID NAME"; the alerts have no name.
	std::vector<std::string> Windows()
	{
		std::string output;
		std::vector<std::string> argv = {"/usr/bin/python3", Source("tests/support/x11_helper.py"), "windows"};
		SpawnedProcess::Run(argv, Environment(), &output, kWait);
		std::vector<std::string> found;
		std::istringstream lines(output);
		std::string id, x, y, w, h, override, name;
		while (lines >> id >> x >> y >> w >> h >> override && std::getline(lines, name)) {
			size_t start = name.find_first_not_of(' ');
			found.push_back(start == std::string::npos ? id : id + " " + name.substr(start));
		}
		return found;
	}

	std::vector<std::string> TessoltWindows()
	{
		std::vector<std::string> found;
		for (const std::string& window : Windows()) {
			if (window.size() > 8 && window.compare(window.size() - 8, 8, " Tessolt") == 0)
				found.push_back(window.substr(0, window.find(' ')));
		}
		return found;
	}

	static bool Poll(const std::function<bool()>& condition, int timeoutMs = kWait)
	{
		return WaitUntil(condition, timeoutMs);
	}

	// Waits until exactly one Tessolt window is up that is not `other`, and gives its id.
	std::string WaitForWindow(const std::string& other = "")
	{
		std::string id;
		Poll([&] {
			std::vector<std::string> found = TessoltWindows();
			if (found.size() != 1 || found[0] == other)
				return false;
			id = found[0];
			return true;
		});
		return id;
	}

	// The windows of the running process as they describe themselves.
	std::vector<Inspection> Inspect() const { return Inspection::ReadAll(inspect, host->Pid()); }

	// Waits until the window titled title (an alert has none) satisfies done, and gives it.
	bool WaitForInspection(const std::string& title, const std::function<bool(const Inspection&)>& done,
		Inspection* found = NULL)
	{
		return Poll([&] {
			for (const Inspection& window : Inspect()) {
				if (window.title == title && done(window)) {
					if (found != NULL)
						*found = window;
					return true;
				}
			}
			return false;
		});
	}

	// The paths that the window's list shows, once it shows as many as expected.
	std::vector<std::string> WaitForRows(size_t count)
	{
		Inspection window;
		WaitForInspection("Tessolt", [&](const Inspection& w) {
			const Inspection::View* list = w.Find("list");
			return list != nullptr && list->Get("rows") == std::to_string(count) && list->drawn.size() == count;
		}, &window);
		const Inspection::View* list = window.Find("list");
		return list != nullptr ? list->Drawn() : std::vector<std::string>{"no list"};
	}

	bool WaitForNoWindow()
	{
		return Poll([&] { return Windows().empty(); });
	}

	void Close() { EXPECT_EQ(Helper({"close", "Tessolt"}), 0); }

	// Fills in the address and the subject and presses Send, packing or not.
	void Send(bool zipped)
	{
		Click(kAddress);
		Xdotool({"type", "--delay", "10", "friend@example.org"});
		Click(kSubject);
		Xdotool({"type", "--delay", "10", "Holiday"});
		if (!zipped)
			Click(kZipBox);
		Click(kSend);
	}

	std::vector<std::string> Mails() const
	{
		std::vector<std::string> found;
		for (const auto& entry : std::filesystem::directory_iterator(home / "mails")) {
			std::string name = entry.path().filename();
			if (name.size() > 4 && name.compare(name.size() - 4, 4, ".eml") == 0)
				found.push_back(entry.path());
		}
		std::sort(found.begin(), found.end());
		return found;
	}

	std::vector<std::string> WaitForMails(size_t count)
	{
		Poll([&] { return Mails().size() >= count; });
		return Mails();
	}

	// The file names of the mail's attachments, in order.
	std::vector<std::string> Attachments(const std::string& mail)
	{
		std::string output;
		Run({"/usr/bin/python3", Source("tests/addon/attachments.py"), mail}, &output);
		std::vector<std::string> names;
		std::istringstream lines(output);
		std::string line;
		while (std::getline(lines, line))
			names.push_back(line);
		return names;
	}

	XvfbServer x;
	TestHome home;
	std::string inspect = home / "inspect";
	std::unique_ptr<SpawnedProcess> host;
};
