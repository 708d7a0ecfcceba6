/*
 * Names a file by its folder and leaf: an entry_ref holds the folder's device and inode, the leaf
 * name and the folder's path as a hint. The SetTo overloads all end in SetToChecked, which fills
 * fRef and fPath, or leave the error in fStatus for later calls to return. An entry read from a
 * folder is filled by SetFromDirectory instead and shares that folder's open handle through
 * fFolder. Rename and Remove work on paths, so they first ask CurrentPath where the file is now.
 */
#include <Entry.h>

#include <Directory.h>
#include <Path.h>

#include "StoragePaths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

using namespace storage_paths;

entry_ref::entry_ref()
	: device(-1), directory(-1), name(NULL)
{
}

entry_ref::entry_ref(dev_t dev, ino_t dir, const char* leaf)
	: device(dev), directory(dir), name(NULL)
{
	// set_name reads name and may free it, so the initializer list has to set it to NULL first.
	set_name(leaf);
}

entry_ref::entry_ref(const entry_ref& other)
	: device(other.device), directory(other.directory), name(NULL), dir_hint(other.dir_hint)
{
	set_name(other.name);
}

entry_ref& entry_ref::operator=(const entry_ref& other)
{
	if (this != &other) {
		device = other.device;
		directory = other.directory;
		dir_hint = other.dir_hint;
		set_name(other.name);
	}
	return *this;
}

entry_ref::~entry_ref()
{
	free(name);
}

// NULL clears the name. On B_NO_MEMORY the old name stays.
status_t entry_ref::set_name(const char* newName)
{
	// A folder's entries reuse one reference: the old name's block is kept when the new fits.
	size_t length = newName != NULL ? strlen(newName) : 0;
	// Strictly less leaves room for the terminator: a block of 24 usable bytes takes a name of up
	// to 23.
	if (newName != NULL && name != NULL && length < malloc_usable_size(name)) {
		// newName may point into name itself, hence memmove.
		memmove(name, newName, length + 1);
		return B_OK;
	}
	char* copy = NULL;
	if (newName != NULL && (copy = strdup(newName)) == NULL)
		return B_NO_MEMORY;
	// Freed only after the copy is made, since newName may lie in the old block.
	free(name);
	name = copy;
	return B_OK;
}

// dir_hint is left out: the same folder may be known under different paths. Two references without
// a name are equal when their folders are.
bool entry_ref::operator==(const entry_ref& other) const
{
	if (device != other.device || directory != other.directory)
		return false;
	if (name == NULL || other.name == NULL)
		return name == other.name;
	return strcmp(name, other.name) == 0;
}

status_t get_ref_for_path(const char* path, entry_ref* ref)
{
	return ref_for_path(path, ref);
}

BEntry::BEntry()
{
}

BEntry::BEntry(const char* path, bool traverse)
{
	SetTo(path, traverse);
}

BEntry::BEntry(const entry_ref* ref, bool traverse)
{
	SetTo(ref, traverse);
}

BEntry::BEntry(const BDirectory* dir, const char* path, bool traverse)
{
	SetTo(dir, path, traverse);
}

// The copy shares the open folder handle through fFolder.
BEntry::BEntry(const BEntry& other)
	: BStatable(), fStatus(other.fStatus), fPath(other.fPath), fRef(other.fRef),
	fFolder(other.fFolder), fType(other.fType), fInode(other.fInode)
{
}

BEntry& BEntry::operator=(const BEntry& other)
{
	fStatus = other.fStatus;
	fPath = other.fPath;
	fRef = other.fRef;
	fFolder = other.fFolder;
	fType = other.fType;
	fInode = other.fInode;
	return *this;
}

BEntry::~BEntry()
{
}

status_t BEntry::InitCheck() const
{
	return fStatus;
}

status_t BEntry::SetTo(const char* path, bool traverse)
{
	Unset();
	if (path == NULL)
		return fStatus = B_BAD_VALUE;
	entry_ref ref;
	status_t status = traverse ? ref_for_path_traversed(path, &ref) : ref_for_path(path, &ref);
	if (status != B_OK)
		return fStatus = status;
	return SetToChecked(ref);
}

