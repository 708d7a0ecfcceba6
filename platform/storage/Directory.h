#pragma once

#include <Node.h>

#include <dirent.h>

class BEntry;

class BDirectory : public BNode {
public:
	BDirectory();
	BDirectory(const char* path);
	BDirectory(const entry_ref* ref);
	BDirectory(const BEntry* entry);
	virtual ~BDirectory();

	// B_OK when the folder exists and opens; B_ENTRY_NOT_FOUND when it does not;
	// B_NOT_A_DIRECTORY, B_PERMISSION_DENIED, ... otherwise.
	status_t SetTo(const char* path);
	status_t SetTo(const entry_ref* ref);
	status_t SetTo(const BEntry* entry);
	void Unset();

	// B_OK for each entry in turn ("." and ".." left out), B_ENTRY_NOT_FOUND after the last;
	// on an unusable folder, the error of SetTo every time.
	status_t GetNextEntry(BEntry* entry, bool traverse = false);
	status_t GetNextRef(entry_ref* ref);
	status_t Rewind();
	int32 CountEntries();

	bool Contains(const char* path, int32 nodeFlags = B_ANY_NODE) const;
	status_t GetEntry(BEntry* entry) const;
	status_t FindEntry(const char* path, BEntry* entry, bool traverse = false) const;
	status_t CreateFile(const char* path, class BFile* file, bool failIfExists = false);
	status_t CreateDirectory(const char* path, BDirectory* dir);
	const char* PathText() const { return fPath.c_str(); }

private:
	DIR* fDir = nullptr;
};

status_t create_directory(const char* path, mode_t mode);
