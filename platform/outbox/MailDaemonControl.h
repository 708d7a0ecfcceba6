#pragma once

#include <SupportDefs.h>

#include <string>
#include <sys/types.h>

// What programs handing mail over need of the mail daemon (tessolt-maild): finding, starting,
// waking and stopping it. One daemon runs per outbox, holding a lock in the outbox folder.
class MailDaemonControl {
public:
	// Starts a daemon in the background, or tells the running one to look at the outbox.
	static status_t Start(bool retryFailed);
	// The same without waiting for the daemon to be going.
	static status_t StartDetached();
	// Wakes the running daemon to look at the outbox, or starts one as StartDetached does.
	static status_t Wake();
	// The running daemon's process, 0 when none runs.
	static pid_t RunningPid();
	// Asks the running daemon to end and waits for it up to timeout seconds. A delivery whose
	// mail has gone to the server is waited for up to the stall limit (two minutes).
	static status_t Stop(int timeout);
	static std::string LockPath();
	static std::string Program();
	// The daemon for a program at exe.
	static std::string ProgramFor(const std::string& exe);
	// The process holding the daemon's lock on the file open at fd, 0 when none does.
	static pid_t LockHolder(int fd);
};
