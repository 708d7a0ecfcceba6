#pragma once

// A child process for tests: its standard input, output and error are pipes; waits are bounded.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class SpawnedProcess {
public:
	// Runs argv[0] (searched in PATH) with the current environment changed by env: "NAME=value"
	// sets a variable, "NAME" alone removes it. With mergeErrors, standard error goes to the
	// output pipe, in the order written.
	SpawnedProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
		bool mergeErrors = false)
	{
		int in[2], out[2], err[2];
		if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
			return;
		std::vector<std::string> environment = MergeEnvironment(env);
		// Everything the child needs is made before it starts: nothing is allocated in it.
		std::vector<char*> args, envp;
		for (const std::string& arg : argv)
			args.push_back(const_cast<char*>(arg.c_str()));
		args.push_back(nullptr);
		for (const std::string& entry : environment)
			envp.push_back(const_cast<char*>(entry.c_str()));
		envp.push_back(nullptr);
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, in[0], 0);
		posix_spawn_file_actions_adddup2(&actions, out[1], 1);
		posix_spawn_file_actions_adddup2(&actions, mergeErrors ? out[1] : err[1], 2);
		if (posix_spawnp(&fPid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
			fPid = -1;
		posix_spawn_file_actions_destroy(&actions);
		close(in[0]);
		close(out[1]);
		close(err[1]);
		fIn = in[1];
		fOut = out[0];
		fErr = err[0];
	}

	~SpawnedProcess()
	{
		if (fPid > 0 && fStatus < 0) {
			kill(fPid, SIGKILL);
			waitpid(fPid, nullptr, 0);
		}
		for (int fd : {fIn, fOut, fErr}) {
			if (fd >= 0)
				close(fd);
		}
	}

	SpawnedProcess(const SpawnedProcess&) = delete;
	SpawnedProcess& operator=(const SpawnedProcess&) = delete;

	bool Started() const { return fPid > 0; }
	pid_t Pid() const { return fPid; }

	bool Write(const std::string& text)
	{
		if (fIn < 0)
			return false;
		return write(fIn, text.data(), text.size()) == (ssize_t)text.size();
	}

	void CloseInput()
	{
		if (fIn >= 0)
			close(fIn);
		fIn = -1;
	}

	// Reads until done(output) holds or the time is up; says whether it held.
	bool WaitForOutput(const std::function<bool(const std::string&)>& done, int timeoutMs)
	{
		auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
		for (;;) {
			if (done(fOutput))
				return true;
			int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
				deadline - std::chrono::steady_clock::now()).count();
			if (left <= 0 || !Pump(left))
				return done(fOutput);
		}
	}

	// Waits for a whole line of output that starts with prefix.
	bool WaitForLine(const std::string& prefix, int timeoutMs)
	{
		return WaitForOutput([&](const std::string& output) { return HasLine(output, prefix); }, timeoutMs);
	}

	static bool HasLine(const std::string& output, const std::string& prefix)
	{
		size_t start = 0;
		while (start < output.size()) {
			size_t end = output.find('\n', start);
			if (end == std::string::npos)
				return false;
			if (output.compare(start, prefix.size(), prefix) == 0 && end - start >= prefix.size())
				return true;
			start = end + 1;
		}
		return false;
	}

	// The exit status (or 128 + signal), or -1 when it has not ended in time.
	int Wait(int timeoutMs)
	{
		auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
		while (fStatus < 0) {
			int status = 0;
			pid_t done = waitpid(fPid, &status, WNOHANG);
			if (done == fPid) {
				fStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
				break;
			}
			if (std::chrono::steady_clock::now() >= deadline)
				return -1;
			Pump(20);
		}
		while (Pump(0)) {
		}
		return fStatus;
	}

	void Terminate()
	{
		if (fPid > 0 && fStatus < 0)
			kill(fPid, SIGTERM);
	}

	const std::string& Output() const { return fOutput; }
	const std::string& Errors() const { return fErrors; }

	// Runs a command to its end; gives its exit status (-1 on time out) and its output.
	static int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
		std::string* output, int timeoutMs = 20000, std::string* errors = nullptr)
	{
		SpawnedProcess process(argv, env);
		if (!process.Started())
			return -1;
		process.CloseInput();
		int status = process.Wait(timeoutMs);
		if (output != nullptr)
			*output = process.Output();
		if (errors != nullptr)
			*errors = process.Errors();
		return status;
	}

private:
	// Reads what is ready within timeoutMs; false when nothing more can come.
	bool Pump(int timeoutMs)
	{
		struct pollfd fds[2];
		int count = 0;
		if (fOut >= 0)
			fds[count++] = {fOut, POLLIN, 0};
		if (fErr >= 0)
			fds[count++] = {fErr, POLLIN, 0};
		if (count == 0) {
			if (timeoutMs > 0)
				usleep(std::min(timeoutMs, 20) * 1000);
			return false;
		}
		int ready = poll(fds, count, timeoutMs);
		if (ready < 0)
			return errno == EINTR;
		if (ready == 0)
			return timeoutMs > 0;
		for (int i = 0; i < count; i++) {
			if (fds[i].revents == 0)
				continue;
			char buffer[4096];
			ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
			int& fd = fds[i].fd == fOut ? fOut : fErr;
			std::string& text = fds[i].fd == fOut ? fOutput : fErrors;
			if (got > 0)
				text.append(buffer, got);
			else if (got == 0 || errno != EINTR) {
				close(fd);
				fd = -1;
			}
		}
		return true;
	}

	static std::vector<std::string> MergeEnvironment(const std::vector<std::string>& changes)
	{
		std::map<std::string, std::string> variables;
		for (char** entry = environ; *entry != nullptr; entry++) {
			const char* equals = strchr(*entry, '=');
			if (equals != nullptr)
				variables[std::string((const char*)*entry, equals)] = equals + 1;
		}
		for (const std::string& change : changes) {
			size_t equals = change.find('=');
			if (equals == std::string::npos)
				variables.erase(change);
			else
				variables[change.substr(0, equals)] = change.substr(equals + 1);
		}
		std::vector<std::string> result;
		for (const auto& [name, value] : variables)
			result.push_back(name + "=" + value);
		return result;
	}

	pid_t fPid = -1;
	int fIn = -1;
	int fOut = -1;
	int fErr = -1;
	int fStatus = -1;
	std::string fOutput;
	std::string fErrors;
};
