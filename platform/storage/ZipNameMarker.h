#pragma once

#include <SupportDefs.h>

#include <string>

// Marks the names of a zip archive as UTF-8 (general-purpose bit 11, in the local and the
// central header of each entry) where they are well-formed UTF-8 beyond ASCII, so that readers
// that trust the flag show them as they are; Info-ZIP's zip leaves the flag unset. Nothing else
// changes: the two flag bytes of such entries are rewritten in place, the rest of the archive
// is neither read nor written. A damaged archive is refused before a byte outside its headers
// could be touched.
class ZipNameMarker {
public:
	// fd is open for reading and writing, and stays the caller's.
	explicit ZipNameMarker(int fd);

	// B_OK when every entry was looked at; B_BAD_DATA for an archive whose headers do not
	// agree (entries before the fault keep their mark); an error of the file's otherwise.
	status_t Mark();
	// Entries whose headers were marked.
	int32 CountMarked() const { return fMarked; }

	// Marks the archive at path.
	static status_t MarkFile(const char* path);

private:
	struct Directory;

	status_t FindDirectory(Directory* directory);
	status_t MarkEntry(const uint8* header, const std::string& name, const uint8* extra,
		uint16 extraLength, off_t centralOffset, off_t directoryStart);
	status_t Read(off_t offset, void* buffer, size_t length);
	status_t SetFlag(off_t offset, uint16 flags);

	int fFd;
	off_t fSize = 0;
	int32 fMarked = 0;
};
