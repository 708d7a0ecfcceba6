/*
 * Starts a helper with posix_spawn and collects what it writes. Spawn describes the child's
 * descriptors and signal state up front; ReadSome then takes one pipe at a time as poll reports
 * it.
 */
#include <ChildProcess.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

int ChildProcess::Spawn(const std::string& program, std::vector<std::string> arguments,
	int input, int output, int errors, bool newSession, pid_t* child)
{
	// The pointers lead into arguments, a copy owned by this call, so they hold until posix_spawn
	// returns.
	std::vector<char*> argv;
	for (std::string& argument : arguments)
		argv.push_back(&argument[0]);
	argv.push_back(NULL);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	const int fds[3] = {input, output, errors};
	for (int target = 0; target < 3; target++) {
		if (fds[target] >= 0)
			posix_spawn_file_actions_adddup2(&actions, fds[target], target);
		else
			posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
				target == 0 ? O_RDONLY : O_WRONLY, 0);
	}
	// File actions run in order: closing from 3 up must follow the copies above, whose sources may
	// lie there.
	posix_spawn_file_actions_addclosefrom_np(&actions, 3);
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	sigset_t none;
	sigemptyset(&none);
	sigset_t defaults;
	sigfillset(&defaults);
	sigdelset(&defaults, SIGKILL);
	sigdelset(&defaults, SIGSTOP);
	posix_spawnattr_setsigmask(&attributes, &none);
	posix_spawnattr_setsigdefault(&attributes, &defaults);
	short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
	if (newSession)
		flags |= POSIX_SPAWN_SETSID;
	posix_spawnattr_setflags(&attributes, flags);

	*child = -1;
	int result = posix_spawn(child, program.c_str(), &actions, &attributes, argv.data(),
		environ);
	posix_spawn_file_actions_destroy(&actions);
	posix_spawnattr_destroy(&attributes);
	return result;
}

void ChildProcess::ReadSome(struct pollfd* item, std::string* text, size_t most)
{
	if (item->fd < 0 || item->revents == 0)
		return;
	char buffer[4096];
	ssize_t got = read(item->fd, buffer, sizeof(buffer));
	if (got < 0 && errno == EINTR)
		return;
	// Output past most is still read and dropped, so a talkative child does not block on a full
	// pipe.
	if (got <= 0) {
		close(item->fd);
		item->fd = -1;
	} else if (text->size() < most) {
		// The check comes before the append: with most 5000, two full reads leave 8192 bytes.
		text->append(buffer, got);
	}
}
