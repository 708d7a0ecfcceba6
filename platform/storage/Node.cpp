/*
 * Binds a node to a file by reference, entry or path and reads, writes, lists and removes its
 * extended attributes. SetTo with a reference opens the name inside its folder, or borrows the
 * descriptor of a node opened just before, remembered in the process-wide sRecent; fresh opens go
 * through OpenAt, which sets fd and fStatus. Attribute names gain the "user." prefix on the way to
 * the kernel and lose it when listed. GetAttrInfo may hold a small value for the next ReadAttr, so
 * writes drop it.
 */
#include <Node.h>

#include <Entry.h>
#include <TypeConstants.h>

#include "StoragePaths.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace storage_paths;

// A node is its entry itself, opened for reading without following a link. Linux cannot open a
// symlink for reading, so a link is held by an O_PATH descriptor: it stats as a link and has no
// attributes. O_NONBLOCK keeps a FIFO from stalling the open.

static const char kUserPrefix[] = "user.";

// Turns "size" into "user.size". out must have B_ATTR_NAME_LENGTH + sizeof(kUserPrefix) bytes; the
// length check keeps the result inside that, terminator included.
static status_t xattr_name(const char* name, char* out)
{
	if (name == NULL || name[0] == '\0')
		return B_BAD_VALUE;
	size_t length = strlen(name);
	if (length >= (size_t)B_ATTR_NAME_LENGTH)
		return B_NAME_TOO_LONG;
	memcpy(out, kUserPrefix, sizeof(kUserPrefix) - 1);
	memcpy(out + sizeof(kUserPrefix) - 1, name, length + 1);
	return B_OK;
}

static status_t attr_error(int error)
{
	return error == ENODATA ? B_ENTRY_NOT_FOUND : b_from_errno(error);
}

// The whole value of one attribute.
static status_t read_whole(int fd, const char* xname, std::vector<char>* value)
{
	// The value can grow between the size query and the read, which then fails with ERANGE, so
	// both are repeated; after eight such rounds the result is B_BUSY.
	for (int attempt = 0; attempt < 8; attempt++) {
		ssize_t size = fgetxattr(fd, xname, NULL, 0);
		if (size < 0)
			return attr_error(errno);
		value->resize(size);
		ssize_t got = fgetxattr(fd, xname, value->data(), size);
		if (got >= 0) {
			value->resize(got);
			return B_OK;
		}
		if (errno != ERANGE)
			return attr_error(errno);
	}
	return B_BUSY;
}

BNode::BNode()
{
}

BNode::BNode(const entry_ref* ref)
{
	SetTo(ref);
}

BNode::BNode(const BEntry* entry)
{
	SetTo(entry);
}

BNode::BNode(const char* path)
{
	SetTo(path);
}

BNode::BNode(const BNode& other)
	: BStatable()
{
	*this = other;
}

BNode& BNode::operator=(const BNode& other)
{
	// Unset below would close the very descriptor that is to be copied.
	if (this == &other)
		return *this;
	Unset();
	if (other.fd >= 0) {
		// The copy owns this duplicate alone and leaves fShared empty, so Unset closes it
		// directly.
		fd = fcntl(other.fd, F_DUPFD_CLOEXEC, 0);
		if (fd < 0) {
			fStatus = b_from_errno(errno);
			return *this;
		}
	}
	fStatus = other.fStatus;
	fPath = other.fPath;
	fPathOnly = other.fPathOnly;
	fFolder = other.fFolder;
	return *this;
}

BNode::~BNode()
{
	Unset();
}

status_t BNode::InitCheck() const
{
	return fStatus;
}

// A node's own descriptor serves its attributes and its stat, never a read of a FIFO or a
// device: it stays non-blocking, which saves a call on each file.
static const int kNodeFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK;

// The node last opened by reference. A second node of the same entry opened on its heels (the
// file manager's loop checks a file that the window then opens again) holds its descriptor too
// instead of opening the file a second time; later than kRecentFor it opens anew.
namespace {
const auto kRecentFor = std::chrono::milliseconds(1);
// Guarded by lock, except that node may be read without it as a quick test. node is only compared
// by address, never followed, and the weak descriptor does not keep the file open.
struct recent_node {
	std::mutex lock;
	std::atomic<const BNode*> node{nullptr};
	std::weak_ptr<const node_descriptor> descriptor;
	bool pathOnly = false;
	dev_t device = 0;
	ino_t directory = 0;
	std::string name;
	std::chrono::steady_clock::time_point when;
	std::thread::id thread;
};
recent_node sRecent;
} // namespace

