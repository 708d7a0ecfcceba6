/*
 * Runs the delivery loop of one process per user, kept single by a file lock. After a start,
 * entries left in the middle of a try are put back in the queue; then due mail is delivered one at
 * a time, and the process sleeps until the next due time or a signal. Signals are blocked and
 * taken with sigtimedwait() at fixed points, so their handling is ordinary code and not an
 * asynchronous handler. The state of each try is saved in the outbox before and after it, so a
 * later start can go on from there.
 */
#include <MailDaemon.h>

#include <image.h>
#include <ChildProcess.h>
#include <FindDirectory.h>
#include <MailSettings.h>
#include <MailTransport.h>
#include <Path.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

const time_t kFirstDelay = 60;
const time_t kLongestDelay = 3600;
const time_t kNotifierLifetime = 30;

// Doubles the wait with each try and caps it: 1 try gives 60 seconds, 2 give 120, 6 give 1920; 7
// would give 3840 and is cut to 3600. The loop stops once the cap is passed, so a high count
// cannot overflow.
time_t Backoff(int32 attempts)
{
	time_t delay = kFirstDelay;
	for (int32 i = 1; i < attempts && delay < kLongestDelay; i++)
		delay *= 2;
	return std::min(delay, kLongestDelay);
}

std::string Recipients(const OutboxEntry& entry)
{
	std::string text;
	for (const std::string& recipient : entry.fRecipients)
		text += (text.empty() ? "" : ", ") + recipient;
	return text;
}

// A length of zero at offset zero covers the file to its end, whatever its size.
struct flock WholeFile(short type)
{
	struct flock lock = {};
	lock.l_type = type;
	lock.l_whence = SEEK_SET;
	return lock;
}

// Spawns program with nothing open but /dev/null for its standard files; -1 on a fault.
pid_t Spawn(const std::string& program, std::vector<std::string> arguments, bool newSession)
{
	pid_t child = -1;
	if (ChildProcess::Spawn(program, std::move(arguments), -1, -1, -1, newSession, &child) != 0)
		return -1;
	return child;
}

} // namespace

