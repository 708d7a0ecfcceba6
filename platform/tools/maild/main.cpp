// tessolt-maild: the mail daemon of Tessolt and its commands.
#include <KeyringStore.h>
#include <MailDaemon.h>
#include <Outbox.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Printed to stdout with exit status 0 when asked for, and to stderr with status 2 when the
// command line is wrong.
void Usage(FILE* out)
{
	fprintf(out,
		"Usage: tessolt-maild COMMAND\n"
		"  run [--retry-failed]    deliver the outbox in the foreground until it is empty\n"
		"  start [--retry-failed]  the same in the background\n"
		"  list                    show the mail waiting in the outbox\n"
		"  retry                   try all waiting and failed mail again now\n"
		"  stop                    end the running daemon\n");
}

// Minutes are rounded up and hours to the nearest: 61 gives "2 min", 7199 gives "120 min", 7200
// gives "2 h" and 9000 gives "3 h".
std::string Delay(time_t seconds)
{
	if (seconds < 60)
		return std::to_string(seconds) + " s";
	if (seconds < 7200)
		return std::to_string((seconds + 59) / 60) + " min";
	return std::to_string((seconds + 1800) / 3600) + " h";
}

int List()
{
	Outbox outbox;
	std::vector<OutboxEntry> entries = outbox.Entries();
	pid_t daemon = MailDaemon::RunningPid();
	std::string running = daemon > 0
		? "the mail daemon is running (process " + std::to_string(daemon) + ")"
		: "the mail daemon is not running";
	if (entries.empty()) {
		printf("The outbox %s is empty; %s.\n", outbox.Folder().c_str(), running.c_str());
		return 0;
	}
	printf("The outbox %s holds %zu mail%s; %s.\n", outbox.Folder().c_str(), entries.size(),
		entries.size() == 1 ? "" : "s", running.c_str());
	// One reading of the clock serves the whole list, so that the delays shown agree with each
	// other.
	time_t now = time(NULL);
	for (const OutboxEntry& entry : entries) {
		std::string state = OutboxEntry::StateName(entry.fState);
		if (entry.fAttempts > 0) {
			state += ", " + std::to_string(entry.fAttempts)
				+ (entry.fAttempts == 1 ? " try" : " tries");
		}
		// A time already reached shows as "next try now", so Delay is only given one second or
		// more.
		if (entry.fState == OutboxEntry::kWaiting) {
			state += entry.fNextAttempt > now
				? ", next try in " + Delay(entry.fNextAttempt - now) : ", next try now";
		} else if (entry.fState == OutboxEntry::kFailed) {
			state += "; not tried again until \"tessolt-maild retry\"";
		}
		printf("\n%s  %s\n", entry.fId.c_str(), state.c_str());
		std::string to;
		for (const std::string& recipient : entry.fRecipients)
			to += (to.empty() ? "" : ", ") + recipient;
		printf("    To: %s\n", to.c_str());
		printf("    Subject: %s\n", entry.fSubject.c_str());
		if (!entry.fError.empty())
			printf("    Last error: %s\n", entry.fError.c_str());
	}
	return 0;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc < 2) {
		Usage(stderr);
		return 2;
	}
	std::string command = argv[1];
	bool retryFailed = argc > 2 && strcmp(argv[2], "--retry-failed") == 0;
	// Words left over after the command and its option: "list x" leaves 1 and is refused, "run
	// --retry-failed" leaves 0. "list --retry-failed" leaves 0 too, hence the second test below.
	int extra = argc - 2 - (retryFailed ? 1 : 0);
	if (extra != 0 || (retryFailed && command != "run" && command != "start")) {
		Usage(stderr);
		return 2;
	}

	// The password may be in the desktop keyring.
	KeyringStore keyring;
	// The address of a local is handed over, so the keyring has to live as long as any daemon made
	// below; main's own scope sees to that.
	SecretStore::SetDefault(&keyring);

	if (command == "run") {
		MailDaemon daemon;
		return daemon.Run(retryFailed);
	}
	if (command == "start") {
		// Returns once the daemon holds its lock, so that it can be seen and signalled.
		int ready[2];
		// Close-on-exec keeps the pipe out of programs the daemon runs, which could otherwise hold
		// the write end open.
		if (pipe2(ready, O_CLOEXEC) != 0) {
			perror("tessolt-maild: pipe");
			return 1;
		}
		pid_t child = fork();
		if (child < 0) {
			perror("tessolt-maild: fork");
			return 1;
		}
		if (child > 0) {
			// With this copy still open, the read below would never see the end of the pipe if the
			// child died before reporting.
			close(ready[1]);
			char byte;
			// A byte or the end of the pipe ends the wait; only a read interrupted by a signal is
			// repeated.
			while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
			}
			return 0;
		}
		close(ready[0]);
		// A session of its own detaches the daemon from the terminal, and the root folder as
		// working folder keeps no mounted volume busy.
		setsid();
		if (chdir("/") != 0)
			_exit(1);
		MailDaemon daemon;
		// _exit leaves out the destructors and the stdio flush of the state copied from the parent
		// by fork.
		_exit(daemon.Run(retryFailed, ready[1]));
	}
	if (command == "list")
		return List();
	if (command == "retry") {
		if (MailDaemon::Start(true) != B_OK) {
			fprintf(stderr, "tessolt-maild: the mail daemon cannot be started.\n");
			return 1;
		}
		printf("The mail in the outbox is tried again now; see \"tessolt-maild list\".\n");
		return 0;
	}
	if (command == "stop") {
		if (MailDaemon::Stop(30) != B_OK) {
			fprintf(stderr, "tessolt-maild: the mail daemon did not end.\n");
			return 1;
		}
		return 0;
	}
	if (command == "help" || command == "--help") {
		Usage(stdout);
		return 0;
	}
	Usage(stderr);
	return 2;
}
