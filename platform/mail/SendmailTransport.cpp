/*
 * Delivers a queued mail by running a local sendmail program with the mail file as its standard
 * input. Deliver starts the child, collects what it writes to its standard error through a pipe,
 * then waits for its exit status and turns both into a result, an error text and the permanent
 * flag. Reading and waiting share one deadline.
 */
#include <SendmailTransport.h>

#include <OutboxEntry.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sysexits.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const int kTimeoutSeconds = 600;

// What the program said, as one line of limited length.
std::string OneLine(const std::string& text)
{
	// Joins the non-empty lines with single spaces, so "a\r\n\nb" becomes "a b". A text over 800
	// bytes is cut there and marked with "...".
	std::string line;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		std::string part = text.substr(start, end - start);
		while (!part.empty() && (part.back() == '\r' || part.back() == ' '))
			part.pop_back();
		if (!part.empty())
			line += (line.empty() ? "" : " ") + part;
		start = end + 1;
	}
	if (line.size() > 800)
		line = line.substr(0, 800) + "...";
	return line;
}

bool IsLasting(int status)
{
	// These exit codes blame the mail, the address or the setup, which another try would not
	// change. Others, such as EX_TEMPFAIL, count as passing faults.
	switch (status) {
		case EX_USAGE:
		case EX_DATAERR:
		case EX_NOUSER:
		case EX_NOPERM:
		case EX_CONFIG:
			return true;
	}
	return false;
}

} // namespace

SendmailTransport::SendmailTransport(const std::string& program)
	:
	fProgram(program)
{
}

status_t SendmailTransport::Deliver(const OutboxEntry& entry, const std::string& path,
	std::string* error, bool* permanent)
{
	*permanent = false;
	if (entry.fRecipients.empty()) {
		*permanent = true;
		*error = "The mail has no recipient.";
		return B_MAIL_NO_RECIPIENT;
	}
	int input = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (input < 0) {
		*error = "The mail " + path + " cannot be read: " + strerror(errno) + ".";
		return b_from_errno(errno);
	}
	int pipeFDs[2];
	if (pipe2(pipeFDs, O_CLOEXEC) != 0) {
		close(input);
		*error = std::string("No pipe for the sendmail program: ") + strerror(errno) + ".";
		return b_from_errno(errno);
	}

	// With -i a line holding a single dot does not end the mail, -f sets the envelope sender, and
	// after "--" a recipient that starts with '-' is not taken for an option.
	std::vector<std::string> arguments = {fProgram, "-i", "-f", entry.fSender, "--"};
	arguments.insert(arguments.end(), entry.fRecipients.begin(), entry.fRecipients.end());
	// The pointers lead into the strings of arguments, so that list must be complete before this
	// and stay unchanged until the spawn.
	std::vector<char*> argv;
	for (std::string& argument : arguments)
		argv.push_back(&argument[0]);
	argv.push_back(NULL);

	// The child gets the mail as descriptor 0, /dev/null as 1 and the pipe as 2. The copies made
	// by dup2 lose the close-on-exec flag and so survive the exec; everything from 3 up is closed
	// last.
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, input, 0);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_adddup2(&actions, pipeFDs[1], 2);
	posix_spawn_file_actions_addclosefrom_np(&actions, 3);
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	// Blocked and ignored signals are inherited across exec, so the child is given an empty mask
	// and default actions. SIGKILL and SIGSTOP are left out because their actions cannot be set.
	sigset_t none;
	sigemptyset(&none);
	sigset_t defaults;
	sigfillset(&defaults);
	sigdelset(&defaults, SIGKILL);
	sigdelset(&defaults, SIGSTOP);
	posix_spawnattr_setsigmask(&attributes, &none);
	posix_spawnattr_setsigdefault(&attributes, &defaults);
	posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

	pid_t child = -1;
	int spawned = posix_spawn(&child, fProgram.c_str(), &actions, &attributes, argv.data(),
		environ);
	posix_spawn_file_actions_destroy(&actions);
	posix_spawnattr_destroy(&attributes);
	// The parent must let go of its write end, or the read below would never see the end of the
	// messages.
	close(input);
	close(pipeFDs[1]);
	// posix_spawn returns the error number itself, so errno is not consulted here.
	if (spawned != 0) {
		close(pipeFDs[0]);
		*error = "The sendmail program " + fProgram + " cannot be started: "
			+ strerror(spawned) + ".";
		return b_from_errno(spawned);
	}

	// Its messages, up to a few kilobytes, until it closes them or runs out of time.
	std::string messages;
	time_t deadline = time(NULL) + kTimeoutSeconds;
	bool timedOut = false;
	for (;;) {
		time_t left = deadline - time(NULL);
		if (left <= 0) {
			timedOut = true;
			break;
		}
		struct pollfd watch = {pipeFDs[0], POLLIN, 0};
		int ready = poll(&watch, 1, (int)left * 1000);
		if (ready < 0 && errno == EINTR)
			continue;
		// Nothing came in time or poll failed: go round again, where the deadline is checked
		// first.
		if (ready <= 0)
			continue;
		char buffer[1024];
		ssize_t got = read(pipeFDs[0], buffer, sizeof(buffer));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			break;
		// Output past the limit is still read but dropped, so that a talkative program does not
		// block on a full pipe. The test comes before the append, so the text can reach 8191 +
		// 1024 = 9215 bytes.
		if (messages.size() < 8192)
			messages.append(buffer, got);
	}
	close(pipeFDs[0]);
	int status = 0;
	for (;;) {
		// A program may close its standard error and still run on, so this asks without blocking,
		// every 20 ms, and the deadline keeps counting.
		pid_t ended = waitpid(child, &status, timedOut ? 0 : WNOHANG);
		if (ended == child || (ended < 0 && errno != EINTR))
			break;
		if (ended == 0 && time(NULL) >= deadline) {
			timedOut = true;
			// With timedOut now set, the next waitpid blocks until the killed child is collected,
			// so no zombie stays behind.
			kill(child, SIGKILL);
		} else if (ended == 0) {
			usleep(20000);
		}
	}

	// Exit status 0 in time is success even if the program wrote messages; they are used only for
	// a failing exit status.
	if (!timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0)
		return B_OK;
	std::string detail = OneLine(messages);
	if (timedOut) {
		*error = "The sendmail program " + fProgram + " did not finish within "
			+ std::to_string(kTimeoutSeconds / 60) + " minutes.";
	} else if (WIFEXITED(status)) {
		*permanent = IsLasting(WEXITSTATUS(status));
		*error = "The sendmail program " + fProgram + " failed (exit status "
			+ std::to_string(WEXITSTATUS(status)) + ")";
		*error += detail.empty() ? "." : ": " + detail;
	} else {
		*error = "The sendmail program " + fProgram + " was ended by signal "
			+ std::to_string(WTERMSIG(status)) + ".";
	}
	return B_ERROR;
}
