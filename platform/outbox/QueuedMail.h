#pragma once

#include <SupportDefs.h>

#include <string>
#include <vector>

class OutputFile;

// A mail the outbox takes in: its envelope, its exact size before it is written, and the
// writing itself (MailComposer's).
class QueuedMail {
public:
	virtual ~QueuedMail() = default;

	virtual const std::vector<std::string>& Recipients() const = 0;
	virtual const std::string& Subject() const = 0;
	// The exact size of the mail as it travels; what WriteTo writes has this size or fails.
	virtual off_t WireSize() = 0;
	// On a fault, error says what went wrong and outputFault tells a fault of the output from
	// one of the mail's own sources.
	virtual status_t WriteTo(OutputFile& output, std::string* error, bool* outputFault) = 0;
};
