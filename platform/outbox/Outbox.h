#pragma once

#include <OutboxEntry.h>
#include <TemporaryFile.h>

#include <functional>
#include <string>
#include <vector>

class QueuedMail;

// <home>/mail/out/ holds each waiting mail as <id>.eml with its record <id>.state;
// delivered mail moves to <home>/mail/sent/. Files appear only whole and on the disk: they are
// written without a name (or under a hidden one), flushed, then named, and the folder flushed.
class Outbox {
public:
	Outbox();

	const std::string& Folder() const { return fFolder; }
	const std::string& SentFolder() const { return fSentFolder; }
	std::string MessagePath(const std::string& id) const;
	std::string StatePath(const std::string& id) const;
	// The lock of the daemon that delivers this outbox.
	std::string LockPath() const;

	// Makes the outbox folder, private to the user (the sent folder is made when needed).
	status_t Prepare(std::string* error) const;
	// Composes the mail into the outbox. On a fault nothing is left behind. With composing,
	// the mail is named as soon as it is begun, "composing", and composing is called then
	// (to wake a daemon that may send it while it is written).
	status_t Queue(QueuedMail& composer, const std::string& sender, bool removeWhenSent,
		std::string* id, std::string* error,
		const std::function<void()>& composing = nullptr) const;

	// The mails in the outbox, oldest first; what it cannot take is there as kUnusable.
	std::vector<OutboxEntry> Entries() const;
	// Writes the record durably; B_OK only once it is on the disk.
	// Not durable: written as a whole, but flushed to the disk only when the system does.
	status_t Save(const OutboxEntry& entry, bool durable = true) const;
	// Moves a delivered mail to the sent folder (or deletes it) and drops its record. Not
	// durable: the folders are left for the caller to flush.
	status_t MarkSent(const OutboxEntry& entry, std::string* error, bool durable = true) const;
	// Keeps others (a daemon, "remove") off the mail while *fd stays open: B_BUSY when
	// another holds it, B_BAD_TYPE when it is no regular file, B_ENTRY_NOT_FOUND.
	status_t Hold(const std::string& id, int* fd) const;
	// Takes out a mail left "composing" by a writer that no longer holds it; true if it did.
	bool DropAbandoned(const std::string& id) const;
	// The same for every such mail that a Send marked while it composed.
	void DropAllAbandoned() const;
	// Takes a mail that is not being delivered out of the outbox, with its temporary files.
	status_t Remove(const std::string& id, std::string* error) const;
	// Removes temporary files no writer holds and records that lost their mail.
	void Tidy() const;
	std::vector<TemporaryFile::Leftover> Leftovers() const;

private:
	// Writes the record (taking a free id) and names the mail; 0 or an errno. durable: both are
	// on the disk when it returns; the mail's bytes must be flushed already. record, when given,
	// is the entry's record written already, tried for the first id.
	int Name(OutboxEntry& entry, TemporaryFile& mail, bool durable, TemporaryFile* record = NULL) const;

	std::string fFolder;
	std::string fSentFolder;
};
