#pragma once

#include <Entry.h>
#include <Node.h>

#include <dirent.h>

#include <string>
#include <vector>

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

	// B_OK for each entry in turn, in the byte order of their names ("." and ".." left out),
	// B_ENTRY_NOT_FOUND after the last;
	// on an unusable folder, the error of SetTo every time (B_NO_INIT when SetTo found nothing),
	// never B_ENTRY_NOT_FOUND.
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
	status_t ReadError() const;
	status_t NextName(const char** name, unsigned char* type = NULL, ino_t* inode = NULL);
	status_t ReadSorted();

	struct Listed {
		uint64 key[2]; // the name's first 16 bytes, big-endian, zero-padded: most orders end here
		uint32 offset; // of the name in fNames
		uint32 length;
		unsigned char type;
		ino_t inode;
	};
	// The folder's entries, read and sorted at the first request after opening or Rewind; their
	// names one after the other, each with its NUL.
	std::vector<Listed> fListed;
	std::string fNames;
	size_t fNextListed = 0;
	bool fRead = false;
	status_t fListStatus = B_OK;
	DIR* fDir = nullptr;
	dev_t fDevice = 0;
	ino_t fInode = 0;
	std::shared_ptr<storage_paths::folder_handle> fFolder;
};

status_t create_directory(const char* path, mode_t mode);
