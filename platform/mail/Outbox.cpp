/*
 * Keeps mails that wait for delivery as pairs of files in one folder, the message in an .eml file
 * and its delivery record in a .state file of the same id. Queue puts the record in place before
 * the message and MarkSent takes the message away before the record; Entries goes by the messages,
 * so a mail is listed only between these two steps. Files get their final names by a rename, so
 * readers do not meet half-written ones. Tidy removes what an interrupted step left behind.
 */
#include <Outbox.h>

#include <FindDirectory.h>
#include <MailComposer.h>
#include <MakeFolders.h>
#include <OutputFile.h>
#include <Path.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The leading dot keeps unfinished files out of Entries, and Tidy knows them by this prefix.
const char* kTemporaryPrefix = ".new-";
const time_t kStaleAge = 3600;

// Syncing a file secures its data but not its name; a rename or removal is lasting once the folder
// is synced.
int SyncFolder(const std::string& path)
{
	int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return errno;
	int fault = fsync(fd) == 0 ? 0 : errno;
	close(fd);
	return fault;
}

// The time comes first, so ids sorted as text follow the local clock to the second. The random
// part is padded to eight digits and tells apart mails of the same second.
std::string NewId()
{
	char stamp[32];
	time_t now = time(NULL);
	struct tm local;
	localtime_r(&now, &local);
	strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
	uint32 random = 0;
	if (getrandom(&random, sizeof(random), 0) != sizeof(random))
		random = (uint32)getpid() ^ (uint32)clock();
	char id[64];
	snprintf(id, sizeof(id), "%s-%08x", stamp, random);
	return id;
}

bool EndsWith(const std::string& text, const char* end)
{
	size_t length = strlen(end);
	// Without the length test the subtraction would wrap round for a shorter text and compare
	// would throw.
	return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// Writes text to path through a temporary file; with noReplace an existing path is kept and
// EEXIST returned.
int WriteWhole(const std::string& folder, const std::string& path, const std::string& text,
	bool durable, bool noReplace)
{
	std::string temporary = folder + "/" + kTemporaryPrefix + "XXXXXX";
	int fd = mkostemp(&temporary[0], O_CLOEXEC);
	if (fd < 0)
		return errno;
	int fault = 0;
	if (write(fd, text.data(), text.size()) != (ssize_t)text.size())
		fault = errno != 0 ? errno : ENOSPC;
	if (fault == 0 && durable && fsync(fd) != 0)
		fault = errno;
	// close runs after an earlier fault too, but the first fault is the one returned.
	if (close(fd) != 0 && fault == 0)
		fault = errno;
	if (fault == 0) {
		// The kernel tests and renames in one step, so two processes with the same id cannot both
		// take it.
		int result = noReplace
			? renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE)
			: rename(temporary.c_str(), path.c_str());
		if (result != 0)
			fault = errno;
	}
	if (fault != 0)
		unlink(temporary.c_str());
	return fault;
}

} // namespace

Outbox::Outbox()
{
	BPath home;
	std::string base = find_directory(B_USER_DIRECTORY, &home) == B_OK ? home.Path() : "/tmp";
	fFolder = base + "/mail/out";
	fSentFolder = base + "/mail/sent";
}

std::string Outbox::MessagePath(const std::string& id) const
{
	return fFolder + "/" + id + ".eml";
}

std::string Outbox::StatePath(const std::string& id) const
{
	return fFolder + "/" + id + ".state";
}

status_t Outbox::Prepare(std::string* error) const
{
	for (const std::string* folder : {&fFolder, &fSentFolder}) {
		int fault = make_folders(*folder, 0700);
		if (fault != 0) {
			*error = "The mail folder " + *folder + " cannot be made: " + strerror(fault) + ".";
			return b_from_errno(fault);
		}
	}
	return B_OK;
}

