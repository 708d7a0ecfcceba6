/*
 * Runs the user's password command and returns the first line it prints. The command text is split
 * into words, the program is looked up and started with one pipe for its output and one for its
 * messages, and both are read until they close, the time is up or the process is asked to end. The
 * child is then reaped, and its exit status and output decide the result. Messages from the
 * program may go into the error text, its output does not.
 */
#include <PasswordCommand.h>

#include <ChildProcess.h>
#include <image.h>
#include <ProgramPath.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int kTimeoutSeconds = 60;
const size_t kMostOutput = 64 << 10;

bool StopAsked()
{
	// Sees a signal only while it is blocked, so the caller must have blocked these three before
	// Run. Looking does not consume the signal: it stays pending for the caller.
	sigset_t pending;
	sigpending(&pending);
	return sigismember(&pending, SIGTERM) || sigismember(&pending, SIGINT)
		|| sigismember(&pending, SIGHUP);
}

// Its last message line, short, for the error text.
std::string LastLine(std::string text)
{
	// Trailing line breaks go first, or the last line would be empty: "warning\nno key\n" gives
	// "no key".
	while (!text.empty() && isspace((unsigned char)text.back()))
		text.pop_back();
	size_t start = text.rfind('\n');
	std::string line = start == std::string::npos ? text : text.substr(start + 1);
	for (char& c : line) {
		if ((unsigned char)c < ' ')
			c = ' ';
	}
	return line.size() > 300 ? line.substr(0, 300) + "..." : line;
}

double Now()
{
	// The monotonic clock, so that setting the system time does not move a deadline.
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return now.tv_sec + now.tv_nsec / 1e9;
}

} // namespace

PasswordCommand::PasswordCommand(const std::string& command)
	:
	fCommand(command),
	fTimeoutSeconds(kTimeoutSeconds)
{
}

void PasswordCommand::SetTimeout(int seconds)
{
	// With zero or less, Run still starts the command but times out at its first check.
	fTimeoutSeconds = seconds;
}

status_t PasswordCommand::Split(const std::string& command, std::vector<std::string>* words,
	std::string* error)
{
	words->clear();
	std::string word;
	// Tells an empty word from no word: '' sets it without adding a character, so an empty
	// argument is kept, while a run of blanks adds nothing.
	bool inWord = false;
	char quote = '\0';
	for (size_t i = 0; i < command.size(); i++) {
		char c = command[i];
		if (quote == '\'') {
			if (c == '\'')
				quote = '\0';
			else
				word += c;
		} else if (c == '\\' && (quote == '"' || quote == '\0')) {
			if (i + 1 == command.size()) {
				*error = "The password command ends in a backslash.";
				return B_BAD_VALUE;
			}
			word += command[++i];
			inWord = true;
		} else if (quote == '"') {
			if (c == '"')
				quote = '\0';
			else
				word += c;
		} else if (c == '\'' || c == '"') {
			quote = c;
			inWord = true;
		} else if (c == ' ' || c == '\t') {
			if (inWord)
				words->push_back(word);
			word.clear();
			inWord = false;
		} else {
			word += c;
			inWord = true;
		}
	}
	if (quote != '\0') {
		*error = std::string("The password command has a ") + (quote == '"' ? "double" : "single")
			+ " quote that is not closed.";
		return B_BAD_VALUE;
	}
	if (inWord)
		words->push_back(word);
	// A first word of '' is refused as well, since it names no program.
	if (words->empty() || (*words)[0].empty()) {
		*error = "The password command names no program.";
		return B_BAD_VALUE;
	}
	return B_OK;
}

