#include <MailDaemon.h>

#include <image.h>
#include <ChildProcess.h>
#include <FindDirectory.h>
#include <MailSettings.h>
#include <MailTransport.h>
#include <DesktopNotice.h>
#include <DisplayText.h>
#include <Path.h>
#include <SessionBus.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

const time_t kLongestWait = 3600;
const time_t kNotifierLifetime = 30;
const time_t kBusyDelay = 5;
const time_t kComposingLook = 1;
// What a mail's record says was told of it when the server's notice stands for it.
const char* kServerNotice = "server";

std::string Recipients(const OutboxEntry& entry)
{
	std::string text;
	for (const std::string& recipient : entry.fRecipients)
		text += (text.empty() ? "" : ", ") + recipient;
	return text;
}

// A server's text as the end of a sentence.
std::string Sentence(const std::string& text)
{
	return !text.empty() && text.back() != '.' ? text + "." : text;
}

// When a mail's turn comes: the order in which the mails due are taken.
time_t Turn(const OutboxEntry& entry)
{
	return entry.fState == OutboxEntry::kWaiting ? entry.fNextAttempt : entry.fCreated;
}

std::string Mails(size_t count)
{
	return count == 1 ? "1 mail is" : std::to_string(count) + " mails are";
}

std::string LowerFirst(std::string text)
{
	if (text.compare(0, 4, "The ") == 0)
		text[0] = 't';
	return text;
}

std::string HeldReason(int32 cutOffs)
{
	return "Its last " + std::to_string(cutOffs) + " tries were cut off before the server said "
		"whether it had taken the mail, so it may have arrived already; it is held until it is "
		"retried.";
}

bool IsDue(const OutboxEntry& entry, time_t now)
{
	return entry.fState == OutboxEntry::kQueued
		|| (entry.fState == OutboxEntry::kWaiting && entry.fNextAttempt <= now);
}