status_t BNode::SetTo(const entry_ref* ref)
{
	// Taken before the node lets go of its own: the next file of a folder finds it open.
	std::shared_ptr<const folder_handle> folder;
	status_t status = ref != NULL ? folder_of(*ref, &folder) : B_BAD_VALUE;
	Unset();
	if (status != B_OK)
		return fStatus = status;
	auto now = std::chrono::steady_clock::now();
	// An unlocked look spares the mutex when nothing is remembered; the test is repeated under the
	// lock, as another thread may clear it in between.
	if (sRecent.node.load(std::memory_order_acquire) != NULL) {
		std::lock_guard guard(sRecent.lock);
		struct stat st;
		std::shared_ptr<const node_descriptor> recent;
		// Reuse needs the same thread, device, directory and name within kRecentFor, and a
		// descriptor that is still held; a link count of zero means the file was deleted
		// meanwhile, so the name is opened anew.
		if (sRecent.node.load(std::memory_order_relaxed) != NULL && now - sRecent.when < kRecentFor
			&& sRecent.thread == std::this_thread::get_id() && sRecent.device == ref->device
			&& sRecent.directory == ref->directory && sRecent.name == ref->name
			&& (recent = sRecent.descriptor.lock()) != NULL && fstat(recent->fd, &st) == 0 && st.st_nlink > 0) {
			fd = recent->fd;
			fPathOnly = sRecent.pathOnly;
			fShared = std::move(recent);
		}
	}
	status = fd >= 0 ? (fStatus = B_OK) : OpenAt(folder->fd, ref->name, kNodeFlags, false);
	if (status != B_OK)
		return status;
	// A freshly opened descriptor comes under shared ownership here, so that a following node can
	// hold it as well.
	if (fShared == NULL) {
		auto owned = std::make_shared<node_descriptor>();
		owned->fd = fd;
		fShared = std::move(owned);
	}
	fPath = strcmp(ref->name, ".") == 0 ? ref->dir_hint : join(ref->dir_hint, ref->name);
	fFolder = std::move(folder);
	std::lock_guard guard(sRecent.lock);
	sRecent.node.store(this, std::memory_order_release);
	sRecent.descriptor = fShared;
	sRecent.pathOnly = fPathOnly;
	sRecent.device = ref->device;
	sRecent.directory = ref->directory;
	sRecent.name = ref->name;
	sRecent.when = now;
	sRecent.thread = std::this_thread::get_id();
	return B_OK;
}

status_t BNode::SetTo(const BEntry* entry)
{
	return SetToEntry(entry, kNodeFlags);
}

status_t BNode::SetToEntry(const BEntry* entry, int openFlags)
{
	Unset();
	if (entry == NULL || entry->InitCheck() != B_OK)
		return fStatus = B_BAD_VALUE;
	if (entry->fFolder == NULL) {
		std::string path;
		status_t status = path_of(entry->fRef, &path);
		if (status != B_OK)
			return fStatus = status;
		return SetToPath(path, openFlags);
	}
	// An entry already known as a regular file lets OpenAt skip the call that restores blocking
	// mode.
	status_t status = OpenAt(entry->fFolder->fd, entry->fRef.name, openFlags, entry->fType == DT_REG);
	if (status == B_OK)
		fPath = entry->fPath;
	return status;
}

status_t BNode::SetTo(const char* path)
{
	Unset();
	entry_ref ref;
	status_t status = ref_for_path(path, &ref);
	if (status != B_OK)
		return fStatus = status;
	return SetTo(&ref);
}

status_t BNode::SetToPath(const std::string& path, int openFlags)
{
	Unset();
	status_t status = OpenAt(AT_FDCWD, path.c_str(), openFlags, false);
	if (status == B_OK)
		fPath = path;
	return status;
}

