#pragma once

#include <OS.h>
#include <SupportDefs.h>

#include <string>

// An exclusive lock on a path among the processes of this user (on any machine that shares the
// home): a file named after the path in a folder of the user's that no one else can open, so
// another user can neither take it nor keep it. The path itself is not touched, and the lock
// file is gone again once let go.
class PathLock {
public:
	explicit PathLock(const char* path);
	~PathLock();

	// B_OK once held. B_BUSY when another holder kept it for all of timeout (0: one try).
	// Another error when it cannot be had at all; Problem then says why.
	status_t Lock(bigtime_t timeout);
	void Unlock();
	bool IsLocked() const { return fHeld; }
	const std::string& Problem() const { return fProblem; }

private:
	status_t Open();

	std::string fPath;
	std::string fFile; // the lock file
	std::string fProblem;
	int fFd = -1; // the lock file, open while held or waited for
	bool fHeld = false;
};