std::string Days(time_t seconds)
{
	if (seconds % 86400 == 0)
		return std::to_string(seconds / 86400) + (seconds == 86400 ? " day" : " days");
	if (seconds >= 3600)
		return std::to_string((seconds + 1800) / 3600) + " hours";
	return std::to_string(seconds) + " seconds";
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
	:
	fMarks(fOutbox.Folder()),
	fServer(fOutbox.Folder()),
	fSync({fOutbox.SentFolder(), fOutbox.Folder()})
{
	sigemptyset(&fSignals);
	for (int signal : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
		sigaddset(&fSignals, signal);
}

MailDaemon::~MailDaemon()
{
	ReleaseLock();
}

status_t MailDaemon::TakeLock(int wakeSignal, int* fault)
{
	*fault = 0;
	if (fLockFD >= 0)
		return B_OK;
	// In the outbox itself, so that every daemon of this outbox finds it whatever its
	// environment; the folder is the user's alone.
	std::string path = MailDaemonControl::LockPath();
	int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
	if (fd < 0) {
		*fault = errno;
		return b_from_errno(*fault);
	}
	int locked = flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
	if (locked == EBADF) {
		// NFS makes flock() a record lock, which wants the file open for writing.
		close(fd);
		fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
		if (fd < 0) {
			*fault = errno;
			return b_from_errno(*fault);
		}
		locked = flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
	}
	// A holder that shows no process is taking the lock or going away (a child between
	// fork and exec keeps a killed daemon's lock for a moment): wait until it says which.
	for (int tries = 0;
		locked == EWOULDBLOCK && MailDaemonControl::LockHolder(fd) == 0 && tries < 300; tries++) {
		usleep(10000);
		locked = flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
	}
	struct stat st;
	if (locked == 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()))
		locked = EPERM;
	if (locked == EWOULDBLOCK) {
		pid_t holder = MailDaemonControl::LockHolder(fd);
		if (holder > 0 && holder != getpid())
			kill(holder, wakeSignal);
		close(fd);
		return B_BUSY;
	}
	if (locked != 0) {
		close(fd);
		*fault = locked;
		return b_from_errno(locked);
	}
	struct flock shown = {};
	shown.l_type = F_RDLCK;
	shown.l_whence = SEEK_SET;
	fcntl(fd, F_SETLK, &shown);
	fLockFD = fd;
	return B_OK;
}

void MailDaemon::ReleaseLock()
{
	if (fLockFD >= 0) {
		close(fLockFD);
		fLockFD = -1;
	}
}

void MailDaemon::LoadSettings()
{
	fSettings = MailSettings();
	fSettingsError.clear();
	fSettingsStatus = fSettings.Load(&fSettingsError);
	std::string reason;
	bool smtp = fSettingsStatus == B_OK
		&& fSettings.ResolveTransport(&reason) == MailSettings::kSmtp;
	fServer.Load(smtp ? fSettings.SmtpUrl() : "");
}

bool MailDaemon::ServerDown() const
{
	return fServer.Down(time(NULL));
}

void MailDaemon::Recover(bool retryFailed)
{
	for (OutboxEntry& entry : fOutbox.Entries()) {
		if (entry.fState == OutboxEntry::kDelivering) {
			// Only this daemon delivers this outbox; a mail another process holds is left.
			int fd = -1;
			if (fOutbox.Hold(entry.fId, &fd) != B_OK)
				continue;
			std::string error;
			bool sending = entry.Load(fOutbox.StatePath(entry.fId))
				&& entry.fState == OutboxEntry::kDelivering;
			if (sending && fMarks.Has(entry.fId)) {
				// Taken by the server while its record could not be written.
				entry.fState = OutboxEntry::kDelivered;
				if (fOutbox.MarkSent(entry, &error) == B_OK) {
					fMarks.Remove(entry.fId);
				} else {
					entry.fError = "It was delivered, but " + error;
					Record(entry);
				}
			} else if (sending) {
				// A try like any other, cut off: its wait, and a hold should it go on.
				time_t now = time(NULL);
				entry.fCutOffs++;
				if (entry.fFailingSince == 0 || entry.fFailingSince > now)
					entry.fFailingSince = now;
				if (entry.fCutOffs >= OutboxEntry::kMostCutOffs) {
					entry.fState = OutboxEntry::kHeld;
					entry.fNextAttempt = 0;
					entry.fError = HeldReason(entry.fCutOffs);
					Tell(entry);
				} else {
					entry.fState = OutboxEntry::kWaiting;
					entry.fNextAttempt = now
						+ OutboxEntry::RetryDelay(entry.fAttempts, fSettings.RetryDelay());
					entry.fError = "The last try was cut off before the server said whether it "
						"had taken the mail; it is tried again later, with the same Message-ID.";
				}
				Record(entry);
			}
			close(fd);
		} else if (entry.fState == OutboxEntry::kDelivered) {
			std::string error;
			fOutbox.MarkSent(entry, &error);
		} else if (entry.fState == OutboxEntry::kComposing) {
			fOutbox.DropAbandoned(entry.fId);
		}
	}
	if (retryFailed)
		RetryFailed();
}

void MailDaemon::RetryFailed()
{
	for (auto& held : fUnrecorded)
		held.second.due = 0;
	fBusy.clear();
	fServer.RetryNow();
	for (OutboxEntry& entry : fOutbox.Entries()) {
		if (fUnrecorded.count(entry.fId) != 0)
			continue;
		if (entry.fState == OutboxEntry::kFailed || entry.fState == OutboxEntry::kWaiting
			|| entry.fState == OutboxEntry::kHeld) {
			entry.fState = OutboxEntry::kQueued;
			entry.fNextAttempt = 0;
			entry.fFailingSince = 0;
			entry.fCutOffs = 0;
			Record(entry);
		} else if (entry.fState == OutboxEntry::kDelivered) {
			// Delivered already: only its move is tried again, never the delivery.
			std::string error;
			if (fOutbox.MarkSent(entry, &error) != B_OK) {
				entry.fError = "It was delivered, but " + error;
				Record(entry);
			}
		}
	}
}

bool MailDaemon::HasPending(time_t* nextDue) const
{
	bool pending = false;
	bool early = false;
	time_t earlyDue = 0;
	*nextDue = 0;
	for (const auto& held : fUnrecorded) {
		if (!pending || held.second.due < *nextDue)
			*nextDue = held.second.due;
		pending = true;
	}
	for (const OutboxEntry& entry : fOutbox.Entries()) {
		bool composing = entry.fState == OutboxEntry::kComposing;
		if (fUnrecorded.count(entry.fId) != 0 || (entry.fState != OutboxEntry::kQueued
				&& entry.fState != OutboxEntry::kWaiting && !composing))
			continue;
		// A mail still being written is looked at again soon: its writer does not say when it
		// is whole, and a try made while it was written may have ended before that.
		time_t due = composing ? time(NULL) + kComposingLook
			: entry.fState == OutboxEntry::kQueued ? 0 : entry.fNextAttempt;
		auto busy = fBusy.find(entry.fId);
		if (busy != fBusy.end())
			due = std::max(due, busy->second);
		if (fEarlyTries.count(entry.fId) != 0 && (!early || due < earlyDue)) {
			earlyDue = due;
			early = true;
		}
		if (!pending || due < *nextDue)
			*nextDue = due;
		pending = true;
	}
	time_t serverDue;
	if (pending && fServer.Down(time(NULL), &serverDue))
		*nextDue = std::max(*nextDue, serverDue);
	// Its try is made: it need not wait for the server.
	if (early)
		*nextDue = std::min(*nextDue, earlyDue);
	return pending;
}

std::vector<OutboxEntry> MailDaemon::Due(std::vector<OutboxEntry> entries)
{
	time_t now = time(NULL);
	time_t longest = OutboxEntry::LongestDelay(fSettings.RetryDelay());
	fServer.Clamp(now, longest);
	std::vector<OutboxEntry> due;
	for (OutboxEntry& entry : entries) {
		if (fUnrecorded.count(entry.fId) != 0)
			continue;
		if (entry.fState == OutboxEntry::kWaiting && entry.fNextAttempt > now + longest) {
			// Set while the clock was ahead.
			int fd = -1;
			if (fOutbox.Hold(entry.fId, &fd) == B_OK) {
				if (entry.Load(fOutbox.StatePath(entry.fId))
					&& entry.fState == OutboxEntry::kWaiting
					&& entry.fNextAttempt > now + longest) {
					entry.fNextAttempt = now + longest;
					entry.fFailingSince = std::min(entry.fFailingSince, now);
					Record(entry);
				}
				close(fd);
			}
		}
		if (IsDue(entry, now))
			due.push_back(entry);
	}
	std::stable_sort(due.begin(), due.end(), [](const OutboxEntry& a, const OutboxEntry& b) {
		return Turn(a) < Turn(b);
	});
	return due;
}

void MailDaemon::DeliverDue()
{
	RecordAgain(false);
	LoadSettings();
	fSentAfterOutage = 0;
	fKeyringRefused = false;
	auto stopAsked = [this]() {
		siginfo_t info;
		struct timespec now = {0, 0};
		int signal;
		while ((signal = sigtimedwait(&fSignals, &info, &now)) > 0)
			HandleSignal(signal);
		return fStopping;
	};
	std::vector<OutboxEntry> entries = fOutbox.Entries();
	for (OutboxEntry& entry : entries) {
		if (stopAsked())
			return;
		if (entry.fState == OutboxEntry::kUnusable) {
			if (std::find(fReported.begin(), fReported.end(), entry.fId) == fReported.end()) {
				fprintf(stderr, "tessolt-maild: %s\n",
					DisplayText::Printable(entry.fError).c_str());
				fReported.push_back(entry.fId);
			}
		} else if (entry.fState == OutboxEntry::kComposing) {
			if (fStreamed.count(entry.fId) == 0 && fUnrecorded.empty() && !ServerDown())
				Stream(entry);
			// Its writer may have gone without a word.
			fOutbox.DropAbandoned(entry.fId);
		}
	}
	for (const OutboxEntry& entry : Due(std::move(entries))) {
		if (stopAsked())
			break;
		// A try already made while the mail was written is recorded whatever the server's state.
		if (ServerDown() && fEarlyTries.count(entry.fId) == 0)
			continue;
		auto busy = fBusy.find(entry.fId);
		if (busy != fBusy.end() && busy->second > time(NULL))
			continue;
		Deliver(entry);
	}
	// QUIT, which takes a few seconds at most and holds no record.
	fSync.Wait();
	fTransport.reset();
	if (fSentAfterOutage > 0) {
		Notify("server", "Mail sent", fSentAfterOutage == 1
			? "The mail that waited for the mail server has been sent."
			: std::to_string(fSentAfterOutage) + " mails that waited for the mail server have "
				"been sent.");
	}
}

void MailDaemon::Deliver(const OutboxEntry& listed)
{
	int mailFD = -1;
	status_t held = fOutbox.Hold(listed.fId, &mailFD);
	if (held == B_BUSY)
		fBusy[listed.fId] = time(NULL) + kBusyDelay;
	if (held != B_OK)
		return;
	fBusy.erase(listed.fId);
	// Under the hold, as the record is now: another pass or "remove" may have changed it.
	OutboxEntry entry;
	if (!entry.Load(fOutbox.StatePath(listed.fId)) || entry.fId != listed.fId
		|| !IsDue(entry, time(NULL))) {
		close(mailFD);
		return;
	}

	auto early = fEarlyTries.find(entry.fId);
	if (early != fEarlyTries.end()) {
		EarlyTry made = early->second;
		fEarlyTries.erase(early);
		entry.fAttempts++;
		if (made.serverFault) {
			entry.fCutOffs = 0;
			Failed(entry, made.error, made.permanent, true);
		} else {
			Finish(entry, made.status, made.error, made.permanent, false, false);
		}
		close(mailFD);
		return;
	}

	std::string error = fSettingsError;
	status_t status = fSettingsStatus;
	if (status == B_OK && fTransport == NULL && !WaitForKeyring(entry)) {
		close(mailFD);
		return;
	}
	if (status == B_OK && fTransport == NULL) {
		fTransport.reset(MailTransport::Create(fSettings, &error));
		status = fTransport != NULL ? B_OK : B_MAIL_NO_DAEMON;
		if (fTransport != NULL)
			fTransport->SetBeforeEnd([this] { fSync.Wait(); });
	}
	if (status != B_OK) {
		entry.fAttempts++;
		Failed(entry, error, true);
		close(mailFD);
		return;
	}

	OutboxEntry before = entry;
	entry.fAttempts++;
	entry.fState = OutboxEntry::kDelivering;
	// Seen by any daemon after this one; a system crash that loses it loses no more than the
	// count of a cut-off try.
	status = fOutbox.Save(entry, false);
	if (status != B_OK) {
		// Not sent: without the record a cut-off try could not be told from one never made.
		Record(before, status);
		close(mailFD);
		return;
	}
	bool permanent = true;
	status = fTransport->Deliver(entry, fOutbox.MessagePath(entry.fId), &error, &permanent);
	Finish(entry, status, error, permanent, fTransport->CutOff(), fTransport->ServerFault());
	close(mailFD);
}

bool MailDaemon::WaitForKeyring(OutboxEntry& entry)
{
	if (fSettings.Get("login").empty() || (!fKeyringRefused && !fSettings.PasswordLocked()))
		return true;
	// While the keyring asks the user to unlock it, the mail says what it waits for.
	OutboxEntry waiting = entry;
	waiting.fState = OutboxEntry::kWaiting;
	waiting.fError = MailSettings::kKeyringLocked;
	waiting.fNextAttempt = time(NULL)
		+ OutboxEntry::RetryDelay(std::max<int32>(entry.fAttempts, 1), fSettings.RetryDelay());
	if (!fKeyringRefused) {
		Record(waiting);
		std::string secret, error;
		bool lasting = true;
		status_t unlocked = fSettings.Password(&secret, &error, &lasting);
		std::fill(secret.begin(), secret.end(), '\0');
		if (unlocked != B_NOT_ALLOWED)
			return true;
		// Not asked again in this pass: the next try asks.
		fKeyringRefused = true;
	}
	if (waiting.fNotified != "keyring") {
		waiting.fNotified = "keyring";
		Notify(entry.fId, "Mail not sent yet", "The mail to " + Recipients(entry)
			+ " is waiting for the keyring to be unlocked.",
			DesktopNotice::kRetry | DesktopNotice::kSettings);
	}
	Record(waiting);
	return false;
}

void MailDaemon::ServerFailed(const std::string& error)
{
	if (!fServer.Failed(error, time(NULL), fSettings.RetryDelay()))
		return;
	// One notice for the server, not one for each mail waiting for it.
	size_t waiting = 0;
	for (const OutboxEntry& entry : fOutbox.Entries()) {
		waiting += entry.fState == OutboxEntry::kQueued || entry.fState == OutboxEntry::kWaiting
			|| entry.fState == OutboxEntry::kComposing;
	}
	Notify("server", "Mail not sent yet", Mails(std::max<size_t>(waiting, 1)) + " waiting: "
		+ LowerFirst(Sentence(error)) + (waiting > 1 ? " They are" : " It is")
		+ " tried again later.", DesktopNotice::kRetry | DesktopNotice::kSettings);
	fServer.Told();
}

void MailDaemon::Finish(OutboxEntry& entry, status_t status, const std::string& error,
	bool permanent, bool cutOff, bool serverFault)
{
	if (status == B_MISMATCHED_VALUES)
		entry.fSize = 0;
	if (status == B_OK) {
		Delivered(entry);
		fServer.Up();
	} else if (status == B_INTERRUPTED) {
		entry.fAttempts--;
		entry.fState = OutboxEntry::kQueued;
		Record(entry);
	} else {
		entry.fCutOffs = cutOff ? entry.fCutOffs + 1 : 0;
		Failed(entry, error, permanent, serverFault);
		if (serverFault)
			ServerFailed(error);
	}
}

void MailDaemon::Stream(const OutboxEntry& listed)
{
	fStreamed.insert(listed.fId);
	OutboxEntry entry;
	if (!entry.Load(fOutbox.StatePath(listed.fId)) || entry.fId != listed.fId
		|| entry.fState != OutboxEntry::kComposing || entry.fSize <= 0)
		return;
	MailSettings settings;
	std::string error;
	// A keyring to unlock first: the mail goes once whole, saying what it waits for.
	if (settings.Load(&error) != B_OK
		|| (!settings.Get("login").empty() && settings.PasswordLocked()))
		return;
	std::unique_ptr<MailTransport> transport(MailTransport::Create(settings, &error));
	if (transport == NULL)
		return;
	transport->SetBeforeEnd([this] { fSync.Wait(); });
	std::string path = fOutbox.MessagePath(entry.fId);
	int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	struct stat st;
	if (fd < 0)
		return;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		close(fd);
		return;
	}

	// Once its writer lets it go, the mail is held here like any other being delivered, and
	// its record must say it is whole; "sending" is on the disk before its end goes out.
	bool holding = false;
	OutboxEntry sending;
	status_t unrecorded = B_OK;
	auto caughtUp = [&]() -> MailTransport::StreamState {
		if (holding)
			return MailTransport::kStreamWhole;
		if (flock(fd, LOCK_EX | LOCK_NB) != 0)
			return errno == EWOULDBLOCK ? MailTransport::kStreamMore : MailTransport::kStreamDrop;
		holding = true;
		struct stat mine, named;
		OutboxEntry now;
		if (!now.Load(fOutbox.StatePath(entry.fId)) || now.fId != entry.fId
			|| now.fState != OutboxEntry::kQueued || now.fSize != entry.fSize
			|| fstat(fd, &mine) != 0 || lstat(path.c_str(), &named) != 0
			|| mine.st_ino != named.st_ino || mine.st_dev != named.st_dev)
			return MailTransport::kStreamDrop;
		sending = now;
		sending.fAttempts++;
		sending.fState = OutboxEntry::kDelivering;
		unrecorded = fOutbox.Save(sending, false);
		if (unrecorded != B_OK) {
			sending = now;
			return MailTransport::kStreamDrop;
		}
		return MailTransport::kStreamWhole;
	};
	bool permanent = false;
	status_t status = transport->Stream(entry, fd, caughtUp, &error, &permanent);
	if (sending.fState != OutboxEntry::kDelivering || unrecorded != B_OK) {
		// Nothing of it was recorded: it is sent as any other once it is whole, unless the
		// server refused it already (a sender, a recipient), which is then its try.
		if (unrecorded != B_OK)
			Record(sending, unrecorded);
		else if (status != B_OK && status != B_CANCELED && status != B_INTERRUPTED
				&& !holding && !transport->CutOff()) {
			bool serverFault = transport->ServerFault();
			fEarlyTries[entry.fId] = {status, error, permanent, serverFault};
			// A server that refuses: every mail waits for it, this one not tried again now.
			if (serverFault)
				ServerFailed(error);
		}
		close(fd);
		return;
	}
	Finish(sending, status, error, permanent, transport->CutOff(), transport->ServerFault());
	close(fd);
}

