/*
 * Opens a folder, hands out its entries in a fixed order and makes files and folders inside it.
 * The first request for an entry reads and sorts the whole listing; GetNextEntry, GetNextRef and
 * CountEntries then draw on it through NextName and share one position, which Rewind resets. A
 * failed SetTo leaves its reason in fStatus, which the other methods check before they use the
 * folder.
 */
#include <Directory.h>

#include <Entry.h>
#include <File.h>

#include "StoragePaths.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace storage_paths;

BDirectory::BDirectory()
{
}

BDirectory::BDirectory(const char* path)
{
	SetTo(path);
}

BDirectory::BDirectory(const entry_ref* ref)
{
	SetTo(ref);
}

BDirectory::BDirectory(const BEntry* entry)
{
	SetTo(entry);
}

BDirectory::~BDirectory()
{
	Unset();
}

status_t BDirectory::SetTo(const char* path)
{
	Unset();
	if (path == NULL)
		return fStatus = B_BAD_VALUE;
	if (path[0] == '\0')
		return fStatus = B_ENTRY_NOT_FOUND;
	// A link to a folder opens the folder; the path kept is the folder's own.
	fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return fStatus = b_from_errno(errno);
	struct stat st;
	char real[PATH_MAX];
	DIR* dir = NULL;
	int copy = -1;
	// The stream gets a copy of the descriptor because closedir closes the one it was given, and
	// fd has to outlive it.
	if (fstat(fd, &st) != 0 || realpath(path, real) == NULL
		|| (copy = fcntl(fd, F_DUPFD_CLOEXEC, 0)) < 0 || (dir = fdopendir(copy)) == NULL) {
		// Taken before the clean-up, which may change errno. The copy is closed by hand, since no
		// stream has taken it over when this branch is reached.
		status_t status = b_from_errno(errno);
		if (copy >= 0)
			close(copy);
		Unset();
		return fStatus = status != B_OK ? status : B_ERROR;
	}
	fFolder = std::make_shared<folder_handle>();
	// A third descriptor, for the handle that GetNextEntry passes on to entries; it depends
	// neither on fd nor on the stream.
	fFolder->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
	fFolder->device = st.st_dev;
	fFolder->inode = st.st_ino;
	if (fFolder->fd < 0) {
		// fDir is not set yet, so Unset would not close the stream.
		closedir(dir);
		Unset();
		return fStatus = B_NO_MEMORY;
	}
	fDir = dir;
	fDevice = st.st_dev;
	fInode = st.st_ino;
	fPath = real;
	return fStatus = B_OK;
}

status_t BDirectory::SetTo(const entry_ref* ref)
{
	Unset();
	std::string path;
	status_t status = path_of(ref, &path);
	if (status != B_OK)
		return fStatus = status;
	return SetTo(path.c_str());
}

// An entry that cannot give a ref ends as B_BAD_VALUE, whatever its own error was.
status_t BDirectory::SetTo(const BEntry* entry)
{
	Unset();
	entry_ref ref;
	if (entry == NULL || entry->GetRef(&ref) != B_OK)
		return fStatus = B_BAD_VALUE;
	return SetTo(&ref);
}

void BDirectory::Unset()
{
	if (fDir != NULL)
		closedir(fDir);
	fDir = NULL;
	fListed.clear();
	fNames.clear();
	fNextListed = 0;
	fRead = false;
	fFolder.reset();
	BNode::Unset();
}

// B_ENTRY_NOT_FOUND is how NextName reports the end, so a folder that was not found answers
// B_NO_INIT instead.
status_t BDirectory::ReadError() const
{
	// A folder that did not open never reports the end, so no scan mistakes it for an empty one.
	if (fStatus == B_OK)
		return B_OK;
	return fStatus == B_ENTRY_NOT_FOUND ? B_NO_INIT : fStatus;
}