// path_of has to succeed even without traverse, so a reference whose folder cannot be located is
// refused here.
status_t BEntry::SetTo(const entry_ref* ref, bool traverse)
{
	Unset();
	if (ref == NULL || ref->name == NULL)
		return fStatus = B_BAD_VALUE;
	std::string path;
	status_t status = path_of(*ref, &path);
	if (status != B_OK)
		return fStatus = status;
	if (traverse)
		return SetTo(path.c_str(), true);
	return SetToChecked(*ref);
}

// An absolute path makes dir irrelevant, even a NULL one.
status_t BEntry::SetTo(const BDirectory* dir, const char* path, bool traverse)
{
	if (path != NULL && path[0] == '/')
		return SetTo(path, traverse);
	Unset();
	if (dir == NULL || path == NULL || dir->InitCheck() != B_OK)
		return fStatus = B_BAD_VALUE;
	return SetTo(join(dir->PathText(), path).c_str(), traverse);
}

status_t BEntry::SetToChecked(const entry_ref& ref)
{
	fRef = ref;
	// The name "." stands for the folder itself, so the hint alone is then the whole path.
	fPath = strcmp(ref.name, ".") == 0 ? ref.dir_hint : join(ref.dir_hint, ref.name);
	return fStatus = B_OK;
}

void BEntry::Unset()
{
	fStatus = B_NO_INIT;
	fPath.clear();
	fRef = entry_ref();
	fFolder.reset();
	fType = 0;
	fInode = 0;
}

// Links are not followed, so a link whose target is gone still exists. An unset entry does not.
bool BEntry::Exists() const
{
	struct stat st;
	return GetStat(&st) == B_OK;
}

status_t BEntry::GetRef(entry_ref* ref) const
{
	if (ref == NULL)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	*ref = fRef;
	return B_OK;
}

status_t BEntry::GetPath(BPath* path) const
{
	if (path == NULL)
		return B_BAD_VALUE;
	// Device and inode must both match. fRef.device is the folder's, so a mount point, being on
	// another device, takes the slower way below.
	struct stat st;
	// An entry read from a folder: its old path still naming the same file is the path now.
	if (fStatus == B_OK && fFolder != NULL && lstat(fPath.c_str(), &st) == 0 && st.st_ino == fInode
		&& st.st_dev == fRef.device)
		return path->SetTo(fPath.c_str());
	std::string full;
	status_t status = GetStat(&st);
	if (status == B_OK)
		status = CurrentPath(&full);
	if (status == B_OK)
		status = path->SetTo(full.c_str());
	if (status != B_OK)
		path->Unset();
	return status;
}

// buffer needs room for B_FILE_NAME_LENGTH bytes; a longer name is cut to fit with its terminator.
// On an unset entry it becomes the empty string.
status_t BEntry::GetName(char* buffer) const
{
	if (buffer == NULL)
		return B_BAD_VALUE;
	buffer[0] = '\0';
	if (fStatus != B_OK)
		return fStatus;
	size_t length = strnlen(fRef.name, B_FILE_NAME_LENGTH - 1);
	memcpy(buffer, fRef.name, length);
	buffer[length] = '\0';
	return B_OK;
}

status_t BEntry::GetParent(BEntry* entry) const
{
	if (entry == NULL)
		return B_BAD_VALUE;
	std::string dir;
	status_t status = fStatus != B_OK ? fStatus : dir_of(fRef, &dir);
	if (status == B_OK && strcmp(fRef.name, ".") == 0)
		status = B_ENTRY_NOT_FOUND; // the root has no parent
	if (status != B_OK) {
		entry->Unset();
		return status;
	}
	return entry->SetTo(dir.c_str());
}

