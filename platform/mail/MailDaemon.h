#pragma once

#include <Outbox.h>

#include <csignal>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// The mail daemon: delivers what waits in the outbox, one mail at a time, while any is
// pending, then ends. One runs per user at a time (a lock in $XDG_RUNTIME_DIR); a second one
// tells the first to look again and ends.
//
// A mail whose try was cut off (the daemon killed in the middle) is tried again at the next
// start: it cannot be known whether the server took it, and mail must not be lost. Its
// Message-ID stays the same, so a copy that did arrive is recognisable as the same mail.
class MailDaemon {
public:
	MailDaemon();
	~MailDaemon();

	// Delivers until nothing is left to try; retryFailed also tries the failed mail again.
	// readyFD, when given, is closed once this daemon holds the lock or has left it to the
	// one that does. The exit status for the command.
	int Run(bool retryFailed, int readyFD = -1);

	// Starts a daemon in the background, or tells the running one to look at the outbox.
	static status_t Start(bool retryFailed);
	// The running daemon's process, 0 when none runs.
	static pid_t RunningPid();
	// Asks the running daemon to end and waits for it up to timeout seconds.
	static status_t Stop(int timeout);
	static std::string LockPath();
	static std::string Program();
	// The daemon for a program at exe.
	static std::string ProgramFor(const std::string& exe);

private:
	// False when another daemon holds the lock; that one is sent wakeSignal.
	bool TakeLock(int wakeSignal);
	void ReleaseLock();
	void Recover(bool retryFailed);
	void RetryFailed();
	void DeliverDue();
	void Deliver(OutboxEntry& entry);
	bool HasPending(time_t* nextDue) const;
	void HandleSignal(int signal);
	void Notify(const std::string& title, const std::string& body);
	void ReapNotifiers();

	Outbox fOutbox;
	int fLockFD = -1;
	sigset_t fSignals;
	bool fStopping = false;
	std::vector<std::pair<pid_t, time_t>> fNotifiers;
};
