#pragma once

// A child process with pipes on its standard input and output, for tests of executables.

#include <OS.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

class ChildProcess {
public:
	// Starts path with the arguments and the environment changes ("NAME=value", or "NAME" to unset).
	ChildProcess(const std::string& path, const std::vector<std::string>& args,
		const std::vector<std::string>& environment = {})
	{
		int in[2], out[2];
		if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
			return;
		fPid = fork();
		if (fPid == 0) {
			dup2(in[0], 0);
			dup2(out[1], 1);
			for (const std::string& change : environment) {
				size_t equals = change.find('=');
				if (equals == std::string::npos)
					unsetenv(change.c_str());
				else
					setenv(change.substr(0, equals).c_str(), change.substr(equals + 1).c_str(), 1);
			}
			std::vector<char*> argv;
			argv.push_back(const_cast<char*>(path.c_str()));
			for (const std::string& arg : args)
				argv.push_back(const_cast<char*>(arg.c_str()));
			argv.push_back(nullptr);
			execv(path.c_str(), argv.data());
			_exit(127);
		}
		close(in[0]);
		close(out[1]);
		fIn = in[1];
		fOut = out[0];
	}

	~ChildProcess()
	{
		if (fPid > 0 && !fReaped) {
			kill(fPid, SIGKILL);
			waitpid(fPid, nullptr, 0);
		}
		CloseInput();
		if (fOut >= 0)
			close(fOut);
	}

	bool Started() const { return fPid > 0; }
	pid_t Pid() const { return fPid; }

	// The next line of output (without its line break), or false at the end or after timeoutMs.
	bool ReadLine(std::string* line, int timeoutMs = 10000)
	{
		bigtime_t deadline = system_time() + (bigtime_t)timeoutMs * 1000;
		for (;;) {
			size_t end = fBuffer.find('\n');
			if (end != std::string::npos) {
				*line = fBuffer.substr(0, end);
				fBuffer.erase(0, end + 1);
				return true;
			}
			int left = (int)((deadline - system_time()) / 1000);
			if (left <= 0)
				return false;
			struct pollfd pfd = {fOut, POLLIN, 0};
			if (poll(&pfd, 1, left) <= 0)
				continue;
			char chunk[256];
			ssize_t got = read(fOut, chunk, sizeof(chunk));
			if (got <= 0)
				return false;
			fBuffer.append(chunk, (size_t)got);
		}
	}

	// True once a line equal to expected has come; the lines before it are collected in skipped.
	bool WaitForLine(const std::string& expected, int timeoutMs = 10000, std::vector<std::string>* skipped = nullptr)
	{
		std::string line;
		while (ReadLine(&line, timeoutMs)) {
			if (line == expected)
				return true;
			if (skipped != nullptr)
				skipped->push_back(line);
		}
		return false;
	}

	void CloseInput()
	{
		if (fIn >= 0)
			close(fIn);
		fIn = -1;
	}

	void Kill(int signal) { kill(fPid, signal); }

	// The exit status, -1 after timeoutMs, or 128 + the signal for a killed process.
	int Wait(int timeoutMs = 10000)
	{
		bigtime_t deadline = system_time() + (bigtime_t)timeoutMs * 1000;
		for (;;) {
			int status;
			pid_t done = waitpid(fPid, &status, WNOHANG);
			if (done == fPid) {
				fReaped = true;
				return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
			}
			if (system_time() > deadline)
				return -1;
			snooze(2000);
		}
	}

private:
	pid_t fPid = -1;
	int fIn = -1;
	int fOut = -1;
	bool fReaped = false;
	std::string fBuffer;
};
