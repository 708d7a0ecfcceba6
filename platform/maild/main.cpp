// tessolt-maild: the mail daemon of Tessolt and its commands.
#include <ChildProcess.h>
#include <DeliveredMarks.h>
#include <DesktopNotice.h>
#include <DisplayText.h>
#include <KeyringStore.h>
#include <MailDaemon.h>
#include <MailSettings.h>
#include <Outbox.h>
#include <ServerBackoff.h>
#include <SettingsTool.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

void Usage(FILE* out)
{
	fprintf(out,
		"Usage: tessolt-maild COMMAND\n"
		"  run [--retry-failed]    deliver the outbox in the foreground until it is empty\n"
		"  start [--retry-failed]  the same in the background\n"
		"  list                    show the mail waiting in the outbox\n"
		"  retry                   try all waiting and failed mail again now\n"
		"  remove ID               take a mail that is not being sent out of the outbox\n"
		"  stop                    end the running daemon\n");
}

std::string Size(off_t bytes)
{
	// Below 10000 the exact count is shown; kilobytes are rounded to the nearest, so 12600 gives
	// "13 kB".
	char text[32];
	if (bytes < 10000)
		snprintf(text, sizeof(text), "%lld bytes", (long long)bytes);
	else if (bytes < 10000000)
		snprintf(text, sizeof(text), "%lld kB", (long long)(bytes + 500) / 1000);
	else
		snprintf(text, sizeof(text), "%.1f GB", bytes / 1e9);
	return text;
}

// Minutes are rounded up, so 61 seconds give "2 min" and a wait is not shown as shorter than it
// is. Hours, from 7200 seconds on, are rounded to the nearest: 9000 gives "3 h".
std::string Delay(time_t seconds)
{
	if (seconds < 60)
		return std::to_string(seconds) + " s";
	if (seconds < 7200)
		return std::to_string((seconds + 59) / 60) + " min";
	return std::to_string((seconds + 1800) / 3600) + " h";
}

