/*
 * Records the size and modification time of each path it can read, walking into folders, and later
 * compares them with a fresh reading. Take() starts over each time, so FirstChanged() speaks of
 * the latest call.
 */
#include "ContentSnapshot.h"

#include <Directory.h>
#include <Entry.h>
#include <Path.h>

#include <sys/stat.h>

void CContentSnapshot::Take(const std::vector<std::string>& paths)
{
	fItems.clear();
	fTotal = 0;
	for (const std::string& path : paths)
		Add(path);
}

void CContentSnapshot::Add(const std::string& path)
{
	// Links are not followed, so a link that points back up its own folder cannot make this
	// recurse for ever.
	BEntry entry(path.c_str(), false);
	struct stat st;
	if (entry.GetStat(&st) != B_OK)
		return;
	fItems.push_back({path, st.st_size, st.st_mtim});
	if (!S_ISDIR(st.st_mode)) {
		fTotal += st.st_size;
		return;
	}
	// A file added to or removed from a folder changes the folder's time.
	BDirectory folder(&entry);
	BEntry child;
	BPath childPath;
	while (folder.GetNextEntry(&child, false) == B_OK) {
		if (child.GetPath(&childPath) == B_OK)
			Add(childPath.Path());
	}
}

std::string CContentSnapshot::FirstChanged() const
{
	for (const Item& item : fItems) {
		BEntry entry(item.path.c_str(), false);
		struct stat st;
		if (entry.GetStat(&st) != B_OK || st.st_size != item.size
			|| st.st_mtim.tv_sec != item.modified.tv_sec || st.st_mtim.tv_nsec != item.modified.tv_nsec)
			return item.path;
	}
	return "";
}