void MailDaemon::Delivered(OutboxEntry& entry)
{
	// The mail out of the outbox on the disk is the record that it went: nothing sends it
	// again. Where it cannot be moved, its record says so instead.
	bool told = !entry.fNotified.empty() && entry.fNotified != kServerNotice;
	if (entry.fNotified == kServerNotice)
		fSentAfterOutage++;
	entry.fState = OutboxEntry::kDelivered;
	entry.fCutOffs = 0;
	entry.fError.clear();
	std::string moveError;
	if (fOutbox.MarkSent(entry, &moveError, false) == B_OK) {
		// On the disk while the next mail goes out, and before QUIT.
		fSync.Request();
		fUnrecorded.erase(entry.fId);
		fMarks.Remove(entry.fId);
		if (told)
			Notify(entry.fId, "Mail sent", "The mail to " + Recipients(entry) + " has been sent.");
		return;
	}
	entry.fError = "It was delivered, but " + moveError;
	status_t recorded = fOutbox.Save(entry);
	if (recorded != B_OK) {
		// Said once, by Record, with the reason.
		entry.fNotified = OutboxEntry::StateName(entry.fState);
		Record(entry, recorded);
		return;
	}
	Tell(entry);
	Record(entry);
}

void MailDaemon::Failed(OutboxEntry& entry, const std::string& error, bool permanent,
	bool serverFault)
{
	time_t now = time(NULL);
	time_t lifetime = fSettings.QueueLifetime();
	entry.fError = error;
	if (!permanent) {
		if (entry.fFailingSince == 0 || entry.fFailingSince > now)
			entry.fFailingSince = now;
		if (now - entry.fFailingSince >= lifetime) {
			permanent = true;
			entry.fError = "It could not be sent for " + Days(lifetime)
				+ ", so it is not tried again; the last error: " + error;
		}
	}
	entry.fState = permanent ? OutboxEntry::kFailed : OutboxEntry::kWaiting;
	entry.fNextAttempt = permanent ? 0
		: now + OutboxEntry::RetryDelay(entry.fAttempts, fSettings.RetryDelay());
	if (!permanent && entry.fCutOffs >= OutboxEntry::kMostCutOffs) {
		entry.fState = OutboxEntry::kHeld;
		entry.fNextAttempt = 0;
		entry.fError = HeldReason(entry.fCutOffs) + " The last error: " + error;
	}
	if (serverFault && entry.fState == OutboxEntry::kWaiting) {
		// The server's notice stands for it.
		entry.fNotified = kServerNotice;
	} else {
		Tell(entry);
	}
	Record(entry);
}