// Reads the outbox, the settings and the server's state by itself, so it works with or without a
// running daemon, and it corrects times only in what it prints.
int List()
{
	Outbox outbox;
	std::vector<OutboxEntry> entries = outbox.Entries();
	std::vector<TemporaryFile::Leftover> leftovers = outbox.Leftovers();
	pid_t daemon = MailDaemonControl::RunningPid();
	std::string running = daemon > 0
		? "the mail daemon is running (process " + std::to_string(daemon) + ")"
		: "the mail daemon is not running";
	if (entries.empty()) {
		printf("The outbox %s is empty; %s.\n", outbox.Folder().c_str(), running.c_str());
	} else {
		printf("The outbox %s holds %zu mail%s; %s.\n", outbox.Folder().c_str(),
			entries.size(), entries.size() == 1 ? "" : "s", running.c_str());
	}
	struct stat st;
	struct statvfs room;
	// The stat comes first so that a folder that does not exist is not reported as one that cannot
	// be written; errno is then the one access set.
	if (stat(outbox.Folder().c_str(), &st) == 0 && access(outbox.Folder().c_str(), W_OK) != 0) {
		printf("The outbox cannot be written (%s): no mail in it can be sent until it can.\n",
			strerror(errno));
	} else if (!entries.empty() && statvfs(outbox.Folder().c_str(), &room) == 0
		&& room.f_bavail == 0) {
		printf("The file system of the outbox is full: no mail in it can be sent until there "
			"is room.\n");
	}
	time_t now = time(NULL);
	MailSettings settings;
	std::string settingsError;
	bool loaded = settings.Load(&settingsError) == B_OK;
	// As the daemon sees it: no try is further away than the longest wait, whatever the
	// clock did since it was set.
	time_t latest = now + OutboxEntry::LongestDelay(loaded ? settings.RetryDelay()
		: OutboxEntry::kFirstDelay);
	// The SMTP URL is the key of the stored state, so without settings there is nothing to look it
	// up by.
	if (loaded) {
		ServerBackoff server(outbox.Folder());
		server.Load(settings.SmtpUrl());
		time_t until;
		if (server.Down(now, &until)) {
			// The same limit that ServerBackoff::Clamp applies, but without saving it.
			until = std::min(until, latest);
			printf("Every mail waits for the mail server, next tried in %s: %s\n",
				Delay(until - now).c_str(), DisplayText::Printable(server.Error()).c_str());
		}
	}
	DeliveredMarks marks(outbox.Folder());
	for (const OutboxEntry& entry : entries) {
		std::string state = OutboxEntry::StateName(entry.fState);
		// The mark proves the delivery where the record still says otherwise. The text has to
		// begin with "delivered", as the test for "never sent again" below goes by that.
		if (entry.fState == OutboxEntry::kDelivering && marks.Has(entry.fId))
			state = "delivered, not recorded in the outbox yet";
		if (entry.fAttempts > 0) {
			state += ", " + std::to_string(entry.fAttempts)
				+ (entry.fAttempts == 1 ? " try" : " tries");
		}
		if (entry.fState == OutboxEntry::kWaiting) {
			state += entry.fNextAttempt > now
				? ", next try in " + Delay(std::min(entry.fNextAttempt, latest) - now)
				: ", next try now";
		} else if (entry.fState == OutboxEntry::kFailed || entry.fState == OutboxEntry::kHeld) {
			state += "; not tried again until \"tessolt-maild retry\"";
		} else if (entry.fState == OutboxEntry::kDelivered || state.rfind("delivered", 0) == 0) {
			state += "; never sent again";
		}
		printf("\n%s  %s\n", DisplayText::Printable(entry.fId).c_str(), state.c_str());
		// An unusable entry shows only the reason, not a recipient or subject.
		if (entry.fState != OutboxEntry::kUnusable) {
			std::string to;
			for (const std::string& recipient : entry.fRecipients)
				to += (to.empty() ? "" : ", ") + recipient;
			printf("    To: %s\n", DisplayText::Printable(to).c_str());
			printf("    Subject: %s\n", DisplayText::Printable(entry.fSubject).c_str());
		}
		if (!entry.fError.empty()) {
			printf("    %s: %s\n", entry.fState == OutboxEntry::kUnusable ? "Why" : "Last error",
				DisplayText::Printable(entry.fError).c_str());
		}
	}
	// Leftovers are not counted among the mails above, so they can show up under an outbox
	// reported as empty.
	for (const TemporaryFile::Leftover& leftover : leftovers) {
		printf("\n%s  %s, %s\n", DisplayText::Printable(leftover.name).c_str(),
			Size(leftover.size).c_str(), leftover.held ? "a mail being written now"
			: "left over by a program that was cut off; removed at the next start of the "
			"mail daemon");
	}
	return 0;
}

// The daemon's notice (not for the user to type): shows it, then waits for its actions.
int Notice(const std::string& subject, const std::string& title, const std::string& body,
	const std::string& actions)
{
	// A day: longer than a notification stays on any desktop.
	const int kActionWait = 24 * 3600;
	// The actions arrive as a decimal number in text; text that is no number gives 0, which is no
	// action.
	DesktopNotice notice(subject, title, body, strtoul(actions.c_str(), NULL, 10));
	std::string error;
	if (notice.Show(&error) != B_OK)
		return 1;
	uint32 chosen = notice.WaitForAction(kActionWait);
	// Does the same as the "retry" command.
	if (chosen == DesktopNotice::kRetry)
		return MailDaemonControl::Start(true) == B_OK ? 0 : 1;
	if (chosen == DesktopNotice::kSettings) {
		// The settings window opens by itself, on the desktop of the session.
		std::string program = SettingsTool::Path();
		pid_t child = -1;
		return ChildProcess::Spawn(program, {program}, -1, -1, -1, true, &child) == 0 ? 0 : 1;
	}
	return 0;
}

