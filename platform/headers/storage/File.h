/*
 * Adds byte reads, writes, seeking and sizing to an open node, whose descriptor and status stay in
 * BNode; after a constructor, InitCheck() there gives the status.
 */
#pragma once

#include <Node.h>

class BFile : public BNode {
public:
	BFile();
	BFile(const entry_ref* ref, uint32 openMode);
	BFile(const BEntry* entry, uint32 openMode);
	BFile(const char* path, uint32 openMode);
	virtual ~BFile();

	/* These overloads hide BNode's SetTo(), so a call on a BFile must name a mode. */
	status_t SetTo(const entry_ref* ref, uint32 openMode);
	status_t SetTo(const BEntry* entry, uint32 openMode);
	status_t SetTo(const char* path, uint32 openMode);

	bool IsReadable() const;
	bool IsWritable() const;
	ssize_t Read(void* buffer, size_t size);
	ssize_t ReadAt(off_t location, void* buffer, size_t size);
	ssize_t Write(const void* buffer, size_t size);
	ssize_t WriteAt(off_t location, const void* buffer, size_t size);
	off_t Seek(off_t position, uint32 seekMode);
	off_t Position() const;
	status_t GetSize(off_t* size) const;
	status_t SetSize(off_t size);

private:
	/* Copied by the implicit copy operations, after BNode's own. */
	uint32 fMode = 0;
};
