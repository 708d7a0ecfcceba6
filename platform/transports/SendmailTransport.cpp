/*
 * Delivers a mail by running a local program with the mail file as its input and a pipe for its
 * messages. Deliver starts the program, reads the messages until they end, waits for the exit, and
 * then turns exit status and messages into an error text and the choice between giving up and
 * trying again. One deadline covers both the reading and the waiting, so a program that hangs in
 * either is killed.
 */
#include <SendmailTransport.h>

#include <ChildProcess.h>
#include <OutboxEntry.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <sysexits.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const int kTimeoutSeconds = 600;

// What the program said, as one line of limited length.
std::string OneLine(const std::string& text)
{
	// Line ends become single blanks and empty lines vanish: "a\r\n\r\nb\n" gives "a b".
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

// Only these statuses mean that trying again is of no use; any other, such as EX_TEMPFAIL, leaves
// the mail to be tried again.
bool IsLasting(int status)
{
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

// What sendmail programs print when the mail is over their size limit.
bool IsSizeRefusal(const std::string& messages)
{
	for (const char* text : {"message file too big", "Message size exceeds",
			"message too big", "message too large"}) {
		// Upper and lower case are not told apart, as the wording differs between programs.
		if (strcasestr(messages.c_str(), text) != NULL)
			return true;
	}
	return false;
}

} // namespace

SendmailTransport::SendmailTransport(const std::string& program)
	:
	fProgram(program),
	fTimeoutSeconds(kTimeoutSeconds)
{
}

void SendmailTransport::SetTimeout(int seconds)
{
	fTimeoutSeconds = seconds;
}

status_t SendmailTransport::Deliver(const OutboxEntry& entry, const std::string& path,
	std::string* error, bool* permanent)
{
	*permanent = false;
	// Checked before anything is opened; a mail without recipients cannot get them by waiting, so
	// the failure is permanent.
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

	// Without a sender of ours the local mail system gives the mail its own.
	std::vector<std::string> arguments = {fProgram, "-i"};
	if (!entry.fSender.empty()) {
		arguments.push_back("-f");
		arguments.push_back(entry.fSender);
	}
	// Ends the options, so that a recipient beginning with "-" is taken as an address. The "-i"
	// above keeps a line with a single dot from ending the mail early.
	arguments.push_back("--");
	arguments.insert(arguments.end(), entry.fRecipients.begin(), entry.fRecipients.end());
	pid_t child = -1;
	int spawned = ChildProcess::Spawn(fProgram, std::move(arguments), input, -1, pipeFDs[1], false,
		&child);
	close(input);
	// The program must hold the only write end, or the read loop would not see the end of its
	// messages.
	close(pipeFDs[1]);
	if (spawned != 0) {
		close(pipeFDs[0]);
		*error = "The sendmail program " + fProgram + " cannot be started: "
			+ strerror(spawned) + ".";
		// Spawn returns the error number itself, so errno is not consulted here.
		return b_from_errno(spawned);
	}

	// Its messages, up to a few kilobytes, until it closes them or runs out of time.
	std::string messages;
	time_t deadline = time(NULL) + fTimeoutSeconds;
	bool timedOut = false;
	for (;;) {
		// Worked out afresh on each turn, so that signals and small pieces of output do not extend
		// the deadline. A poll that runs out comes back here and finds nothing left.
		time_t left = deadline - time(NULL);
		if (left <= 0) {
			timedOut = true;
			break;
		}
		struct pollfd watch = {pipeFDs[0], POLLIN, 0};
		int ready = poll(&watch, 1, (int)left * 1000);
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready <= 0)
			continue;
		char buffer[1024];
		ssize_t got = read(pipeFDs[0], buffer, sizeof(buffer));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			break;
		// Beyond the limit the output is still read but dropped: a full pipe would block the
		// program. The text can pass 8192 by less than one buffer.
		if (messages.size() < 8192)
			messages.append(buffer, got);
	}
	close(pipeFDs[0]);
	// Out of time while it still held its messages open: it must not keep delivery waiting.
	if (timedOut)
		kill(child, SIGKILL);
	int status = 0;
	for (;;) {
		// A killed program is waited for without a limit. Otherwise it is asked about every 20 ms,
		// because a program can close its messages and go on running until the deadline.
		pid_t ended = waitpid(child, &status, timedOut ? 0 : WNOHANG);
		if (ended == child || (ended < 0 && errno != EINTR))
			break;
		if (ended == 0 && time(NULL) >= deadline) {
			timedOut = true;
			// With timedOut set, the next turn collects the killed child, so no zombie is left.
			kill(child, SIGKILL);
		} else if (ended == 0) {
			usleep(20000);
		}
	}

	if (!timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0)
		return B_OK;
	// For a timeout or a death by signal, permanent keeps the false it was given at the start, so
	// the mail can be tried again.
	std::string detail = OneLine(messages);
	if (timedOut) {
		*error = "The sendmail program " + fProgram + " did not finish within "
			+ (fTimeoutSeconds >= 120 ? std::to_string(fTimeoutSeconds / 60) + " minutes."
				: std::to_string(fTimeoutSeconds) + " seconds.");
	} else if (WIFEXITED(status) && IsSizeRefusal(messages)) {
		// Postfix's sendmail says so with the status of a passing fault (75), but the mail
		// will never be smaller.
		*permanent = true;
		*error = "The local mail system refused the mail as too large (" + fProgram
			+ " exit status " + std::to_string(WEXITSTATUS(status)) + ": " + detail + ").";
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