bool MailDaemon::Record(const OutboxEntry& entry, status_t fault)
{
	if (fault == B_OK)
		fault = fOutbox.Save(entry);
	if (fault == B_OK) {
		fUnrecorded.erase(entry.fId);
		if (entry.fState == OutboxEntry::kDelivered)
			fMarks.Remove(entry.fId);
		return true;
	}
	bool marked = entry.fState == OutboxEntry::kDelivered && fMarks.Add(entry.fId);
	Unrecorded& held = fUnrecorded[entry.fId];
	held.entry = entry;
	held.faults++;
	held.due = time(NULL) + OutboxEntry::RetryDelay(held.faults);
	if (!held.told) {
		held.told = true;
		std::string reason = "its record in the outbox " + fOutbox.Folder()
			+ " cannot be written (" + strerror_status(fault) + ").";
		fprintf(stderr, "tessolt-maild: mail %s: %s\n", entry.fId.c_str(), reason.c_str());
		if (entry.fState == OutboxEntry::kDelivered) {
			Notify(entry.fId, "Mail sent, outbox not writable", "The mail to " + Recipients(entry)
				+ " has been sent, but " + reason + (marked ? " It is not sent again."
				: " Nor can it be marked as sent elsewhere, so it may be sent again once the "
				"outbox can be written."));
		} else {
			Notify(entry.fId, "Mail not sent", "The mail to " + Recipients(entry) + " is not sent now: "
				+ reason + " It is sent once the outbox can be written again.");
		}
	}
	return false;
}

