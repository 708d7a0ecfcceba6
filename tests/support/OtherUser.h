#pragma once

// A second local user, made with useradd for one test and removed with it, for what another
// user of the machine can and cannot do to this one's files. Needs root: Made() is false and
// Reason() says why where it cannot be done.

#include <gtest/gtest.h>

#include <OS.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class OtherUser {
public:
	OtherUser()
	{
		if (geteuid() != 0) {
			fReason = "making a second user needs root";
			return;
		}
		if (access("/usr/sbin/useradd", X_OK) != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
			fReason = "useradd or setpriv is missing";
			return;
		}
		RemoveUsersOfEndedTests();
		static std::atomic<int> sCount{0};
		fName = "tso" + std::to_string(getpid()) + "u" + std::to_string(sCount++);
		// useradd fails while another one holds the password files: try again for a while.
		for (int attempt = 0; attempt < 100 && !fMade; attempt++) {
			fMade = Run({"/usr/sbin/useradd", "-M", "-U", "-s", "/usr/sbin/nologin", fName}) == 0;
			if (!fMade)
				snooze(50000);
		}
		struct passwd* entry = fMade ? getpwnam(fName.c_str()) : nullptr;
		if (entry == nullptr) {
			fReason = "useradd did not make the user";
			fMade = false;
			return;
		}
		fUid = entry->pw_uid;
		fGid = entry->pw_gid;
	}

	~OtherUser()
	{
		if (!fMade)
			return;
		for (int attempt = 0; attempt < 100; attempt++) {
			if (Run({"/usr/sbin/userdel", fName}) == 0)
				break;
			snooze(50000);
		}
	}

	OtherUser(const OtherUser&) = delete;
	OtherUser& operator=(const OtherUser&) = delete;

	bool Made() const { return fMade; }
	const std::string& Reason() const { return fReason; }
	uid_t Uid() const { return fUid; }
	gid_t Gid() const { return fGid; }

	// A command line that runs argv as this user.
	std::vector<std::string> As(const std::vector<std::string>& argv) const
	{
		std::vector<std::string> line = {"/usr/bin/setpriv", "--reuid=" + std::to_string(fUid),
			"--regid=" + std::to_string(fGid), "--clear-groups", "--"};
		line.insert(line.end(), argv.begin(), argv.end());
		return line;
	}

	// Runs body in a child process as this user; gives body's result (-1 when it did not run).
	int RunAs(const std::function<int()>& body) const
	{
		pid_t child = fork();
		if (child == 0) {
			if (setgroups(0, nullptr) != 0 || setresgid(fGid, fGid, fGid) != 0
				|| setresuid(fUid, fUid, fUid) != 0)
				_exit(255);
			_exit(body());
		}
		int status = 0;
		if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)
			|| WEXITSTATUS(status) == 255)
			return -1;
		return WEXITSTATUS(status);
	}

	// Runs body in a child process as this user; gives the text it returned, nothing when it
	// did not run to its end.
	std::optional<std::string> TextAs(const std::function<std::string()>& body) const
	{
		int pipes[2];
		if (pipe(pipes) != 0)
			return std::nullopt;
		int ran = RunAs([&] {
			close(pipes[0]);
			std::string text = body();
			return write(pipes[1], text.data(), text.size()) == (ssize_t)text.size() ? 0 : 1;
		});
		close(pipes[1]);
		std::string text;
		char buffer[4096];
		ssize_t got;
		while ((got = read(pipes[0], buffer, sizeof(buffer))) > 0)
			text.append(buffer, got);
		close(pipes[0]);
		if (ran != 0)
			return std::nullopt;
		return text;
	}

	// Gives the user the file or folder at path and everything under it.
	bool Owns(const std::string& path) const
	{
		std::error_code error;
		if (chown(path.c_str(), fUid, fGid) != 0)
			return false;
		for (auto i = std::filesystem::recursive_directory_iterator(path, error);
				!error && i != std::filesystem::recursive_directory_iterator(); i.increment(error)) {
			if (lchown(i->path().c_str(), fUid, fGid) != 0)
				return false;
		}
		return !error;
	}

	// Runs a command quietly to its end; its exit status.
	static int Run(const std::vector<std::string>& argv)
	{
		std::vector<char*> args;
		for (const std::string& arg : argv)
			args.push_back(const_cast<char*>(arg.c_str()));
		args.push_back(nullptr);
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
		posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
		pid_t pid;
		int status = -1;
		if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0
			&& waitpid(pid, &status, 0) == pid)
			status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
		posix_spawn_file_actions_destroy(&actions);
		return status;
	}

private:
	// A test killed before its end leaves its users: theirs are named after a process gone.
	static void RemoveUsersOfEndedTests()
	{
		std::vector<std::string> stale;
		setpwent();
		while (struct passwd* entry = getpwent()) {
			int pid = 0, count = 0, used = 0;
			if (sscanf(entry->pw_name, "tso%du%d%n", &pid, &count, &used) == 2
				&& entry->pw_name[used] == '\0' && pid > 0 && kill(pid, 0) != 0 && errno == ESRCH)
				stale.push_back(entry->pw_name);
		}
		endpwent();
		for (const std::string& name : stale)
			Run({"/usr/sbin/userdel", name});
	}

	std::string fName;
	std::string fReason;
	bool fMade = false;
	uid_t fUid = 0;
	gid_t fGid = 0;
};
