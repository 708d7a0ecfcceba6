#pragma once

#include <Statable.h>
#include <StorageDefs.h>

#include <memory>
#include <string>

namespace storage_paths { struct folder_handle; }

class BDirectory;
class BPath;

// Names one entry by device, folder and leaf name. Linux cannot open a folder by its inode,
// so the reference also remembers the folder's path when it was made; that hint is checked
// against the device and inode before use and takes no part in equality.
struct entry_ref {
	entry_ref();
	entry_ref(dev_t dev, ino_t dir, const char* name);
	entry_ref(const entry_ref& other);
	entry_ref& operator=(const entry_ref& other);
	~entry_ref();

	status_t set_name(const char* name);

	bool operator==(const entry_ref& other) const;
	bool operator!=(const entry_ref& other) const { return !(*this == other); }

	dev_t device;
	ino_t directory;
	char* name;

	// The folder's path when the reference was made (implementation detail).
	std::string dir_hint;
};

// Resolves a path to a reference to its entry (links are not followed).
status_t get_ref_for_path(const char* path, entry_ref* ref);

class BEntry : public BStatable {
public:
	BEntry();
	BEntry(const char* path, bool traverse = false);
	BEntry(const entry_ref* ref, bool traverse = false);
	BEntry(const BDirectory* dir, const char* path, bool traverse = false);
	BEntry(const BEntry& other);
	BEntry& operator=(const BEntry& other);
	virtual ~BEntry();

	status_t InitCheck() const;
	status_t SetTo(const char* path, bool traverse = false);
	status_t SetTo(const entry_ref* ref, bool traverse = false);
	status_t SetTo(const BDirectory* dir, const char* path, bool traverse = false);
	void Unset();

	bool Exists() const;
	status_t GetRef(entry_ref* ref) const;
	// B_OK and the absolute path; an error when the entry is gone.
	status_t GetPath(BPath* path) const;
	status_t GetName(char* buffer) const; // at most B_FILE_NAME_LENGTH bytes with the NUL
	status_t GetParent(BEntry* entry) const;
	status_t Rename(const char* path, bool clobber = false);
	status_t MoveTo(BDirectory* dir, const char* path = NULL, bool clobber = false);
	status_t Remove();

	bool operator==(const BEntry& other) const;
	bool operator!=(const BEntry& other) const { return !(*this == other); }

	status_t GetStat(struct stat* st) const override;

private:
	friend class BDirectory;
	friend class BNode;

	status_t SetToChecked(const entry_ref& ref);
	// The entry's path now, B_ENTRY_NOT_FOUND when its folder is no longer where it was.
	status_t CurrentPath(std::string* path) const;
	void SetFromDirectory(const std::shared_ptr<const storage_paths::folder_handle>& folder,
		const std::string& dirPath, const char* name, unsigned char type, ino_t inode);

	status_t fStatus = B_NO_INIT;
	std::string fPath; // absolute, as resolved at SetTo
	entry_ref fRef;
	// Set for entries read from a folder: its descriptor and the type readdir gave.
	std::shared_ptr<const storage_paths::folder_handle> fFolder;
	unsigned char fType = 0;
	ino_t fInode = 0;
};