void MailDaemon::RecordAgain(bool all)
{
	time_t now = time(NULL);
	std::vector<OutboxEntry> due;
	for (const auto& held : fUnrecorded) {
		if (all || held.second.due <= now)
			due.push_back(held.second.entry);
	}
	for (OutboxEntry& entry : due) {
		std::string error;
		if (entry.fState == OutboxEntry::kDelivered && fOutbox.MarkSent(entry, &error) == B_OK) {
			fUnrecorded.erase(entry.fId);
			fMarks.Remove(entry.fId);
		} else
			Record(entry);
	}
}

void MailDaemon::Tell(OutboxEntry& entry)
{
	// Once for each state the mail comes to, not for each try.
	std::string state = OutboxEntry::StateName(entry.fState);
	if (entry.fNotified == state)
		return;
	entry.fNotified = state;
	std::string to = Recipients(entry);
	switch (entry.fState) {
		case OutboxEntry::kWaiting:
			Notify(entry.fId, "Mail not sent yet", "The mail to " + to + " could not be sent: "
				+ Sentence(entry.fError) + " It will be tried again.",
				DesktopNotice::kRetry | DesktopNotice::kSettings);
			break;
		case OutboxEntry::kFailed:
			Notify(entry.fId, "Mail not sent", "The mail to " + to + " could not be sent: "
				+ Sentence(entry.fError) + " It stays in the outbox.",
				DesktopNotice::kRetry | DesktopNotice::kSettings);
			break;
		case OutboxEntry::kHeld:
			Notify(entry.fId, "Mail held", "The mail to " + to + " is held: " + entry.fError,
				DesktopNotice::kRetry | DesktopNotice::kSettings);
			break;
		case OutboxEntry::kDelivered:
			Notify(entry.fId, "Mail sent, not moved", "The mail to " + to + " has been sent. "
				+ entry.fError + " It stays in the outbox and is not sent again.");
			break;
		default:
			break;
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
		default:
			break;
	}
}