// Overwrites fd without closing it, so callers run Unset first. path is relative to dirFd; the
// mode 0666 counts only when openFlags create the file.
status_t BNode::OpenAt(int dirFd, const char* path, int openFlags, bool knownRegular)
{
	fd = openat(dirFd, path, openFlags | O_CLOEXEC | O_NONBLOCK, 0666);
	if (fd < 0 && errno == ELOOP && (openFlags & O_NOFOLLOW) != 0) {
		fd = openat(dirFd, path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
		fPathOnly = fd >= 0;
	}
	if (fd < 0)
		return fStatus = b_from_errno(errno);
	// Blocking only matters to FIFOs and devices; a file that was a plain one when its folder
	// was read is left as it is.
	if ((openFlags & O_NONBLOCK) == 0 && !fPathOnly && !knownRegular)
		fcntl(fd, F_SETFL, openFlags & O_APPEND);
	return fStatus = B_OK;
}

void BNode::Unset()
{
	// Withdraws this node from sRecent before its descriptor goes. The check is repeated under the
	// lock because another thread may have registered its own node meanwhile, and that record must
	// stay.
	if (sRecent.node.load(std::memory_order_acquire) == this) {
		std::lock_guard guard(sRecent.lock);
		if (sRecent.node.load(std::memory_order_relaxed) == this)
			sRecent.node.store(NULL, std::memory_order_relaxed);
	}
	// A descriptor held with other nodes is closed by the last of them.
	if (fShared != NULL)
		fShared.reset();
	else if (fd >= 0)
		close(fd);
	fd = -1;
	fStatus = B_NO_INIT;
	fPath.clear();
	fPathOnly = false;
	fFolder.reset();
	fHeldSize = -1;
	fAttrNames.clear();
	fAttrCursor = 0;
	fAttrsListed = false;
}

status_t BNode::CheckAttrNode() const
{
	if (fStatus != B_OK)
		return fStatus;
	return fPathOnly ? B_ENTRY_NOT_FOUND : B_OK;
}

status_t BNode::GetAttrInfo(const char* name, attr_info* info) const
{
	char xname[B_ATTR_NAME_LENGTH + sizeof(kUserPrefix)];
	status_t status = CheckAttrNode();
	if (status == B_OK)
		status = info != NULL ? xattr_name(name, xname) : B_BAD_VALUE;
	if (status != B_OK)
		return status;
	fHeldSize = -1;
	// Reads the value at once instead of just its size: if it fits in fHeldValue, the next
	// ReadAttr of this name needs no system call. A longer one fails with ERANGE and only its size
	// is asked.
	ssize_t size = fgetxattr(fd, xname, fHeldValue, sizeof(fHeldValue));
	if (size >= 0) {
		// xattr_name checked that it fits.
		strcpy(fHeldName, name);
		fHeldSize = size;
	} else if (errno == ERANGE)
		size = fgetxattr(fd, xname, NULL, 0);
	if (size < 0)
		return attr_error(errno);
	info->size = size;
	// The kernel stores no type with the value, so it is told from the name alone.
	info->type = strcmp(name, "BEOS:TYPE") == 0 ? B_MIME_STRING_TYPE : B_STRING_TYPE;
	return B_OK;
}

ssize_t BNode::ReadAttr(const char* name, type_code, off_t offset, void* buffer, size_t length) const
{
	status_t status = CheckAttrNode();
	if (status == B_OK && (offset < 0 || (buffer == NULL && length > 0)))
		status = B_BAD_VALUE;
	// A held value's name was checked when it was read.
	if (status == B_OK && fHeldSize >= 0 && name != NULL && strcmp(fHeldName, name) == 0) {
		ssize_t held = fHeldSize;
		// The held value serves one read only; a further read asks the kernel and so sees later
		// changes.
		fHeldSize = -1;
		if (offset >= held)
			return 0;
		size_t count = std::min(length, (size_t)(held - offset));
		memcpy(buffer, fHeldValue + offset, count);
		return count;
	}
	char xname[B_ATTR_NAME_LENGTH + sizeof(kUserPrefix)];
	if (status == B_OK)
		status = xattr_name(name, xname);
	if (status != B_OK)
		return status;
	fHeldSize = -1;
	// A read from the start goes straight into the caller's buffer. ERANGE means the value is
	// longer than length; the whole is then fetched below and its first part returned.
	if (offset == 0 && length > 0) {
		ssize_t got = fgetxattr(fd, xname, buffer, length);
		if (got >= 0)
			return got;
		if (errno != ERANGE)
			return attr_error(errno);
	}
	std::vector<char> value;
	status = read_whole(fd, xname, &value);
	if (status != B_OK)
		return status;
	if ((size_t)offset >= value.size())
		return 0;
	size_t count = std::min(length, value.size() - (size_t)offset);
	memcpy(buffer, value.data() + offset, count);
	return count;
}

ssize_t BNode::WriteAttr(const char* name, type_code, off_t offset, const void* buffer, size_t length)
{
	char xname[B_ATTR_NAME_LENGTH + sizeof(kUserPrefix)];
	status_t status = fStatus != B_OK ? fStatus : fPathOnly ? B_NOT_ALLOWED : B_OK;
	if (status == B_OK)
		status = xattr_name(name, xname);
	if (status == B_OK && (offset < 0 || (buffer == NULL && length > 0)))
		status = B_BAD_VALUE;
	if (status != B_OK)
		return status;
	// The listed names and the held value may be stale after this, so both are dropped even if the
	// write then fails; the next GetNextAttrName starts from the first name.
	fAttrsListed = false;
	fHeldSize = -1;
	if (offset == 0) {
		// A write at offset 0 replaces the whole value: 2 bytes over a 10-byte value leave 2.
		if (fsetxattr(fd, xname, buffer, length, 0) != 0)
			return b_from_errno(errno);
		return length;
	}
	std::vector<char> value;
	status = read_whole(fd, xname, &value);
	if (status != B_OK && status != B_ENTRY_NOT_FOUND)
		return status;
	// The kernel has no partial write for attributes, so the old value is patched and stored
	// whole. With 3 bytes there, 2 written at offset 5 make 7, bytes 3 and 4 being zero; a missing
	// attribute counts as empty.
	if (value.size() < offset + length)
		value.resize(offset + length);
	if (length > 0)
		memcpy(value.data() + offset, buffer, length);
	if (fsetxattr(fd, xname, value.data(), value.size(), 0) != 0)
		return b_from_errno(errno);
	return length;
}

status_t BNode::RemoveAttr(const char* name)
{
	char xname[B_ATTR_NAME_LENGTH + sizeof(kUserPrefix)];
	status_t status = fStatus != B_OK ? fStatus : fPathOnly ? B_ENTRY_NOT_FOUND : B_OK;
	if (status == B_OK)
		status = xattr_name(name, xname);
	if (status != B_OK)
		return status;
	fAttrsListed = false;
	fHeldSize = -1;
	return fremovexattr(fd, xname) == 0 ? B_OK : attr_error(errno);
}

// Hands out one name per call. buffer must hold B_ATTR_NAME_LENGTH bytes and is left empty at the
// end of the list or on an error.
status_t BNode::GetNextAttrName(char* buffer)
{
	if (buffer == NULL)
		return B_BAD_VALUE;
	buffer[0] = '\0';
	status_t status = CheckAttrNode();
	if (status != B_OK)
		return status;
	if (!fAttrsListed) {
		for (int attempt = 0;; attempt++) {
			ssize_t size = flistxattr(fd, NULL, 0);
			if (size < 0)
				return b_from_errno(errno);
			fAttrNames.resize(size);
			ssize_t got = flistxattr(fd, fAttrNames.data(), size);
			if (got >= 0) {
				fAttrNames.resize(got);
				break;
			}
			if (errno != ERANGE || attempt == 8)
				return b_from_errno(errno);
		}
		fAttrCursor = 0;
		fAttrsListed = true;
	}
	while (fAttrCursor < fAttrNames.size()) {
		// The list is a run of NUL-terminated names: "user.a" moves the cursor on by 7 bytes.
		// Names outside "user." are stepped over.
		const char* entry = fAttrNames.c_str() + fAttrCursor;
		fAttrCursor += strlen(entry) + 1;
		if (strncmp(entry, kUserPrefix, sizeof(kUserPrefix) - 1) == 0) {
			snprintf(buffer, B_ATTR_NAME_LENGTH, "%s", entry + sizeof(kUserPrefix) - 1);
			return B_OK;
		}
	}
	return B_ENTRY_NOT_FOUND;
}

status_t BNode::RewindAttrs()
{
	fAttrsListed = false;
	fAttrCursor = 0;
	return fStatus;
}

status_t BNode::ReadAttrString(const char* name, std::string* result) const
{
	char xname[B_ATTR_NAME_LENGTH + sizeof(kUserPrefix)];
	status_t status = CheckAttrNode();
	if (status == B_OK)
		status = result != NULL ? xattr_name(name, xname) : B_BAD_VALUE;
	if (status != B_OK)
		return status;
	std::vector<char> value;
	status = read_whole(fd, xname, &value);
	if (status != B_OK)
		return status;
	// The value may lack a terminator or have bytes after it, so the string ends at the first NUL
	// or at the value's end.
	result->assign(value.data(), strnlen(value.data(), value.size()));
	return B_OK;
}

status_t BNode::WriteAttrString(const char* name, const std::string* data)
{
	if (data == NULL)
		return B_BAD_VALUE;
	// The terminator is stored too, so "abc" takes 4 bytes; ReadAttrString drops it again.
	ssize_t written = WriteAttr(name, B_STRING_TYPE, 0, data->c_str(), data->size() + 1);
	return written < 0 ? (status_t)written : B_OK;
}

status_t BNode::GetStat(struct stat* st) const
{
	if (st == NULL)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	return fstat(fd, st) == 0 ? B_OK : b_from_errno(errno);
}

int BNode::Dup() const
{
	// The caller must close the duplicate, which shares its file offset and status flags with fd.
	return fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
}
