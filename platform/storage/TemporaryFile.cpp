/*
 * Writes a file without a name, or under a hidden one, and gives it its final name in one step.
 * Open obtains the descriptor, the caller writes through it, StartFlush may begin the flush early,
 * and Publish names the file. Discard clears up in the destructor, at the start of each Open and
 * when flushing or naming fails in Publish. An exclusive flock on the descriptor shows that the
 * writer is alive; Leftovers and RemoveLeftovers test for it.
 */
#include <TemporaryFile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

const char* kPrefix = ".new-";

// Folder "/m" with tag "7" gives "/m/.new-7-", and with an empty tag "/m/.new-".
std::string HiddenStem(const std::string& folder, const std::string& tag)
{
	return folder + "/" + kPrefix + tag + (tag.empty() ? "" : "-");
}

std::string RandomName()
{
	unsigned char bytes[6];
	if (getrandom(bytes, sizeof(bytes), 0) != (ssize_t)sizeof(bytes)) {
		for (size_t i = 0; i < sizeof(bytes); i++)
			bytes[i] = (unsigned char)(clock() >> (i * 3)) ^ (unsigned char)getpid();
	}
	// Six bytes make 12 hex digits and a terminator. The name need not be unique: a clash shows as
	// EEXIST in Publish, which tries another.
	char name[16];
	snprintf(name, sizeof(name), "%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2],
		bytes[3], bytes[4], bytes[5]);
	return name;
}

bool SameFile(int fd, const std::string& path)
{
	struct stat mine, named;
	return fstat(fd, &mine) == 0 && lstat(path.c_str(), &named) == 0
		&& mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

// The open leftover at path when no writer holds it, else -1.
int TakeUnheld(const std::string& path, bool* held)
{
	*held = false;
	// O_NONBLOCK keeps the open from waiting for a writer should the name be a FIFO; the type is
	// checked only afterwards.
	int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return -1;
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		close(fd);
		return -1;
	}
	// A flock belongs to the open file description, so a writer in this same process counts as a
	// holder too.
	if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
		*held = errno == EWOULDBLOCK;
		close(fd);
		return -1;
	}
	return fd;
}

} // namespace

TemporaryFile::TemporaryFile()
{
}

TemporaryFile::~TemporaryFile()
{
	Discard();
}

int TemporaryFile::Open(const std::string& folder, const std::string& tag)
{
	Discard();
	fFolder = folder;
	fTag = tag;
	fFD = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
	if (fFD >= 0) {
		// Held once it has a hidden name on its way to the final one.
		flock(fFD, LOCK_EX);
		return 0;
	}
	// These errors are how a kernel or file system without O_TMPFILE answers; any other is a fault
	// of the folder itself and is returned.
	if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
		return errno;
	for (int attempt = 0; attempt < 8; attempt++) {
		std::string path = HiddenStem(folder, tag) + "XXXXXX";
		int fd = mkostemp(&path[0], O_CLOEXEC);
		if (fd < 0)
			return errno;
		while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
		}
		// A tidy that found it before it was locked has removed it: make another.
		if (SameFile(fd, path)) {
			fFD = fd;
			fPath = path;
			return 0;
		}
		close(fd);
	}
	return EAGAIN;
}

