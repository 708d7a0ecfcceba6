#pragma once

// Path helpers shared by the storage classes; not part of the kit's interface.

#include <Entry.h>

#include <memory>
#include <string>

namespace storage_paths {

// A folder's descriptor shared by the entries read from it.
struct folder_handle {
	int fd = -1;
	dev_t device = 0;
	ino_t inode = 0;
	~folder_handle();
};

// A node's descriptor held by more than one node; closed with the last of them.
struct node_descriptor {
	int fd = -1;
	~node_descriptor();
};

// The folder of a reference, opened and checked to still be that folder. A folder that a node of
// this thread still holds is handed out again, so that the files of one folder cost no open of
// it each.
status_t folder_of(const entry_ref& ref, std::shared_ptr<const folder_handle>* folder);

// While one lives on a thread, the folder last opened there stays open even when no node holds
// it, and is let go with the last one. A looper keeps one around each message, so that the files
// of a drop cost no open of their folder each.
class folder_keeper {
public:
	folder_keeper();
	~folder_keeper();
	folder_keeper(const folder_keeper&) = delete;
	folder_keeper& operator=(const folder_keeper&) = delete;
};

// The folder's path now, found through its descriptor.
status_t handle_path(const folder_handle& folder, std::string* path);

// The path made absolute against the working folder.
std::string absolute(const char* path);
// Removes empty and "." components and trailing slashes; keeps "..".
std::string clean(const std::string& absolutePath);
bool has_dot_dot(const std::string& cleanPath);
// Splits a clean absolute path other than "/" into its folder and leaf.
void split(const std::string& cleanPath, std::string* dir, std::string* leaf);
std::string join(const std::string& dir, const char* leaf);

// A reference to the entry named by path, links in the leaf not followed;
// the leaf itself need not exist, its folder must.
status_t ref_for_path(const char* path, entry_ref* ref);
// The folder that the last call with the same memo resolved, for many paths of one folder in a row.
struct folder_memo {
	std::string dir;
	std::string realDir;
	dev_t device = 0;
	ino_t inode = 0;
	status_t status = B_NO_INIT;
};
status_t ref_for_path(const char* path, entry_ref* ref, folder_memo* memo);
// The same with links followed, up to the system's link limit.
status_t ref_for_path_traversed(const char* path, entry_ref* ref);
// The folder of a reference, checked to still be the same folder.
status_t dir_of(const entry_ref& ref, std::string* dir);
status_t path_of(const entry_ref& ref, std::string* path);
// The same for a reference that may be NULL (B_BAD_VALUE).
status_t path_of(const entry_ref* ref, std::string* path);

} // namespace storage_paths