void MailDaemon::Notify(const std::string& subject, const std::string& title,
	const std::string& body, uint32 actions)
{
	// Only where a desktop session can show it; "tessolt-maild notice" shows it, and waits
	// for its actions.
	std::string program = MailDaemonControl::Program();
	if (!session_bus_present() || program.empty())
		return;
	pid_t child = Spawn(program, {"tessolt-maild", "notice", subject, title, body,
		std::to_string(actions)}, true);
	if (child > 0)
		fNotifiers.push_back({child, actions != 0 ? 0 : time(NULL)});
}

void MailDaemon::ReapNotifiers()
{
	time_t now = time(NULL);
	for (auto it = fNotifiers.begin(); it != fNotifiers.end();) {
		int status;
		if (waitpid(it->first, &status, WNOHANG) == it->first) {
			it = fNotifiers.erase(it);
			continue;
		}
		// One that waits for its actions ends by itself.
		if (it->second != 0 && now - it->second > kNotifierLifetime)
			kill(it->first, SIGKILL);
		++it;
	}
}

int MailDaemon::Run(bool retryFailed, int readyFD)
{
	sigprocmask(SIG_BLOCK, &fSignals, NULL);
	signal(SIGPIPE, SIG_IGN);
	// Ready by the first mail; its signals blocked as this thread's are.
	std::jthread preparing(MailTransport::Prepare);
	std::string error;
	status_t prepared = fOutbox.Prepare(&error);
	int fault = 0;
	status_t locked = prepared == B_OK ? TakeLock(retryFailed ? SIGUSR2 : SIGUSR1, &fault)
		: prepared;
	if (readyFD >= 0)
		close(readyFD);
	if (locked == B_BUSY)
		return 0;
	if (locked != B_OK) {
		// Nothing can be recorded, so nothing is sent; the mail waits for a later start.
		if (error.empty()) {
			error = "The outbox " + fOutbox.Folder() + " cannot be used ("
				+ strerror(fault) + "), so no mail is sent until it can.";
		}
		fprintf(stderr, "tessolt-maild: %s\n", error.c_str());
		Notify("outbox", "Mail not sent", error);
		ReapNotifiers();
		return kOutboxUnusable;
	}
	fOutbox.Tidy();
	LoadSettings();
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
			if (HasPending(&nextDue) && TakeLock(SIGUSR1, &fault) == B_OK)
				continue;
			break;
		}
		time_t wait = std::min(std::max<time_t>(nextDue - time(NULL), 0), kLongestWait);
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
	fSync.Wait();
	fTransport.reset();
	if (!fUnrecorded.empty())
		RecordAgain(true);
	for (const auto& held : fUnrecorded) {
		fprintf(stderr, "tessolt-maild: the record of mail %s could not be written; it should "
			"say \"%s\".\n", held.first.c_str(),
			OutboxEntry::StateName(held.second.entry.fState));
	}
	ReleaseLock();
	return 0;
}