status_t Outbox::Queue(MailComposer& composer, const std::string& sender, bool removeWhenSent,
	std::string* id, std::string* error) const
{
	status_t status = Prepare(error);
	if (status != B_OK)
		return status;

	// The message is written under a temporary name because its id is settled only when a free
	// record name is found.
	std::string temporary = fFolder + "/" + kTemporaryPrefix + "XXXXXX";
	int fd = mkostemp(&temporary[0], O_CLOEXEC);
	if (fd < 0) {
		int fault = errno;
		*error = "The mail cannot be put into the outbox " + fFolder + ": " + strerror(fault)
			+ ".";
		return b_from_errno(fault);
	}

	std::string fault;
	bool outputFault = false;
	{
		// The block ends output while the descriptor is still open; close follows after it.
		OutputFile output(fd);
		status = composer.WriteTo(output, &fault, &outputFault);
		if (status == B_OK && !output.Sync()) {
			outputFault = true;
			fault = strerror(output.Error());
			status = b_from_errno(output.Error());
		}
	}
	if (close(fd) != 0 && status == B_OK) {
		outputFault = true;
		fault = strerror(errno);
		status = b_from_errno(errno);
	}
	if (status != B_OK) {
		// A fault of the composer already reads as a full message; only a fault in writing gets
		// the outbox named in front.
		unlink(temporary.c_str());
		*error = outputFault ? "The mail cannot be put into the outbox " + fFolder + ": "
			+ fault + "." : fault;
		return status;
	}

	OutboxEntry entry;
	entry.fSender = sender;
	entry.fRecipients = composer.Recipients();
	entry.fSubject = composer.Subject();
	entry.fCreated = time(NULL);
	entry.fRemoveWhenSent = removeWhenSent;
	// Starting as EEXIST lets the loop begin. A taken id leads to a new one, up to eight tries;
	// any other result ends the loop.
	int written = EEXIST;
	for (int attempt = 0; attempt < 8 && written == EEXIST; attempt++) {
		entry.fId = NewId();
		written = WriteWhole(fFolder, StatePath(entry.fId), entry.Text(), true, true);
	}
	// The record exists by now, so Entries does not find the message without it. If the rename
	// fails, the record is taken back.
	if (written == 0 && renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD,
			MessagePath(entry.fId).c_str(), RENAME_NOREPLACE) != 0) {
		written = errno;
		unlink(StatePath(entry.fId).c_str());
	}
	if (written == 0)
		written = SyncFolder(fFolder);
	if (written != 0) {
		unlink(temporary.c_str());
		*error = "The mail cannot be put into the outbox " + fFolder + ": "
			+ strerror(written) + ".";
		return b_from_errno(written);
	}
	*id = entry.fId;
	return B_OK;
}

std::vector<OutboxEntry> Outbox::Entries() const
{
	std::vector<OutboxEntry> entries;
	DIR* dir = opendir(fFolder.c_str());
	if (dir == NULL)
		return entries;
	while (struct dirent* item = readdir(dir)) {
		std::string name = item->d_name;
		if (name[0] == '.' || !EndsWith(name, ".eml"))
			continue;
		std::string id = name.substr(0, name.size() - 4);
		OutboxEntry entry;
		// A mail whose record cannot be loaded or names another id is still listed, as failed,
		// with fields started afresh.
		if (!entry.Load(StatePath(id)) || entry.fId != id) {
			entry = OutboxEntry();
			entry.fId = id;
			entry.fState = OutboxEntry::kFailed;
			entry.fError = "Its delivery record " + StatePath(id) + " is missing, so its "
				"sender and recipients are not known.";
		}
		entries.push_back(entry);
	}
	closedir(dir);
	std::sort(entries.begin(), entries.end(),
		[](const OutboxEntry& a, const OutboxEntry& b) { return a.fId < b.fId; });
	return entries;
}

status_t Outbox::Save(const OutboxEntry& entry, bool durable) const
{
	// Replaces the existing record. Without durable the fsync is left out, and a crash may lose
	// the change.
	int fault = WriteWhole(fFolder, StatePath(entry.fId), entry.Text(), durable, false);
	return b_from_errno(fault);
}

status_t Outbox::MarkSent(const OutboxEntry& entry, std::string* error) const
{
	std::string message = MessagePath(entry.fId);
	int fault = 0;
	// If this stops before the record is removed, the mail is no longer listed and so not sent
	// again, and Tidy clears the lone record.
	if (entry.fRemoveWhenSent) {
		if (unlink(message.c_str()) != 0)
			fault = errno;
	} else {
		if (make_folders(fSentFolder, 0700) != 0
			|| rename(message.c_str(), (fSentFolder + "/" + entry.fId + ".eml").c_str()) != 0)
			fault = errno;
		else
			SyncFolder(fSentFolder);
	}
	if (fault != 0) {
		*error = "The sent mail " + message + " cannot be moved out of the outbox: "
			+ strerror(fault) + ".";
		return b_from_errno(fault);
	}
	// Secures the removal of the message first; otherwise a crash could bring it back without its
	// record.
	SyncFolder(fFolder);
	unlink(StatePath(entry.fId).c_str());
	return B_OK;
}

void Outbox::Tidy() const
{
	DIR* dir = opendir(fFolder.c_str());
	if (dir == NULL)
		return;
	time_t now = time(NULL);
	while (struct dirent* item = readdir(dir)) {
		std::string name = item->d_name;
		std::string path = fFolder + "/" + name;
		struct stat st;
		// Links are not followed and stay. Young files stay too, as a Queue in another process may
		// still be at work on them.
		if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)
			|| now - st.st_mtime < kStaleAge)
			continue;
		// Cutting the six characters of ".state" gives the id. A message without a record is not
		// removed, and Entries shows it as failed.
		bool orphan = EndsWith(name, ".state")
			&& access(MessagePath(name.substr(0, name.size() - 6)).c_str(), F_OK) != 0;
		if (name.compare(0, strlen(kTemporaryPrefix), kTemporaryPrefix) == 0 || orphan)
			unlink(path.c_str());
	}
	closedir(dir);
}