// A relative path counts from this entry's folder, not from the working directory. On success the
// entry names the file's new place.
status_t BEntry::Rename(const char* path, bool clobber)
{
	if (path == NULL || path[0] == '\0')
		return B_BAD_VALUE;
	std::string from;
	status_t status = CurrentPath(&from);
	if (status != B_OK)
		return status;
	std::string to = path[0] == '/' ? std::string(path) : join(fRef.dir_hint, path);
	if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), clobber ? 0 : RENAME_NOREPLACE) != 0) {
		// With clobber no flag was passed, so EINVAL is then a real error, such as moving a folder
		// into itself.
		if (errno != EINVAL || clobber)
			return b_from_errno(errno);
		// The file system cannot refuse to replace: link and unlink refuses for us.
		if (link(from.c_str(), to.c_str()) != 0)
			return b_from_errno(errno);
		unlink(from.c_str());
	}
	return SetTo(to.c_str());
}

// A NULL path keeps the present leaf name.
status_t BEntry::MoveTo(BDirectory* dir, const char* path, bool clobber)
{
	if (dir == NULL || dir->InitCheck() != B_OK || fStatus != B_OK)
		return B_BAD_VALUE;
	if (path != NULL && path[0] == '/')
		return Rename(path, clobber);
	std::string to = join(dir->PathText(), path != NULL ? path : fRef.name);
	return Rename(to.c_str(), clobber);
}

status_t BEntry::Remove()
{
	std::string full;
	status_t status = CurrentPath(&full);
	if (status != B_OK)
		return status;
	struct stat st;
	if (lstat(full.c_str(), &st) != 0)
		return b_from_errno(errno);
	// rmdir takes only an empty folder. Since lstat does not follow links, a link to a folder is
	// unlinked and its target stays.
	if ((S_ISDIR(st.st_mode) ? rmdir(full.c_str()) : unlink(full.c_str())) != 0)
		return b_from_errno(errno);
	return B_OK;
}

// Unset entries are equal when they hold the same error; the disk is not asked.
bool BEntry::operator==(const BEntry& other) const
{
	if (fStatus != B_OK || other.fStatus != B_OK)
		return fStatus == other.fStatus;
	return fRef == other.fRef;
}

status_t BEntry::GetStat(struct stat* st) const
{
	if (st == NULL)
		return B_BAD_VALUE;
	// Looking up the leaf from the open descriptor still works after the folder itself has been
	// moved.
	if (fStatus == B_OK && fFolder != NULL)
		return fstatat(fFolder->fd, fRef.name, st, AT_SYMLINK_NOFOLLOW) == 0 ? B_OK : b_from_errno(errno);
	std::string full;
	status_t status = CurrentPath(&full);
	if (status != B_OK)
		return status;
	return lstat(full.c_str(), st) == 0 ? B_OK : b_from_errno(errno);
}

status_t BEntry::CurrentPath(std::string* path) const
{
	if (fStatus != B_OK)
		return fStatus;
	status_t status = path_of(fRef, path);
	if (status == B_OK || fFolder == NULL)
		return status;
	// The folder has moved: its descriptor still knows where it is.
	std::string dir;
	status = handle_path(*fFolder, &dir);
	if (status == B_OK)
		*path = join(dir, fRef.name);
	return status;
}

// Does not go through Unset, so every field has to be written here or the previous entry's value
// would remain. folder and name must not be NULL.
void BEntry::SetFromDirectory(const std::shared_ptr<const folder_handle>& folder,
	const std::string& dirPath, const char* name, unsigned char type, ino_t inode)
{
	fRef.device = folder->device;
	fRef.directory = folder->inode;
	fRef.dir_hint = dirPath;
	fRef.set_name(name);
	// Built in place: a folder's entries reuse one entry object.
	fPath.assign(dirPath);
	if (!fPath.empty() && fPath.back() != '/')
		fPath += '/';
	fPath += name;
	// Comparing first spares the reference count a change for each further entry of the same
	// folder.
	if (fFolder != folder)
		fFolder = folder;
	fType = type;
	fInode = inode;
	fStatus = B_OK;
}
