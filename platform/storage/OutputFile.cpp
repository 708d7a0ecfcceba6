#include <OutputFile.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const size_t kBufferSize = 2 << 20;
// Writeback is started every kWritebackStep bytes; the step before the last is waited for and
// dropped from the page cache, so that dirty pages stay few however large the file grows.
const off_t kWritebackStep = 8 << 20;

} // namespace

OutputFile::OutputFile(int fd)
	:
	fFD(fd)
{
}

OutputFile::~OutputFile()
{
	free(fBuffer);
}

char* OutputFile::Reserve(size_t length)
{
	if (fError != 0)
		return NULL;
	if (fBuffer == NULL || fUsed + length > fCapacity) {
		if (!Flush())
			return NULL;
		size_t capacity = std::max(kBufferSize, length);
		if (capacity > fCapacity) {
			char* grown = static_cast<char*>(realloc(fBuffer, capacity));
			if (grown == NULL) {
				fError = ENOMEM;
				return NULL;
			}
			fBuffer = grown;
			fCapacity = capacity;
		}
	}
	return fBuffer + fUsed;
}

void OutputFile::Commit(size_t length)
{
	fUsed += length;
}

bool OutputFile::Write(const char* data, size_t length)
{
	char* room = Reserve(length);
	if (room == NULL)
		return false;
	memcpy(room, data, length);
	Commit(length);
	return true;
}

bool OutputFile::Write(const char* text)
{
	return Write(text, strlen(text));
}

bool OutputFile::Flush()
{
	if (fError != 0)
		return false;
	size_t done = 0;
	while (done < fUsed) {
		ssize_t wrote = write(fFD, fBuffer + done, fUsed - done);
		if (wrote < 0) {
			if (errno == EINTR)
				continue;
			fError = errno;
			return false;
		}
		if (wrote == 0) {
			fError = ENOSPC;
			return false;
		}
		done += wrote;
	}
	fWritten += fUsed;
	fUsed = 0;
	if (fWritten - fQueued >= kWritebackStep)
		StartWriteback();
	return true;
}

void OutputFile::StartWriteback()
{
	// Failures here are only lost speed: Sync reports real write faults.
	sync_file_range(fFD, fQueued, fWritten - fQueued, SYNC_FILE_RANGE_WRITE);
	if (fQueued > fSettled) {
		sync_file_range(fFD, fSettled, fQueued - fSettled,
			SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
		if (!fKeepCached)
			posix_fadvise(fFD, fSettled, fQueued - fSettled, POSIX_FADV_DONTNEED);
		fSettled = fQueued;
	}
	fQueued = fWritten;
}

bool OutputFile::Sync()
{
	if (!Flush())
		return false;
	if (fsync(fFD) != 0) {
		fError = errno;
		return false;
	}
	return true;
}