int Remove(const std::string& id)
{
	Outbox outbox;
	std::string error;
	if (outbox.Remove(id, &error) != B_OK) {
		fprintf(stderr, "tessolt-maild: %s\n", DisplayText::Printable(error).c_str());
		return 1;
	}
	printf("The mail %s has been taken out of the outbox.\n",
		DisplayText::Printable(id).c_str());
	return 0;
}

} // namespace

// Exits with 2 for wrong usage and 1 when a command fails; "run" passes on the status of
// MailDaemon::Run, such as kOutboxUnusable.
int main(int argc, char** argv)
{
	if (argc < 2) {
		Usage(stderr);
		return 2;
	}
	std::string command = argv[1];
	// Has to come before the count of arguments below, which would refuse the four texts. With
	// another number of them it ends in the usage message like an unknown command.
	if (command == "notice" && argc == 6)
		return Notice(argv[2], argv[3], argv[4], argv[5]);
	if (command == "remove") {
		if (argc != 3) {
			Usage(stderr);
			return 2;
		}
		return Remove(argv[2]);
	}
	bool retryFailed = argc > 2 && strcmp(argv[2], "--retry-failed") == 0;
	// What is left after the command and the option: "run --retry-failed" has an argc of 3, so 3 -
	// 2 - 1 = 0, while "list x" leaves 1 and is refused.
	int extra = argc - 2 - (retryFailed ? 1 : 0);
	if (extra != 0 || (retryFailed && command != "run" && command != "start")) {
		Usage(stderr);
		return 2;
	}

	// The password may be in the desktop keyring.
	KeyringStore keyring;
	// The store lives in main's frame and is set before a daemon is made or forked, so it is there
	// for as long as the daemon runs.
	SecretStore::SetDefault(&keyring);

	if (command == "run") {
		MailDaemon daemon;
		return daemon.Run(retryFailed);
	}
	if (command == "start") {
		// Returns once the daemon holds its lock, so that it can be seen and signalled.
		int ready[2];
		// The pipe carries no data: its closing is the message. O_CLOEXEC keeps a program the
		// daemon executes from holding the write end open and the caller waiting.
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
			// The parent's own copy must go first, or the read below would never see the end of
			// the pipe.
			close(ready[1]);
			char byte;
			// Ends when the child closes its write end or dies, so the 0 returned here does not
			// tell how the daemon fared. A signal only restarts the wait.
			while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
			}
			return 0;
		}
		close(ready[0]);
		// Works because a freshly forked child leads no process group. The daemon leaves the
		// terminal's session, so closing the terminal does not hang it up; the change to "/" keeps
		// it from holding the caller's directory in use.
		setsid();
		if (chdir("/") != 0)
			_exit(1);
		MailDaemon daemon;
		// With _exit, output buffers and exit handlers copied from the parent are not run a second
		// time. The daemon's destructor does not run either, so Run has to finish its work before
		// it returns.
		_exit(daemon.Run(retryFailed, ready[1]));
	}
	if (command == "list")
		return List();
	if (command == "retry") {
		if (MailDaemonControl::Start(true) != B_OK) {
			fprintf(stderr, "tessolt-maild: the mail daemon cannot be started.\n");
			return 1;
		}
		printf("The mail in the outbox is tried again now; see \"tessolt-maild list\".\n");
		return 0;
	}
	if (command == "stop") {
		// A mail the server has whole is waited for up to the stall limit.
		if (MailDaemonControl::Stop(150) != B_OK) {
			fprintf(stderr, "tessolt-maild: the mail daemon did not end.\n");
			return 1;
		}
		return 0;
	}
	// Help that was asked for goes to standard output with status 0, unlike the usage message
	// after a mistake.
	if (command == "help" || command == "--help") {
		Usage(stdout);
		return 0;
	}
	Usage(stderr);
	return 2;
}
