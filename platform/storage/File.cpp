/*
 * Opens a file and passes reads, writes and seeks on to the inherited descriptor. A path is turned
 * into a reference and then opened like one, while a BEntry is opened through SetToEntry. fMode is
 * cleared before an open and set after a successful one, and IsReadable and IsWritable answer from
 * it. The transfer and position calls return fStatus while nothing is open, and a failed system
 * call comes back as an error code in place of the count or offset.
 */
#include <File.h>

#include <Entry.h>

#include "StoragePaths.h"

#include <unistd.h>

using namespace storage_paths;

// A file follows links to what they name, and a folder opens read-only.

static const uint32 kOpenFlags = O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC | O_APPEND;

BFile::BFile()
{
}

BFile::BFile(const entry_ref* ref, uint32 openMode)
{
	SetTo(ref, openMode);
}

BFile::BFile(const BEntry* entry, uint32 openMode)
{
	SetTo(entry, openMode);
}

BFile::BFile(const char* path, uint32 openMode)
{
	SetTo(path, openMode);
}

BFile::~BFile()
{
}

status_t BFile::SetTo(const entry_ref* ref, uint32 openMode)
{
	Unset();
	fMode = 0;
	std::string path;
	status_t status = path_of(ref, &path);
	if (status != B_OK)
		return fStatus = status;
	// The open gets only the bits in kOpenFlags, while fMode keeps the mode as the caller gave it.
	status = SetToPath(path, openMode & kOpenFlags);
	if (status == B_OK)
		fMode = openMode;
	return status;
}

status_t BFile::SetTo(const BEntry* entry, uint32 openMode)
{
	fMode = 0;
	status_t status = SetToEntry(entry, openMode & kOpenFlags);
	if (status == B_OK)
		fMode = openMode;
	return status;
}

status_t BFile::SetTo(const char* path, uint32 openMode)
{
	Unset();
	fMode = 0;
	entry_ref ref;
	status_t status = ref_for_path(path, &ref);
	if (status != B_OK)
		return fStatus = status;
	return SetTo(&ref, openMode);
}

bool BFile::IsReadable() const
{
	// O_RDONLY is 0 and cannot be tested as a bit, so the access bits are compared as a whole. A
	// cleared fMode would pass for readable, hence the status check.
	return fStatus == B_OK && (fMode & O_ACCMODE) != O_WRONLY;
}

bool BFile::IsWritable() const
{
	return fStatus == B_OK && (fMode & O_ACCMODE) != O_RDONLY;
}

ssize_t BFile::Read(void* buffer, size_t size)
{
	if (fStatus != B_OK)
		return fStatus;
	// May return fewer bytes than asked; 0 is the end of the file.
	ssize_t got = read(fd, buffer, size);
	return got >= 0 ? got : b_from_errno(errno);
}

ssize_t BFile::ReadAt(off_t location, void* buffer, size_t size)
{
	if (fStatus != B_OK)
		return fStatus;
	// pread leaves the position used by Read and Write where it was.
	ssize_t got = pread(fd, buffer, size, location);
	return got >= 0 ? got : b_from_errno(errno);
}

ssize_t BFile::Write(const void* buffer, size_t size)
{
	if (fStatus != B_OK)
		return fStatus;
	// A short count is possible, and the caller has to write the rest.
	ssize_t put = write(fd, buffer, size);
	return put >= 0 ? put : b_from_errno(errno);
}

ssize_t BFile::WriteAt(off_t location, const void* buffer, size_t size)
{
	if (fStatus != B_OK)
		return fStatus;
	// On Linux a file opened with O_APPEND gets the bytes at its end, whatever location says.
	ssize_t put = pwrite(fd, buffer, size, location);
	return put >= 0 ? put : b_from_errno(errno);
}

off_t BFile::Seek(off_t position, uint32 seekMode)
{
	if (fStatus != B_OK)
		return fStatus;
	off_t at = lseek(fd, position, (int)seekMode);
	return at >= 0 ? at : b_from_errno(errno);
}

off_t BFile::Position() const
{
	if (fStatus != B_OK)
		return fStatus;
	off_t at = lseek(fd, 0, SEEK_CUR);
	return at >= 0 ? at : b_from_errno(errno);
}

status_t BFile::GetSize(off_t* size) const
{
	return BStatable::GetSize(size);
}

status_t BFile::SetSize(off_t size)
{
	if (fStatus != B_OK)
		return fStatus;
	// Growing fills with zeros. The position does not move: cut to 10 bytes while at 100, the next
	// Write starts at 100 and leaves zeros between.
	return ftruncate(fd, size) == 0 ? B_OK : b_from_errno(errno);
}
