#pragma once

#include <OS.h>
#include <SupportDefs.h>

#include <functional>
#include <string>

// Keeps a single-launch application to one instance per user, signature and display (a start
// on another display gets windows of its own there): the first instance
// holds a lock file (flock, so a crash cannot leave it held) and listens on a unix socket
// beside it; a later start finds the lock taken and tells the first one through the socket.
// Both live in $XDG_RUNTIME_DIR when that is a private folder of the user, else in /tmp/tessolt-<uid>,
// which is refused when another user made it first or it is not private.
class LaunchGuard {
public:
	explicit LaunchGuard(const char* signature);
	~LaunchGuard();

	// B_OK: this process is the one instance; activate runs (on a thread of the guard) each time
	// a later start asks for it. B_BUSY: another instance runs and has been told; this one must
	// end. Another error: no place for the lock, so no instance can be told apart; Problem says why.
	status_t Claim(std::function<void()> activate);
	const std::string& Problem() const { return fProblem; }
	// Stops answering later starts; they then wait for this process to end and take over.
	void StopListening();

private:
	static status_t ListenEntry(void* data);
	void Listen();
	status_t TellRunning();
	bool MakeListener();

	std::string fSignature;
	std::string fLockPath;
	std::string fSocketPath;
	std::string fProblem;
	std::function<void()> fActivate;
	int fLockFd = -1;
	int fListenFd = -1;
	thread_id fListener = -1;
};
