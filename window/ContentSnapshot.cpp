/*
 * Records the size and modification time of the given paths and of what lies under the folders
 * among them, then finds the first that no longer matches the disk. Take fills the list that
 * FirstChanged compares, so it must run first. One file can be left out, so that its appearing in
 * a folder does not count as a change.
 */
#include "ContentSnapshot.h"

#include <Directory.h>
#include <Entry.h>
#include <Path.h>

#include <algorithm>
#include <sys/stat.h>

void CContentSnapshot::Take(const std::vector<std::string>& paths, const std::string& leftOut)
{
	fItems.clear();
	fTotal = 0;
	fLeftOutName.clear();
	fLeftOutFolder = 0;
	size_t slash = leftOut.rfind('/');
	struct stat st;
	// For /a/b.zip the folder is /a and the name b.zip; for /b.zip the slash is at 0 and the
	// folder is the root.
	if (slash != std::string::npos
		&& BEntry(slash == 0 ? "/" : leftOut.substr(0, slash).c_str(), false).GetStat(&st) == B_OK) {
		fLeftOutName = leftOut.substr(slash + 1);
		fLeftOutDevice = st.st_dev;
		fLeftOutFolder = st.st_ino;
	}
	for (const std::string& path : paths)
		Add(path);
}

void CContentSnapshot::Add(const std::string& path)
{
	// Links are not followed, so a link to a parent folder cannot make the walk endless.
	BEntry entry(path.c_str(), false);
	struct stat st;
	if (entry.GetStat(&st) != B_OK)
		return;
	// Device and inode identify the folder however its path is spelled.
	bool holdsLeftOut = S_ISDIR(st.st_mode) && !fLeftOutName.empty() && st.st_dev == fLeftOutDevice
		&& st.st_ino == fLeftOutFolder;
	fItems.push_back({path, st.st_size, st.st_mtim, holdsLeftOut, {}});
	if (!S_ISDIR(st.st_mode)) {
		fTotal += st.st_size;
		return;
	}
	// Must come before the walk below, which adds items and so moves back() on to a child.
	if (holdsLeftOut)
		fItems.back().names = Names(path);
	// A file added to or removed from a folder changes the folder's time.
	BDirectory folder(&entry);
	BEntry child;
	BPath childPath;
	char name[B_FILE_NAME_LENGTH];
	while (folder.GetNextEntry(&child, false) == B_OK) {
		if (holdsLeftOut && child.GetName(name) == B_OK && fLeftOutName == name)
			continue;
		if (child.GetPath(&childPath) == B_OK)
			Add(childPath.Path());
	}
}

// The sorted names in a folder, the left-out file's not among them.
std::vector<std::string> CContentSnapshot::Names(const std::string& path) const
{
	std::vector<std::string> names;
	BDirectory folder(path.c_str());
	BEntry child;
	char name[B_FILE_NAME_LENGTH];
	while (folder.GetNextEntry(&child, false) == B_OK) {
		if (child.GetName(name) == B_OK && fLeftOutName != name)
			names.push_back(name);
	}
	// Directory order is not fixed, so unsorted lists of the same names could differ.
	std::sort(names.begin(), names.end());
	return names;
}

std::string CContentSnapshot::FirstChanged() const
{
	for (const Item& item : fItems) {
		BEntry entry(item.path.c_str(), false);
		struct stat st;
		if (entry.GetStat(&st) != B_OK)
			return item.path;
		if (st.st_size == item.size && st.st_mtim.tv_sec == item.modified.tv_sec
			&& st.st_mtim.tv_nsec == item.modified.tv_nsec)
			continue;
		// The archive's own coming changes its folder's time: there only other names count.
		if (!item.holdsLeftOut || !S_ISDIR(st.st_mode) || Names(item.path) != item.names)
			return item.path;
	}
	return "";
}
