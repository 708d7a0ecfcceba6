/*
 * Marks a mail as delivered with an empty file, whose presence alone is the mark. Its name joins a
 * key for the outbox with the mail's id, so that several outboxes can share one folder. Add writes
 * to the lasting folder only, while Has and Remove also look in the session folder.
 */
#include <DeliveredMarks.h>

#include <FindDirectory.h>
#include <Path.h>
#include <PrivateFolder.h>
#include <TemporaryFile.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where a daemon of an earlier version marked them: the runtime folder, which lasts a session.
std::string SessionFolder()
{
	BPath runtime;
	if (find_directory(B_USER_RUNTIME_DIRECTORY, &runtime) != B_OK)
		return "";
	return std::string(runtime.Path()) + "/tessolt-delivered";
}

bool IsPrivate(const std::string& folder)
{
	// lstat does not follow a link, so a link to a folder fails S_ISDIR. Mode 0700 passes; 0750
	// leaves 050 under the mask and does not.
	struct stat st;
	return !folder.empty() && lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
		&& st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

DeliveredMarks::DeliveredMarks(const std::string& outboxFolder)
	:
	fOutbox(outboxFolder)
{
}

std::string DeliveredMarks::Folder()
{
	return "/var/tmp/tessolt-delivered-" + std::to_string(getuid());
}

std::string DeliveredMarks::Key() const
{
	// Named after the outbox folder itself, however it is reached.
	struct stat outbox;
	if (stat(fOutbox.c_str(), &outbox) != 0)
		return "";
	char key[64];
	// Device 0x801 and inode 0x2a give "801-2a-".
	snprintf(key, sizeof(key), "%llx-%llx-", (unsigned long long)outbox.st_dev,
		(unsigned long long)outbox.st_ino);
	return key;
}

bool DeliveredMarks::Add(const std::string& id) const
{
	std::string key = Key();
	if (key.empty() || make_private_folder(Folder(), true) != B_OK)
		return false;
	int fd = open((Folder() + "/" + key + id).c_str(),
		O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (fd < 0)
		return false;
	// Syncing the file does not secure its name, so the folder is synced too before Add says true.
	bool made = fsync(fd) == 0;
	made = close(fd) == 0 && made;
	return made && TemporaryFile::SyncFolder(Folder()) == 0;
}

bool DeliveredMarks::Has(const std::string& id) const
{
	std::string key = Key();
	if (key.empty())
		return false;
	for (const std::string& folder : {Folder(), SessionFolder()}) {
		struct stat st;
		if (IsPrivate(folder) && lstat((folder + "/" + key + id).c_str(), &st) == 0
			&& S_ISREG(st.st_mode))
			return true;
	}
	return false;
}

void DeliveredMarks::Remove(const std::string& id) const
{
	std::string key = Key();
	if (key.empty())
		return;
	for (const std::string& folder : {Folder(), SessionFolder()}) {
		if (!folder.empty())
			unlink((folder + "/" + key + id).c_str());
	}
}