// The names are handed out in byte order, whatever order the file system keeps them in.
status_t BDirectory::ReadSorted()
{
	fListed.clear();
	fNames.clear();
	fNextListed = 0;
	for (;;) {
		// readdir returns NULL both at the end and on a fault; only an errno cleared beforehand
		// tells them apart.
		errno = 0;
		struct dirent* entry = readdir(fDir);
		if (entry == NULL) {
			if (errno == 0)
				break;
			status_t status = b_from_errno(errno);
			fListed.clear();
			fNames.clear();
			// Told at every request until Rewind, never as the end.
			fRead = true;
			return fListStatus = status == B_ENTRY_NOT_FOUND ? B_IO_ERROR : status;
		}
		const char* name = entry->d_name;
		if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
			continue;
		size_t length = strlen(name);
		// Keeps an offset into fNames rather than a pointer, because appending may move the
		// buffer.
		Listed listed = {{0, 0}, uint32(fNames.size()), uint32(length), entry->d_type, entry->d_ino};
		// Packs the first 16 bytes into two numbers, the first byte highest, so comparing the
		// numbers compares the bytes: "ab" gives 0x6162 followed by zeros.
		for (size_t i = 0; i < std::min(length, sizeof(listed.key)); i++)
			listed.key[i / 8] |= uint64((unsigned char)name[i]) << (56 - 8 * (i % 8));
		fListed.push_back(listed);
		// The NUL is copied too, so NextName can hand out the name as it lies in the buffer.
		fNames.append(name, length + 1);
	}
	// Names hold no NUL, so equal keys mean equal names up to the shorter one's end.
	const char* names = fNames.data();
	std::sort(fListed.begin(), fListed.end(), [names](const Listed& a, const Listed& b) {
		if (a.key[0] != b.key[0])
			return a.key[0] < b.key[0];
		if (a.key[1] != b.key[1])
			return a.key[1] < b.key[1];
		// Reached when the first 16 bytes agree. The rest is compared only if both names are
		// longer than that, and if one name begins the other, the shorter comes first.
		const uint32 kKeyed = sizeof(a.key);
		uint32 shorter = std::min(a.length, b.length);
		int order = shorter > kKeyed ? memcmp(names + a.offset + kKeyed, names + b.offset + kKeyed, shorter - kKeyed) : 0;
		return order != 0 ? order < 0 : a.length < b.length;
	});
	fRead = true;
	return fListStatus = B_OK;
}

// The name points into fNames and is good only until the listing is cleared by Rewind,
// CountEntries, Unset or a new SetTo.
status_t BDirectory::NextName(const char** name, unsigned char* type, ino_t* inode)
{
	status_t status = ReadError();
	if (status != B_OK)
		return status;
	if (!fRead)
		ReadSorted();
	if (fListStatus != B_OK)
		return fListStatus;
	if (fNextListed >= fListed.size())
		return B_ENTRY_NOT_FOUND;
	const Listed& entry = fListed[fNextListed++];
	*name = fNames.data() + entry.offset;
	if (type != NULL)
		*type = entry.type;
	if (inode != NULL)
		*inode = entry.inode;
	return B_OK;
}

status_t BDirectory::GetNextEntry(BEntry* entry, bool traverse)
{
	if (entry == NULL)
		return B_BAD_VALUE;
	const char* name;
	unsigned char type;
	ino_t inode;
	status_t status = NextName(&name, &type, &inode);
	if (status != B_OK) {
		entry->Unset();
		return status;
	}
	// Following a link needs a full lookup by path; otherwise the type and inode from the listing
	// are passed along with the shared folder handle.
	if (traverse)
		return entry->SetTo(join(fPath, name).c_str(), true);
	entry->SetFromDirectory(fFolder, fPath, name, type, inode);
	return B_OK;
}

status_t BDirectory::GetNextRef(entry_ref* ref)
{
	if (ref == NULL)
		return B_BAD_VALUE;
	const char* name;
	status_t status = NextName(&name);
	if (status != B_OK)
		return status;
	ref->device = fDevice;
	ref->directory = fInode;
	ref->dir_hint = fPath;
	return ref->set_name(name);
}

// Drops the listing, so the next request reads the folder anew and sees what has changed since.
status_t BDirectory::Rewind()
{
	status_t status = ReadError();
	if (status == B_OK) {
		rewinddir(fDir);
		fRead = false;
		fListed.clear();
		fNames.clear();
		fNextListed = 0;
	}
	return status;
}

