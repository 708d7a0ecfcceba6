#pragma once

#include <OutboxEntry.h>

#include <string>
#include <vector>

class MailComposer;

// <home>/mail/out/ holds each waiting mail as <id>.eml with its record <id>.state;
// delivered mail moves to <home>/mail/sent/. Files appear only whole: they are written under
// a temporary name, flushed to the disk, then renamed.
class Outbox {
public:
	Outbox();

	const std::string& Folder() const { return fFolder; }
	const std::string& SentFolder() const { return fSentFolder; }
	std::string MessagePath(const std::string& id) const;
	std::string StatePath(const std::string& id) const;

	// Makes the folders, private to the user.
	status_t Prepare(std::string* error) const;
	// Composes the mail into the outbox. On a fault nothing is left behind.
	status_t Queue(MailComposer& composer, const std::string& sender, bool removeWhenSent,
		std::string* id, std::string* error) const;

	// The mails in the outbox, oldest first.
	std::vector<OutboxEntry> Entries() const;
	status_t Save(const OutboxEntry& entry, bool durable) const;
	// Moves a delivered mail to the sent folder (or deletes it) and drops its record.
	status_t MarkSent(const OutboxEntry& entry, std::string* error) const;
	// Removes temporary files and records that earlier crashes left.
	void Tidy() const;

private:
	std::string fFolder;
	std::string fSentFolder;
};
