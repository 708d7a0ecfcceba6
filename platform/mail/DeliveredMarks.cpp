/*
 * A mark is an empty file in a private folder, its name joining the outbox's device and inode
 * numbers to the mail's id. Path builds that name, and Add and Has go on only when Ready accepts
 * the folder.
 */
#include <DeliveredMarks.h>

#include <FindDirectory.h>
#include <Path.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

DeliveredMarks::DeliveredMarks(const std::string& outboxFolder)
	:
	fOutbox(outboxFolder)
{
}

std::string DeliveredMarks::Path(const std::string& id) const
{
	// Named after the outbox folder itself, however it is reached.
	BPath runtime;
	struct stat outbox;
	if (find_directory(B_USER_RUNTIME_DIRECTORY, &runtime, true) != B_OK
		|| stat(fOutbox.c_str(), &outbox) != 0)
		return "";
	char key[64];
	snprintf(key, sizeof(key), "%llx-%llx-", (unsigned long long)outbox.st_dev,
		(unsigned long long)outbox.st_ino);
	// Device 0x801, inode 0xff and id "m1" give ".../tessolt-delivered/801-ff-m1".
	return std::string(runtime.Path()) + "/tessolt-delivered/" + key + id;
}

bool DeliveredMarks::Ready() const
{
	std::string path = Path("");
	if (path.empty())
		return false;
	std::string folder = path.substr(0, path.rfind('/'));
	if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
		return false;
	struct stat st;
	// lstat refuses a link in the folder's place; a folder of another user or open to group or
	// others fails too.
	return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()
		&& (st.st_mode & 077) == 0;
}

bool DeliveredMarks::Add(const std::string& id) const
{
	if (!Ready())
		return false;
	int fd = open(Path(id).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (fd < 0)
		return false;
	bool made = fsync(fd) == 0;
	// close stands first so that it runs even when fsync failed.
	return close(fd) == 0 && made;
}

bool DeliveredMarks::Has(const std::string& id) const
{
	std::string path = Path(id);
	struct stat st;
	return !path.empty() && Ready() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void DeliveredMarks::Remove(const std::string& id) const
{
	std::string path = Path(id);
	if (!path.empty())
		unlink(path.c_str());
}