// Starts the scan over before and after counting, so a caller in the middle of one begins again at
// the first entry. A folder that cannot be read counts as 0.
int32 BDirectory::CountEntries()
{
	if (Rewind() != B_OK)
		return 0;
	int32 count = 0;
	const char* name;
	while (NextName(&name) == B_OK)
		count++;
	Rewind();
	return count;
}

bool BDirectory::Contains(const char* path, int32 nodeFlags) const
{
	if (path == NULL || fStatus != B_OK)
		return false;
	std::string full;
	if (path[0] == '/') {
		full = clean(path);
		// The match must end at a slash or at the end of the path: "/home/ab" is not in "/home/a".
		// The root is exempt, as its path is itself the slash.
		if (full.compare(0, fPath.size(), fPath) != 0
			|| (full.size() > fPath.size() && full[fPath.size()] != '/' && fPath != "/"))
			return false;
	} else
		full = join(fPath, path);
	struct stat st;
	if (lstat(full.c_str(), &st) != 0)
		return false;
	// What is neither a folder nor a link counts as a file, sockets and devices included.
	int32 flavor = S_ISDIR(st.st_mode) ? B_DIRECTORY_NODE : S_ISLNK(st.st_mode) ? B_SYMLINK_NODE : B_FILE_NODE;
	return (flavor & nodeFlags) != 0;
}

status_t BDirectory::GetEntry(BEntry* entry) const
{
	if (entry == NULL)
		return B_BAD_VALUE;
	if (fStatus != B_OK) {
		entry->Unset();
		return fStatus;
	}
	return entry->SetTo(fPath.c_str());
}

status_t BDirectory::FindEntry(const char* path, BEntry* entry, bool traverse) const
{
	if (path == NULL || entry == NULL)
		return B_BAD_VALUE;
	status_t status = entry->SetTo(this, path, traverse);
	// SetTo may succeed for a name that is not there, so existence is checked separately.
	if (status == B_OK && !entry->Exists()) {
		entry->Unset();
		status = B_ENTRY_NOT_FOUND;
	}
	return status;
}

// path against the folder at folderPath (one whose status is folderStatus); absolute ones as
// they are.
static status_t path_in(status_t folderStatus, const std::string& folderPath, const char* path,
	std::string* full)
{
	if (path == NULL)
		return B_BAD_VALUE;
	if (folderStatus != B_OK)
		return folderStatus;
	*full = path[0] == '/' ? std::string(path) : join(folderPath, path);
	return B_OK;
}

// Without failIfExists a file already there is opened and emptied.
status_t BDirectory::CreateFile(const char* path, BFile* file, bool failIfExists)
{
	std::string full;
	status_t status = path_in(fStatus, fPath, path, &full);
	if (status != B_OK)
		return status;
	// Stands in when the caller wants no file back, and is gone again on return.
	BFile local;
	BFile* target = file != NULL ? file : &local;
	return target->SetTo(full.c_str(),
		B_READ_WRITE | B_CREATE_FILE | (failIfExists ? B_FAIL_IF_EXISTS : B_ERASE_FILE));
}

// Makes one level only and fails if the name is taken; dir is touched only once the folder is
// made.
status_t BDirectory::CreateDirectory(const char* path, BDirectory* dir)
{
	std::string full;
	status_t status = path_in(fStatus, fPath, path, &full);
	if (status != B_OK)
		return status;
	if (mkdir(full.c_str(), 0777) != 0)
		return b_from_errno(errno);
	return dir != NULL ? dir->SetTo(full.c_str()) : B_OK;
}

status_t create_directory(const char* path, mode_t mode)
{
	if (path == NULL || path[0] == '\0')
		return B_BAD_VALUE;
	std::string full = clean(absolute(path));
	// Makes each level in turn: "/a/b/c" gives "/a", "/a/b" and "/a/b/c". Starting at 1 skips the
	// leading slash.
	for (size_t at = 1; at <= full.size(); at++) {
		if (at != full.size() && full[at] != '/')
			continue;
		std::string part = full.substr(0, at);
		// EEXIST may also mean a file of that name. In the middle of the path the next mkdir then
		// fails; at the end the stat below finds it.
		if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
			return b_from_errno(errno);
	}
	struct stat st;
	if (stat(full.c_str(), &st) != 0)
		return b_from_errno(errno);
	return S_ISDIR(st.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
}