status_t PasswordCommand::Run(std::string* secret, std::string* error, bool* lasting) const
{
	*lasting = true;
	// lasting begins as true, for a command that cannot be split, found or started; a failed pipe
	// and each result after a start set it to false.
	secret->clear();
	std::vector<std::string> words;
	status_t status = Split(fCommand, &words, error);
	if (status != B_OK)
		return status;
	std::string name = words[0];
	std::string program = find_program(name.c_str());
	if (program.empty()) {
		*error = "The password command cannot be run: there is no program " + name
			+ (name.find('/') == std::string::npos ? " on PATH." : ".");
		return B_ENTRY_NOT_FOUND;
	}

	int output[2];
	int messages[2];
	if (pipe2(output, O_CLOEXEC) != 0) {
		*lasting = false;
		*error = std::string("The password command cannot be run: ") + strerror(errno) + ".";
		return b_from_errno(errno);
	}
	if (pipe2(messages, O_CLOEXEC) != 0) {
		// Kept at once, because the close calls may change errno.
		int fault = errno;
		close(output[0]);
		close(output[1]);
		*lasting = false;
		*error = std::string("The password command cannot be run: ") + strerror(fault) + ".";
		return b_from_errno(fault);
	}
	pid_t child = -1;
	// A session of its own, so that a time-out ends what it started too.
	int spawned = ChildProcess::Spawn(program, words, -1, output[1], messages[1], true, &child);
	// The parent's copies of the write ends must go, or the pipes would never report their end.
	close(output[1]);
	close(messages[1]);
	if (spawned != 0) {
		close(output[0]);
		close(messages[0]);
		*error = "The password command " + name + " cannot be run: " + strerror(spawned) + ".";
		return b_from_errno(spawned);
	}

	std::string printed;
	std::string said;
	double deadline = Now() + fTimeoutSeconds;
	bool timedOut = false;
	bool stopped = false;
	bool ended = false;
	int wait = 0;
	// poll passes over negative descriptors, so one pipe can be finished while the other is still
	// read.
	struct pollfd watch[2] = {{output[0], POLLIN, 0}, {messages[0], POLLIN, 0}};
	while (watch[0].fd >= 0 || watch[1].fd >= 0) {
		double left = deadline - Now();
		if (left <= 0) {
			timedOut = true;
			break;
		}
		if (StopAsked()) {
			stopped = true;
			break;
		}
		// Short waits, to notice a request to end and the end of the command.
		int ready = poll(watch, 2, (int)std::min(left * 1000 + 1, 100.0));
		if (ready < 0 && errno != EINTR)
			break;
		for (int i = 0; i < 2 && ready > 0; i++)
			ChildProcess::ReadSome(&watch[i], i == 0 ? &printed : &said, kMostOutput);
		// Something it left running may hold its output open: once it has ended and all it
		// wrote is read, that is all.
		if (!ended)
			ended = waitpid(child, &wait, WNOHANG) == child;
		if (ended && ready == 0)
			break;
	}
	for (const struct pollfd& item : watch) {
		if (item.fd >= 0)
			close(item.fd);
	}
	if (timedOut || stopped)
		kill(-child, SIGKILL);
	// It closed its output: it ends now, or is made to when it takes longer than allowed.
	while (!ended) {
		// After a kill it waits until the child is gone. Before one it only looks, every 10 ms, so
		// that the deadline and a stop request still count.
		pid_t done = waitpid(child, &wait, timedOut || stopped ? 0 : WNOHANG);
		if (done == child || (done < 0 && errno != EINTR))
			break;
		// A stop request wins over a deadline passed at the same time. After this kill the next
		// waitpid blocks.
		if (done == 0 && (Now() >= deadline || StopAsked())) {
			stopped = StopAsked();
			timedOut = !stopped;
			kill(-child, SIGKILL);
		} else if (done == 0) {
			usleep(10000);
		}
	}

	size_t end = printed.find('\n');
	std::string line = printed.substr(0, end);
	// A carriage return is dropped only as part of a line break; without a newline it counts as
	// part of the password.
	if (end != std::string::npos && !line.empty() && line.back() == '\r')
		line.pop_back();
	memset(printed.data(), 0, printed.size());

	*lasting = false;
	// Asked before the exit status, because a command killed here would otherwise be reported as
	// ended by a signal.
	if (stopped) {
		*error = "The delivery was stopped before it ended.";
		return B_INTERRUPTED;
	}
	if (timedOut) {
		*error = "The password command " + name + " did not finish within "
			+ std::to_string(fTimeoutSeconds) + " seconds.";
		return B_TIMED_OUT;
	}
	std::string detail = LastLine(said);
	// The exit status comes before the output: a line printed by a command that failed is not
	// used.
	if (!WIFEXITED(wait) || WEXITSTATUS(wait) != 0) {
		*error = "The password command " + name + (WIFEXITED(wait)
			? " failed (exit status " + std::to_string(WEXITSTATUS(wait)) + ")"
			: " was ended by signal " + std::to_string(WTERMSIG(wait)))
			+ (detail.empty() ? "." : ": " + detail);
		return B_ERROR;
	}
	if (line.empty()) {
		*error = "The password command " + name + " printed no password"
			+ (detail.empty() ? "." : ": " + detail);
		return B_ERROR;
	}
	*secret = line;
	memset(line.data(), 0, line.size());
	return B_OK;
}
