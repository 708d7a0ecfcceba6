/*
 * Keeps waiting mails as pairs of files in one folder, the mail and a text record of its delivery,
 * and lets several processes work on them at once. The object holds just two folder paths; the
 * shared state is the folder itself, guarded by a lock on each mail file that Hold takes for
 * DropAbandoned and Remove. Queue writes a mail and has Name publish it, Entries lists what is
 * there, Save rewrites a record and MarkSent takes a delivered mail out. A record is named before
 * its mail and removed after it, so a cut-off normally leaves a record without a mail, which Tidy
 * clears.
 */
#include <Outbox.h>

#include <FindDirectory.h>
#include <QueuedMail.h>
#include <MakeFolders.h>
#include <OutputFile.h>
#include <Path.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A record whose mail is gone this long is a crash's leftover, not a mail being queued.
const time_t kOrphanAge = 3600;

// The local time to the second, a dash and eight hex digits, so that sorting by id roughly follows
// time; ids of the same second sort by their random part. Nothing here makes the id unique: Name
// finds out whether it is taken and asks for another.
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

// The size is compared first because the subtraction would wrap around for a text shorter than the
// ending.
bool EndsWith(const std::string& text, const char* end)
{
	size_t length = strlen(end);
	return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// Goes on after a short write from where it stopped and returns 0 or an errno. A write that takes
// nothing without an error counts as a full disk, so the loop cannot spin.
int WriteAll(int fd, const std::string& text)
{
	size_t done = 0;
	while (done < text.size()) {
		ssize_t wrote = write(fd, text.data() + done, text.size() - done);
		if (wrote < 0 && errno == EINTR)
			continue;
		if (wrote <= 0)
			return wrote < 0 ? errno : ENOSPC;
		done += wrote;
	}
	return 0;
}

// The record in a file of its own, not named yet.
int StartRecord(TemporaryFile& file, const std::string& folder, const OutboxEntry& entry)
{
	int fault = file.Open(folder, entry.fId);
	return fault == 0 ? WriteAll(file.FD(), entry.Text()) : fault;
}

// With replace false a taken path has to come back as EEXIST, which Name relies on to try another
// id; Save passes true to put a new record over the old one.
int WriteRecord(const std::string& folder, const OutboxEntry& entry, const std::string& path,
	bool replace, bool durable = true, bool flushFolder = true)
{
	TemporaryFile file;
	int fault = StartRecord(file, folder, entry);
	if (fault == 0)
		fault = file.Publish(path, replace, durable, flushFolder);
	return fault;
}

// The stat follows links, so a link that leads to a folder will do; whatever else has the name
// gives ENOTDIR.
int MakeFolder(const std::string& path)
{
	int fault = make_folders(path, 0700);
	struct stat st;
	if (fault == 0 && (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
		fault = ENOTDIR;
	return fault;
}

// Entries asks this only about what is not a regular file, so what is left at the end is a device.
const char* KindOf(mode_t mode)
{
	if (S_ISDIR(mode))
		return "a folder";
	if (S_ISLNK(mode))
		return "a link";
	if (S_ISFIFO(mode))
		return "a FIFO";
	if (S_ISSOCK(mode))
		return "a socket";
	return "a device";
}

// The id becomes part of a path: a slash could lead out of the outbox, and names with a leading
// dot are the hidden ones that the listings pass over.
bool IsMailId(const std::string& id)
{
	return !id.empty() && id[0] != '.' && id.find('/') == std::string::npos;
}

} // namespace

// Works out the paths without touching them; Prepare and MarkSent make the folders when they are
// needed.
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

std::string Outbox::LockPath() const
{
	return fFolder + "/.maild.lock";
}

status_t Outbox::Prepare(std::string* error) const
{
	int fault = MakeFolder(fFolder);
	if (fault != 0) {
		*error = "The mail folder " + fFolder + " cannot be made: " + strerror(fault) + ".";
		return b_from_errno(fault);
	}
	return B_OK;
}

// Works in one of two ways. Without composing, the mail is written and flushed without a name and
// Name then publishes it with its record. With composing, Name publishes the empty mail and a
// "composing" record first, and the finished record replaces that one at the end. *id is set only
// on success.
status_t Outbox::Queue(QueuedMail& composer, const std::string& sender, bool removeWhenSent,
	std::string* id, std::string* error, const std::function<void()>& composing) const
{
	status_t status = Prepare(error);
	if (status != B_OK)
		return status;
	// What a Send cut off while it composed left behind.
	TemporaryFile::RemoveLeftovers(fFolder, "");
	DropAllAbandoned();
	auto cannot = [&](const std::string& reason) {
		return "The mail cannot be put into the outbox " + fFolder + ": " + reason + ".";
	};

	OutboxEntry entry;
	entry.fId = NewId();
	TemporaryFile mail;
	int fault = mail.Open(fFolder, entry.fId);
	if (fault != 0) {
		*error = cannot(strerror(fault));
		return b_from_errno(fault);
	}
	entry.fSender = sender;
	entry.fRecipients = composer.Recipients();
	entry.fSubject = composer.Subject();
	entry.fCreated = time(NULL);
	entry.fRemoveWhenSent = removeWhenSent;
	entry.fSize = composer.WireSize();

	// Named at once while it is written, for a daemon to start sending, when asked: the file
	// stays locked (TemporaryFile locks it; the copy of its descriptor keeps the lock) until
	// the record says whether it is whole.
	int early = -1;
	if (composing) {
		entry.fState = OutboxEntry::kComposing;
		// Marked with the sticky bit, which means nothing else on a file, until it is whole:
		// the next Send finds what a Send that died left without reading every record.
		fchmod(mail.FD(), 0600 | S_ISVTX);
		early = fcntl(mail.FD(), F_DUPFD_CLOEXEC, 0);
		// Made to last by the flush of the folder that the final record brings.
		fault = early >= 0 ? Name(entry, mail, false) : errno;
		// Name has taken back what it named before it failed, so just the copied descriptor is
		// left to close.
		if (fault != 0) {
			if (early >= 0)
				close(early);
			*error = cannot(strerror(fault));
			return b_from_errno(fault);
		}
		composing();
	}

	std::string reason;
	bool outputFault = false;
	// The record of the whole mail, flushed with the mail and named after it.
	TemporaryFile record;
	int recordFault = 0;
	{
		OutputFile output(early >= 0 ? early : mail.FD());
		// Read by the daemon while it is written.
		if (early >= 0)
			output.KeepCached();
		status = composer.WriteTo(output, &reason, &outputFault);
		if (status == B_OK) {
			// Takes the id from entry after Name may have changed it. The record is written before
			// the mail is flushed but gets its name only once Sync has succeeded, so "queued" is
			// not published ahead of the mail's bytes.
			OutboxEntry whole = entry;
			whole.fState = OutboxEntry::kQueued;
			recordFault = StartRecord(record, fFolder, whole);
			if (recordFault == 0)
				record.StartFlush();
		}
		if (status == B_OK && !output.Sync()) {
			outputFault = true;
			reason = strerror(output.Error());
			status = b_from_errno(output.Error());
		}
	}
	// Replacing the "composing" record is the step that declares the mail whole; a fault here is
	// handled like one while writing.
	if (status == B_OK && early >= 0) {
		entry.fState = OutboxEntry::kQueued;
		fault = recordFault != 0 ? recordFault : record.Publish(StatePath(entry.fId), true);
		if (fault != 0) {
			outputFault = true;
			reason = strerror(fault);
			status = b_from_errno(fault);
		}
	}
	// A fault of the output is reported as the outbox's, while one of the mail's own sources keeps
	// the composer's wording.
	if (status != B_OK) {
		if (early >= 0) {
			// Unnamed first: a daemon that finds the record gone drops what it sent.
			unlink(MessagePath(entry.fId).c_str());
			unlink(StatePath(entry.fId).c_str());
			TemporaryFile::SyncFolder(fFolder);
			// Closed after both names are gone, so that the lock keeps others off a half-removed
			// mail.
			close(early);
		}
		mail.Discard();
		*error = outputFault ? cannot(reason) : reason;
		return status;
	}
	if (early >= 0) {
		// The mark goes after the record says "queued". If the process dies in between,
		// DropAllAbandoned still picks the mail up, but DropAbandoned reads "queued" and leaves it
		// alone.
		fchmod(early, 0600);
		close(early);
		*id = entry.fId;
		return B_OK;
	}

	entry.fState = OutboxEntry::kQueued;
	// Without a usable prepared record Name writes one itself, and a lasting fault is reported
	// from there.
	fault = Name(entry, mail, true, recordFault == 0 ? &record : NULL);
	if (fault != 0) {
		*error = cannot(strerror(fault));
		return b_from_errno(fault);
	}
	*id = entry.fId;
	return B_OK;
}

// May change entry.fId, so callers must take the id from entry afterwards.
int Outbox::Name(OutboxEntry& entry, TemporaryFile& mail, bool durable, TemporaryFile* record) const
{
	// The record first, which takes the id: the daemon looks at mails only. One flush of the
	// folder makes both names last.
	int fault = EEXIST;
	// Only a taken id is worth another try, up to eight in all; any other fault ends the loop at
	// once.
	for (int attempt = 0; attempt < 8 && fault == EEXIST; attempt++) {
		if (attempt > 0)
			entry.fId = NewId();
		// The prepared record has the first id in its text, so it fits the first try only: under
		// another name, Entries would find that the ids differ and call the mail unusable.
		if (attempt == 0 && record != NULL)
			fault = record->Publish(StatePath(entry.fId), false, durable, false);
		else
			fault = WriteRecord(fFolder, entry, StatePath(entry.fId), false, durable, false);
	}
	if (fault == 0) {
		fault = mail.Publish(MessagePath(entry.fId), false, false);
		if (fault == 0 && durable) {
			fault = TemporaryFile::SyncFolder(fFolder);
			if (fault != 0)
				unlink(MessagePath(entry.fId).c_str());
		}
		// The record goes last here too, so that no mail is left standing without one.
		if (fault != 0)
			unlink(StatePath(entry.fId).c_str());
	}
	return fault;
}

// A picture of the moment: mails may come and go while it is made, and a folder that cannot be
// opened gives an empty list.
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
		struct stat st;
		// A mail that was sent or removed since readdir returned its name is passed over, not
		// reported.
		if (lstat(MessagePath(id).c_str(), &st) != 0)
			continue;
		if (!S_ISREG(st.st_mode)) {
			entry.fId = id;
			entry.fState = OutboxEntry::kUnusable;
			entry.fError = MessagePath(id) + " is " + KindOf(st.st_mode) + ", not a mail; "
				"it is left as it is and not sent.";
		} else if (!entry.Load(StatePath(id)) || entry.fId != id) {
			// Load may have filled in fields of a record that belongs to another id, so they are
			// cleared before the entry is marked unusable.
			entry = OutboxEntry();
			entry.fId = id;
			entry.fState = OutboxEntry::kUnusable;
			entry.fError = "The mail " + MessagePath(id) + " is not sent: its delivery record "
				+ StatePath(id) + " is missing or unreadable, so its sender and recipients are "
				"not known.";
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
	return b_from_errno(WriteRecord(fFolder, entry, StatePath(entry.fId), true, durable));
}

// The record is dropped only after the mail has left and, when durable, the folders are flushed.
// On a fault it stays, so the mail is still known and the move can be tried again.
status_t Outbox::MarkSent(const OutboxEntry& entry, std::string* error, bool durable) const
{
	std::string message = MessagePath(entry.fId);
	int fault = 0;
	if (entry.fRemoveWhenSent) {
		// A mail already gone counts as removed, which lets a repeated call get through to
		// dropping the record.
		if (unlink(message.c_str()) != 0 && errno != ENOENT)
			fault = errno;
	} else {
		fault = MakeFolder(fSentFolder);
		if (fault == 0
			&& rename(message.c_str(), (fSentFolder + "/" + entry.fId + ".eml").c_str()) != 0)
			fault = errno;
		// The sent folder is flushed before the outbox, so the mail's new name is on the disk
		// before the loss of the old one is made to last.
		if (fault == 0 && durable)
			fault = TemporaryFile::SyncFolder(fSentFolder);
	}
	if (fault == 0 && durable)
		fault = TemporaryFile::SyncFolder(fFolder);
	if (fault != 0) {
		*error = "the mail " + message + " cannot be moved to " + fSentFolder + ": "
			+ strerror(fault) + ".";
		if (entry.fRemoveWhenSent)
			*error = "the mail " + message + " cannot be removed: " + strerror(fault) + ".";
		return b_from_errno(fault);
	}
	// A record left by a fault here has no mail and goes at a later tidy.
	unlink(StatePath(entry.fId).c_str());
	return B_OK;
}

// O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open from waiting on a FIFO.
// *fd is set only on B_OK; the caller then owns it and gives up the lock by closing it.
status_t Outbox::Hold(const std::string& id, int* fd) const
{
	std::string path = MessagePath(id);
	int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (file < 0)
		return errno == ELOOP ? B_BAD_TYPE : b_from_errno(errno);
	// mine is the file that gets locked, named is what the path leads to afterwards. Without
	// comparing them, a caller could hold a lock on a file that no longer has this name.
	struct stat mine, named;
	if (fstat(file, &mine) != 0 || !S_ISREG(mine.st_mode)) {
		close(file);
		return B_BAD_TYPE;
	}
	if (flock(file, LOCK_EX | LOCK_NB) != 0) {
		int fault = errno;
		close(file);
		return fault == EWOULDBLOCK ? B_BUSY : b_from_errno(fault);
	}
	// Moved or removed while it was being locked.
	if (lstat(path.c_str(), &named) != 0 || named.st_ino != mine.st_ino
		|| named.st_dev != mine.st_dev) {
		close(file);
		return B_ENTRY_NOT_FOUND;
	}
	*fd = file;
	return B_OK;
}

// Getting the lock shows that no writer is at work, since a living one would make Hold return
// B_BUSY. The state is read after that, so a mail finished in the meantime reads "queued" and
// stays.
bool Outbox::DropAbandoned(const std::string& id) const
{
	int fd = -1;
	if (Hold(id, &fd) != B_OK)
		return false;
	OutboxEntry entry;
	bool abandoned = entry.Load(StatePath(id)) && entry.fId == id
		&& entry.fState == OutboxEntry::kComposing;
	if (abandoned) {
		unlink(MessagePath(id).c_str());
		unlink(StatePath(id).c_str());
		TemporaryFile::SyncFolder(fFolder);
	}
	close(fd);
	return abandoned;
}

void Outbox::DropAllAbandoned() const
{
	DIR* dir = opendir(fFolder.c_str());
	if (dir == NULL)
		return;
	// The ids are gathered first and the folder closed, so that nothing is deleted while it is
	// being read.
	std::vector<std::string> composing;
	while (struct dirent* item = readdir(dir)) {
		std::string name = item->d_name;
		struct stat st;
		if (name[0] == '.' || !EndsWith(name, ".eml")
			|| fstatat(dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0
			|| !S_ISREG(st.st_mode) || (st.st_mode & S_ISVTX) == 0)
			continue;
		composing.push_back(name.substr(0, name.size() - 4));
	}
	closedir(dir);
	// Only those no writer holds.
	for (const std::string& id : composing)
		DropAbandoned(id);
}

status_t Outbox::Remove(const std::string& id, std::string* error) const
{
	if (!IsMailId(id)) {
		*error = "\"" + id + "\" is not the ID of a mail; \"tessolt-maild list\" shows them.";
		return B_BAD_VALUE;
	}
	int fd = -1;
	status_t status = Hold(id, &fd);
	struct stat st;
	// A record whose mail is gone passes this test and is removed below, with fd still -1.
	if (status == B_ENTRY_NOT_FOUND && lstat(StatePath(id).c_str(), &st) != 0) {
		*error = "There is no mail " + id + " in the outbox " + fFolder
			+ "; \"tessolt-maild list\" shows the mails there.";
		return status;
	}
	if (status == B_BUSY) {
		OutboxEntry entry;
		bool composing = entry.Load(StatePath(id)) && entry.fState == OutboxEntry::kComposing;
		*error = "The mail " + id + (composing ? " is still being written" : " is being delivered")
			+ " right now and cannot be removed; \"tessolt-maild list\" shows when it is done.";
		return status;
	}
	if (status == B_BAD_TYPE) {
		*error = MessagePath(id) + " is not a mail (not a regular file); it is left as it is.";
		return status;
	}
	if (status != B_OK && status != B_ENTRY_NOT_FOUND) {
		*error = "The mail " + MessagePath(id) + " cannot be opened.";
		return status;
	}
	// If the mail cannot be removed, its record stays, so that the pair is still whole. A record
	// that is missing already is no fault.
	int fault = 0;
	if (fd >= 0 && unlink(MessagePath(id).c_str()) != 0)
		fault = errno;
	if (fault == 0 && unlink(StatePath(id).c_str()) != 0 && errno != ENOENT)
		fault = errno;
	TemporaryFile::RemoveLeftovers(fFolder, id);
	if (fault == 0)
		fault = TemporaryFile::SyncFolder(fFolder);
	if (fd >= 0)
		close(fd);
	if (fault != 0) {
		*error = "The mail " + id + " cannot be removed from " + fFolder + ": "
			+ strerror(fault) + ".";
		return b_from_errno(fault);
	}
	return B_OK;
}

void Outbox::Tidy() const
{
	TemporaryFile::RemoveLeftovers(fFolder, "");
	DIR* dir = opendir(fFolder.c_str());
	if (dir == NULL)
		return;
	time_t now = time(NULL);
	while (struct dirent* item = readdir(dir)) {
		std::string name = item->d_name;
		std::string path = fFolder + "/" + name;
		struct stat st;
		if (name[0] == '.' || !EndsWith(name, ".state") || lstat(path.c_str(), &st) != 0
			|| !S_ISREG(st.st_mode))
			continue;
		struct stat mail;
		// Only ENOENT proves that the mail is gone; after any other fault the record stays.
		if (lstat(MessagePath(name.substr(0, name.size() - 6)).c_str(), &mail) == 0
			|| errno != ENOENT)
			continue;
		// A sent mail's record outlives it only when the daemon was cut off after the move; a
		// Send's record before its mail is named never says "sending" or "delivered".
		OutboxEntry entry;
		bool delivered = entry.Load(path) && (entry.fState == OutboxEntry::kDelivered
			|| entry.fState == OutboxEntry::kDelivering);
		// The age protects a record that Name has just published and whose mail is about to
		// follow: one changed 3599 seconds ago stays, one of 3600 goes.
		if (delivered || now - st.st_mtime >= kOrphanAge)
			unlink(path.c_str());
	}
	closedir(dir);
}

std::vector<TemporaryFile::Leftover> Outbox::Leftovers() const
{
	return TemporaryFile::Leftovers(fFolder);
}