int TemporaryFile::LinkTo(const std::string& path)
{
	// The nameless file is reached through its /proc link, and AT_SYMLINK_FOLLOW makes the new
	// name point at the file, not at that link.
	char self[64];
	snprintf(self, sizeof(self), "/proc/self/fd/%d", fFD);
	if (linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
		return 0;
	int fault = errno;
	// Without /proc, where the caller may (CAP_DAC_READ_SEARCH).
	if (fault == ENOENT && linkat(fFD, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
		return 0;
	return fault;
}

void TemporaryFile::StartFlush()
{
	if (fFD < 0 || fFlushed)
		return;
	fFlushed = true;
	// The thread writes fFlushFault through this, so the member may be read only after FlushFault
	// has joined it. When no thread can be started, the flush runs here instead.
	int fd = fFD;
	try {
		fFlusher = std::thread([this, fd] { fFlushFault = fsync(fd) == 0 ? 0 : errno; });
	} catch (const std::system_error&) {
		fFlushFault = fsync(fd) == 0 ? 0 : errno;
	}
}

int TemporaryFile::FlushFault()
{
	if (fFlusher.joinable())
		fFlusher.join();
	return fFlushFault;
}

int TemporaryFile::Publish(const std::string& path, bool replace, bool durable, bool flushFolder)
{
	if (fFD < 0)
		return EBADF;
	int flushed = FlushFault();
	// The contents are flushed before the file gets its name, so that a crash cannot leave the
	// name on missing data. A flush begun by StartFlush is not repeated; its result is used.
	int fault = !durable ? 0 : fFlushed ? flushed : fsync(fFD) == 0 ? 0 : errno;
	if (fault == 0 && fPath.empty() && !replace) {
		fault = LinkTo(path);
	} else if (fault == 0 && fPath.empty()) {
		// A link never replaces: through a hidden name, then renamed.
		fault = EEXIST;
		for (int attempt = 0; attempt < 8 && fault == EEXIST; attempt++) {
			std::string hidden = HiddenStem(fFolder, fTag) + RandomName();
			fault = LinkTo(hidden);
			if (fault == 0)
				fPath = hidden;
		}
	}
	// The hidden name comes from Open or from the loop above. Once renamed it is forgotten, so
	// that Discard does not unlink it.
	if (fault == 0 && !fPath.empty()) {
		fault = replace ? (rename(fPath.c_str(), path.c_str()) == 0 ? 0 : errno)
			: RenameNoReplace(fPath, path);
		if (fault == 0)
			fPath.clear();
	}
	if (fault == 0 && durable && flushFolder)
		fault = SyncFolder(fFolder);
	if (fault != 0) {
		Discard();
		return fault;
	}
	close(fFD);
	fFD = -1;
	return 0;
}

void TemporaryFile::Discard()
{
	// Joined first, because the thread still uses the descriptor closed below, and destroying a
	// joinable std::thread ends the program.
	FlushFault();
	fFlushed = false;
	fFlushFault = 0;
	if (!fPath.empty()) {
		unlink(fPath.c_str());
		fPath.clear();
	}
	if (fFD >= 0) {
		close(fFD);
		fFD = -1;
	}
}

int TemporaryFile::RenameNoReplace(const std::string& from, const std::string& to)
{
	if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
		return 0;
	int fault = errno;
	// Only these say that the flag is not supported. link is the next choice because it too fails
	// with EEXIST when the target exists.
	if (fault != EINVAL && fault != ENOSYS && fault != EOPNOTSUPP)
		return fault;
	if (link(from.c_str(), to.c_str()) == 0) {
		unlink(from.c_str());
		return 0;
	}
	fault = errno;
	if (fault != EPERM && fault != EOPNOTSUPP)
		return fault;
	// No hard links either; the folder is the user's alone, so a look first is enough.
	struct stat st;
	if (lstat(to.c_str(), &st) == 0)
		return EEXIST;
	return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int TemporaryFile::SyncFolder(const std::string& folder)
{
	int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return errno;
	int fault = fsync(fd) == 0 ? 0 : errno;
	close(fd);
	// Some file systems cannot flush a folder; the rename is all they offer.
	return fault == EINVAL || fault == EROFS ? 0 : fault;
}

bool TemporaryFile::IsLeftover(const std::string& name)
{
	return name.compare(0, strlen(kPrefix), kPrefix) == 0;
}

std::vector<TemporaryFile::Leftover> TemporaryFile::Leftovers(const std::string& folder)
{
	std::vector<Leftover> leftovers;
	DIR* dir = opendir(folder.c_str());
	if (dir == NULL)
		return leftovers;
	while (struct dirent* item = readdir(dir)) {
		std::string name = item->d_name;
		std::string path = folder + "/" + name;
		struct stat st;
		if (!IsLeftover(name) || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
			continue;
		bool held = false;
		// The lock is taken only as a test and let go at once by the close.
		int fd = TakeUnheld(path, &held);
		if (fd >= 0)
			close(fd);
		leftovers.push_back({name, st.st_size, held});
	}
	closedir(dir);
	return leftovers;
}

void TemporaryFile::RemoveLeftovers(const std::string& folder, const std::string& tag)
{
	std::string stem = std::string(kPrefix) + tag + (tag.empty() ? "" : "-");
	DIR* dir = opendir(folder.c_str());
	if (dir == NULL)
		return;
	while (struct dirent* item = readdir(dir)) {
		std::string name = item->d_name;
		if (name.compare(0, stem.size(), stem) != 0)
			continue;
		std::string path = folder + "/" + name;
		bool held = false;
		int fd = TakeUnheld(path, &held);
		if (fd < 0)
			continue;
		// Between the open and the lock the writer may have renamed the file away, so the name is
		// removed only if it still leads to the file locked here.
		if (SameFile(fd, path))
			unlink(path.c_str());
		close(fd);
	}
	closedir(dir);
}
