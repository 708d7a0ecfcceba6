#pragma once

#include <OutboxEntry.h>
#include <SupportDefs.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One mail made from fuzz input. The input's fields, at NUL bytes: the To text, the Subject
// text, then up to eight file names. Each name becomes a file in folder (slashes dropped, cut
// to 255 bytes; ".", ".." and empty names left out) holding the name's bytes, and is enclosed,
// every other one by its entry_ref. Send queues the mail into the outbox of $HOME.
class MailFuzzCase {
public:
	MailFuzzCase(const uint8_t* data, size_t size, const std::string& folder);
	// Removes the files and what Send put into the outbox.
	~MailFuzzCase();

	status_t Send();

	// The header block and the parts of a queued mail: every header line is one the mail service
	// writes, or the continuation of one; each part is headed as an enclosure and holds only
	// base64. Returns "" when the mail is sound, else what is wrong with it.
	static std::string CheckStructure(const std::string& mail, size_t enclosures);

	std::string to;
	std::string subject;
	std::vector<std::string> leaves;  // the files' names as on the disk
	std::vector<std::string> shown;   // the same as the mail shows them (valid UTF-8)

	// After Send:
	status_t status = B_ERROR;
	std::string error;
	std::string mailPath;  // the queued mail, when Send succeeded
	std::string mail;      // its text
	OutboxEntry entry;     // its delivery record
	std::vector<std::string> outboxBefore;
	std::vector<std::string> outboxAfter;

private:
	std::string fFolder;
};
