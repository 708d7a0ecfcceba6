#include <KitExtensions.h>

#include <Errors.h>
#include <FindDirectory.h>
#include <Path.h>
#include <PrivateFolder.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const bigtime_t kRetryInterval = 10000;

// A file name for a path: its last part in safe characters and a hash of the whole.
std::string LockName(const std::string& path)
{
	// The hash covers the whole path, so /a/x and /b/x get different files although their leaf is
	// the same.
	uint64 hash = 14695981039346656037ULL;
	for (char c : path)
		hash = (hash ^ (uint8)c) * 1099511628211ULL;
	size_t slash = path.rfind('/');
	std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
	std::string name;
	for (char c : leaf) {
		// With the cap the longest name is 40 + 17 + 5 = 62 characters, well within a file name's
		// limit.
		if (name.size() >= 40)
			break;
		name.push_back(isalnum((unsigned char)c) || c == '.' || c == '-' || c == '_' ? c : '_');
	}
	char hex[20];
	snprintf(hex, sizeof(hex), "-%016llx", (unsigned long long)hash);
	return name + hex + ".lock";
}

} // namespace

PathLock::PathLock(const char* path)
	: fPath(path != NULL ? path : "")
{
}

PathLock::~PathLock()
{
	Unlock();
	if (fFd >= 0)
		close(fFd);
}

status_t PathLock::Open()
{
	if (fFd >= 0)
		return B_OK;
	BPath cache;
	status_t status = find_directory(B_USER_CACHE_DIRECTORY, &cache, true);
	if (status != B_OK) {
		fProblem = std::string("there is no folder for the lock of ") + fPath + ": " + strerror_status(status);
		return status;
	}
	std::string folder = std::string(cache.Path()) + "/tessolt";
	status = make_private_folder(folder, true, &fProblem);
	if (status != B_OK)
		return status;
	fFile = folder + "/" + LockName(fPath);
	fFd = open(fFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
	if (fFd < 0) {
		int fault = errno;
		fProblem = fFile + " cannot be opened: " + strerror(fault);
		return b_from_errno(fault);
	}
	return B_OK;
}

status_t PathLock::Lock(bigtime_t timeout)
{
	if (fHeld)
		return B_OK;
	status_t status = Open();
	if (status != B_OK)
		return status;
	bigtime_t deadline = system_time() + timeout;
	for (;;) {
		if (flock(fFd, LOCK_EX | LOCK_NB) == 0) {
			// The holder before removed the file as it let go: lock the one there now.
			struct stat opened, named;
			if (fstat(fFd, &opened) == 0 && lstat(fFile.c_str(), &named) == 0
				&& opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
				fHeld = true;
				return B_OK;
			}
			close(fFd);
			fFd = -1;
			if ((status = Open()) != B_OK)
				return status;
			continue;
		}
		if (errno != EWOULDBLOCK && errno != EINTR) {
			int fault = errno;
			fProblem = fPath + " cannot be locked: " + strerror(fault);
			return b_from_errno(fault);
		}
		if (system_time() >= deadline)
			return B_BUSY;
		snooze(kRetryInterval);
	}
}

void PathLock::Unlock()
{
	if (!fHeld)
		return;
	// Removed while still held, so that whoever locks the name next makes a new file; one who
	// waits on this one sees it gone and starts again.
	unlink(fFile.c_str());
	flock(fFd, LOCK_UN);
	close(fFd);
	fFd = -1;
	fHeld = false;
}