MailDaemon::MailDaemon()
{
	sigemptyset(&fSignals);
	for (int signal : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
		sigaddset(&fSignals, signal);
}

MailDaemon::~MailDaemon()
{
	ReleaseLock();
}

// The lock belongs to the process, and closing any descriptor of this file in it drops the lock,
// so fLockFD stays open as long as the lock is needed.
bool MailDaemon::TakeLock(int wakeSignal)
{
	if (fLockFD >= 0)
		return true;
	int fd = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	if (fd < 0)
		return false;
	struct flock lock = WholeFile(F_WRLCK);
	if (fcntl(fd, F_SETLK, &lock) != 0) {
		// F_GETLK overwrites the structure with the holder's data, so it is filled anew. The type
		// comes back as F_UNLCK when the holder left in between; then there is nobody to signal.
		lock = WholeFile(F_WRLCK);
		if (fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK && lock.l_pid > 0)
			kill(lock.l_pid, wakeSignal);
		close(fd);
		return false;
	}
	fLockFD = fd;
	return true;
}

void MailDaemon::ReleaseLock()
{
	if (fLockFD >= 0) {
		close(fLockFD);
		fLockFD = -1;
	}
}

// Run calls this with the lock held, so an entry still marked as delivering belongs to a daemon
// that is gone. Waiting mail loses its delay and is due at once.
void MailDaemon::Recover(bool retryFailed)
{
	for (OutboxEntry& entry : fOutbox.Entries()) {
		bool changed = false;
		if (entry.fState == OutboxEntry::kDelivering) {
			entry.fState = OutboxEntry::kQueued;
			entry.fError = "The last try was cut off before it ended; the mail is sent again.";
			changed = true;
		} else if (entry.fState == OutboxEntry::kWaiting) {
			entry.fNextAttempt = 0;
			changed = true;
		} else if (entry.fState == OutboxEntry::kFailed && retryFailed) {
			entry.fState = OutboxEntry::kQueued;
			changed = true;
		}
		if (changed)
			fOutbox.Save(entry, false);
	}
}

// The count of tries is kept, so the delay does not start over: mail that failed 3 times and fails
// again for a while waits 480 seconds.
void MailDaemon::RetryFailed()
{
	for (OutboxEntry& entry : fOutbox.Entries()) {
		if (entry.fState == OutboxEntry::kFailed || entry.fState == OutboxEntry::kWaiting) {
			entry.fState = OutboxEntry::kQueued;
			entry.fNextAttempt = 0;
			fOutbox.Save(entry, false);
		}
	}
}

bool MailDaemon::HasPending(time_t* nextDue) const
{
	bool pending = false;
	*nextDue = 0;
	for (const OutboxEntry& entry : fOutbox.Entries()) {
		if (entry.fState != OutboxEntry::kQueued && entry.fState != OutboxEntry::kWaiting)
			continue;
		// Queued mail counts as due at time 0, which is earlier than any waiting entry's time.
		time_t due = entry.fState == OutboxEntry::kQueued ? 0 : entry.fNextAttempt;
		if (!pending || due < *nextDue)
			*nextDue = due;
		pending = true;
	}
	return pending;
}

void MailDaemon::DeliverDue()
{
	for (OutboxEntry& entry : fOutbox.Entries()) {
		siginfo_t info;
		struct timespec now = {0, 0};
		int signal;
		// A zero timeout takes the signals already pending without sleeping, so a request to stop
		// is honoured between two mails.
		while ((signal = sigtimedwait(&fSignals, &info, &now)) > 0)
			HandleSignal(signal);
		if (fStopping)
			return;
		bool due = entry.fState == OutboxEntry::kQueued
			|| (entry.fState == OutboxEntry::kWaiting && entry.fNextAttempt <= time(NULL));
		// Another pass may have changed it meanwhile: read the record again.
		if (due && entry.Load(fOutbox.StatePath(entry.fId))
			&& (entry.fState == OutboxEntry::kQueued || entry.fState == OutboxEntry::kWaiting))
			Deliver(entry);
	}
}

void MailDaemon::Deliver(OutboxEntry& entry)
{
	MailSettings settings;
	std::string error;
	// Holds until the transport says otherwise: settings that don't load or a missing transport
	// fail the mail for good, with no timed retry.
	bool permanent = true;
	status_t status = settings.Load(&error);
	std::unique_ptr<MailTransport> transport;
	if (status == B_OK) {
		transport.reset(MailTransport::Create(settings, &error));
		status = transport != NULL ? B_OK : B_MAIL_NO_DAEMON;
	}

	entry.fAttempts++;
	if (status == B_OK) {
		// Saved before the transport starts, so that a process killed during the try leaves a
		// state that Recover recognises.
		entry.fState = OutboxEntry::kDelivering;
		fOutbox.Save(entry, false);
		status = transport->Deliver(entry, fOutbox.MessagePath(entry.fId), &error, &permanent);
	}

	if (status == B_OK) {
		std::string moveError;
		if (fOutbox.MarkSent(entry, &moveError) != B_OK) {
			// Delivered: it must not go out again, so it is held with the reason.
			entry.fState = OutboxEntry::kFailed;
			entry.fError = "It was delivered, but " + moveError;
			fOutbox.Save(entry, true);
		} else if (entry.fAttempts > 1) {
			Notify("Mail sent", "The mail to " + Recipients(entry) + " has been sent.");
		}
		return;
	}

	if (status == B_INTERRUPTED) {
		// An interrupted try is not counted, so it does not lengthen the later delays.
		entry.fAttempts--;
		entry.fState = OutboxEntry::kQueued;
		fOutbox.Save(entry, true);
		return;
	}
	entry.fError = error;
	entry.fState = permanent ? OutboxEntry::kFailed : OutboxEntry::kWaiting;
	entry.fNextAttempt = permanent ? 0 : time(NULL) + Backoff(entry.fAttempts);
	fOutbox.Save(entry, true);
	if (permanent) {
		Notify("Mail not sent", "The mail to " + Recipients(entry) + " could not be sent: "
			+ error + " It stays in the outbox; run \"tessolt-maild retry\" to try again.");
	} else if (entry.fAttempts == 1) {
		Notify("Mail not sent yet", "The mail to " + Recipients(entry) + " could not be sent: "
			+ error + " It will be tried again.");
	}
}

void MailDaemon::HandleSignal(int signal)
{
	switch (signal) {
		case SIGTERM:
		case SIGINT:
		case SIGHUP:
			fStopping = true;
			break;
		case SIGUSR2:
			RetryFailed();
			break;
		case SIGCHLD:
			ReapNotifiers();
			break;
		// SIGUSR1 needs no action: its arrival ends the sleep in Run, and the loop then looks at
		// the outbox again.
		default:
			break;
	}
}

void MailDaemon::Notify(const std::string& title, const std::string& body)
{
	// Only where a desktop session can show it.
	const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
	BPath runtime;
	bool hasBus = (bus != NULL && bus[0] != '\0')
		|| (find_directory(B_USER_RUNTIME_DIRECTORY, &runtime) == B_OK
			&& access((std::string(runtime.Path()) + "/bus").c_str(), F_OK) == 0);
	std::string program = find_program("notify-send");
	if (!hasBus || program.empty())
		return;
	pid_t child = Spawn(program, {"notify-send", "--app-name=Tessolt", "--icon=mail-send",
		title, body}, false);
	if (child > 0)
		fNotifiers.push_back({child, time(NULL)});
}

void MailDaemon::ReapNotifiers()
{
	time_t now = time(NULL);
	for (auto it = fNotifiers.begin(); it != fNotifiers.end();) {
		int status;
		// Waits for each known process by its id, so other children's exit statuses are left
		// alone. The whole list is checked because several SIGCHLD can merge into one.
		if (waitpid(it->first, &status, WNOHANG) == it->first) {
			it = fNotifiers.erase(it);
			continue;
		}
		// A killed notifier stays in the list until a later pass collects it.
		if (now - it->second > kNotifierLifetime)
			kill(it->first, SIGKILL);
		++it;
	}
}

int MailDaemon::Run(bool retryFailed, int readyFD)
{
	// Must come before the lock is taken: from then on another process may send SIGUSR1 or
	// SIGUSR2, whose default action would end this one.
	sigprocmask(SIG_BLOCK, &fSignals, NULL);
	signal(SIGPIPE, SIG_IGN);
	bool locked = TakeLock(retryFailed ? SIGUSR2 : SIGUSR1);
	if (readyFD >= 0)
		close(readyFD);
	if (!locked)
		return 0;
	std::string error;
	if (fOutbox.Prepare(&error) != B_OK)
		return 1;
	fOutbox.Tidy();
	Recover(retryFailed);

	while (!fStopping) {
		DeliverDue();
		ReapNotifiers();
		if (fStopping)
			break;
		time_t nextDue;
		if (!HasPending(&nextDue)) {
			// Mail queued while the lock is let go is seen here, or by the daemon that its
			// sender starts, which then gets the lock.
			ReleaseLock();
			// When another daemon took the lock in between, TakeLock wakes it and this one ends.
			if (HasPending(&nextDue) && TakeLock(SIGUSR1))
				continue;
			break;
		}
		// An overdue time gives 0 and the loop goes round at once; otherwise the sleep lasts an
		// hour at most, or 30 seconds while notifiers are still listed.
		time_t wait = std::min(std::max<time_t>(nextDue - time(NULL), 0), kLongestDelay);
		if (!fNotifiers.empty())
			wait = std::min(wait, kNotifierLifetime);
		if (wait == 0)
			continue;
		struct timespec timeout = {wait, 0};
		siginfo_t info;
		int signal = sigtimedwait(&fSignals, &info, &timeout);
		if (signal > 0)
			HandleSignal(signal);
	}
	ReleaseLock();
	return 0;
}
