#pragma once

// A private X server (Xvfb) for one test, on a display number the server picks itself, so
// tests running in parallel never share one. No window manager runs on it.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class XvfbServer {
public:
	explicit XvfbServer(const std::string& screen = "1024x768x24", const std::string& logPath = "", int dpi = 96)
	{
		int fds[2];
		if (pipe(fds) != 0) {
			fError = "pipe failed";
			return;
		}
		fPid = fork();
		if (fPid == 0) {
			close(fds[0]);
			int log = open(logPath.empty() ? "/dev/null" : logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
			if (log >= 0) {
				dup2(log, 1);
				dup2(log, 2);
			}
			int null = open("/dev/null", O_RDONLY);
			if (null >= 0)
				dup2(null, 0);
			std::string fd = std::to_string(fds[1]);
			std::string resolution = std::to_string(dpi);
			execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
				"-noreset", "-dpi", resolution.c_str(), (char*)nullptr);
			_exit(127);
		}
		close(fds[1]);
		if (fPid < 0) {
			close(fds[0]);
			fError = "fork failed";
			return;
		}
		// The server writes its display number once it accepts connections.
		std::string number;
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		for (;;) {
			int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
				deadline - std::chrono::steady_clock::now()).count();
			if (left <= 0) {
				fError = "Xvfb gave no display number in time";
				break;
			}
			struct pollfd pfd = {fds[0], POLLIN, 0};
			if (poll(&pfd, 1, left) <= 0)
				continue;
			char c;
			ssize_t got = read(fds[0], &c, 1);
			if (got <= 0) {
				fError = "Xvfb ended before it was ready";
				break;
			}
			if (c == '\n') {
				fDisplay = ":" + number;
				break;
			}
			number += c;
		}
		close(fds[0]);
		if (fDisplay.empty())
			Stop();
	}

	~XvfbServer() { Stop(); }

	XvfbServer(const XvfbServer&) = delete;
	XvfbServer& operator=(const XvfbServer&) = delete;

	bool IsRunning() const { return !fDisplay.empty(); }
	const std::string& Display() const { return fDisplay; }
	const std::string& Error() const { return fError; }

	// The environment a client of this server needs: DISPLAY set, no Wayland.
	std::vector<std::string> Environment() const
	{
		// UTF-8 whatever the caller's locale: xdotool types the tests' text through it.
		std::vector<std::string> env = {"DISPLAY=" + fDisplay, "WAYLAND_DISPLAY",
			"SDL_VIDEODRIVER", "XAUTHORITY", "LC_ALL=C.UTF-8"};
		const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
		if (bus == nullptr || bus[0] == '\0')
			env.push_back(NoBus());
		return env;
	}

	// With a display and no bus named, libdbus forks dbus-launch out of a program's threads
	// (which AddressSanitizer's allocator does not survive); an address of no bus keeps it
	// from that and still reaches none.
	static std::string NoBus() { return "DBUS_SESSION_BUS_ADDRESS=disabled:"; }

	void Stop()
	{
		if (fPid <= 0)
			return;
		kill(fPid, SIGTERM);
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
		while (waitpid(fPid, nullptr, WNOHANG) == 0) {
			if (std::chrono::steady_clock::now() >= deadline) {
				kill(fPid, SIGKILL);
				waitpid(fPid, nullptr, 0);
				break;
			}
			usleep(10000);
		}
		fPid = -1;
		fDisplay.clear();
	}

private:
	pid_t fPid = -1;
	std::string fDisplay;
	std::string fError;
};
