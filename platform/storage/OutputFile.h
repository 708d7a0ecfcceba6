#pragma once

#include <SupportDefs.h>

// Buffered writing to a file descriptor that starts the disk writes as it goes, so that the
// final Sync has little left to wait for.
class OutputFile {
public:
	explicit OutputFile(int fd);
	~OutputFile();

	// Pages already on the disk are let go of as it goes, unless the file is read again at once.
	void KeepCached() { fKeepCached = true; }

	bool Write(const char* data, size_t length);
	bool Write(const char* text);
	// Room for length bytes at the end of the buffer, filled by the caller and then
	// handed over with Commit; NULL after a fault.
	char* Reserve(size_t length);
	void Commit(size_t length);

	// Writes what is buffered and waits until all of it is on the disk.
	bool Sync();
	// The errno of the first fault, 0 when there was none.
	int Error() const { return fError; }
	off_t Written() const { return fWritten; }

private:
	bool Flush();
	void StartWriteback();

	int fFD;
	char* fBuffer = nullptr;
	size_t fCapacity = 0;
	size_t fUsed = 0;
	off_t fWritten = 0;     // bytes handed to the kernel
	off_t fQueued = 0;      // bytes whose writeback has been started
	off_t fSettled = 0;     // bytes known to be on the disk
	int fError = 0;
	bool fKeepCached = false;
};
