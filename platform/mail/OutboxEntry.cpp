/*
 * Turns a delivery record into text and back, one "key=value" pair to a line. Text writes the
 * fields and Load reads them again, so a key has to be spelled the same in both. The repeated
 * "recipient" lines build up a list, while for the other keys the last line wins.
 */
#include <OutboxEntry.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string OneLine(const std::string& text)
{
	// A line break inside a value would start a new line in the record and be read back as another
	// key. "a\r\nb" becomes "a" and "b" with two spaces between.
	std::string line = text;
	for (char& c : line) {
		if (c == '\n' || c == '\r')
			c = ' ';
	}
	return line;
}

} // namespace

const char* OutboxEntry::StateName(State state)
{
	switch (state) {
		case kQueued: return "queued";
		case kDelivering: return "sending";
		case kWaiting: return "waiting";
		case kFailed: return "failed";
	}
	return "queued";
}

bool OutboxEntry::Load(const std::string& path)
{
	// A file that cannot be opened leaves the entry as it was. Once it is open the old fields are
	// dropped first, or recipients would pile up over repeated loads.
	std::ifstream in(path);
	if (!in)
		return false;
	*this = OutboxEntry();
	bool any = false;
	std::string line;
	while (std::getline(in, line)) {
		// Only the first '=' divides the line, so "subject=a=b" gives the value "a=b". Lines
		// without one are skipped.
		size_t equals = line.find('=');
		if (equals == std::string::npos)
			continue;
		std::string key = line.substr(0, equals);
		std::string value = line.substr(equals + 1);
		any = true;
		if (key == "id")
			fId = value;
		else if (key == "sender")
			fSender = value;
		else if (key == "recipient")
			fRecipients.push_back(value);
		else if (key == "subject")
			fSubject = value;
		else if (key == "state") {
			// An unknown state name matches nothing and leaves the default, kQueued.
			for (State state : {kQueued, kDelivering, kWaiting, kFailed}) {
				if (value == StateName(state))
					fState = state;
			}
		} else if (key == "attempts")
			fAttempts = atoi(value.c_str());
		else if (key == "created")
			fCreated = atoll(value.c_str());
		else if (key == "next")
			fNextAttempt = atoll(value.c_str());
		else if (key == "error")
			fError = value;
		else if (key == "remove-when-sent")
			fRemoveWhenSent = value == "1";
	}
	return any && !fId.empty();
}

std::string OutboxEntry::Text() const
{
	std::ostringstream out;
	out << "id=" << fId << "\n";
	out << "sender=" << OneLine(fSender) << "\n";
	for (const std::string& recipient : fRecipients)
		out << "recipient=" << OneLine(recipient) << "\n";
	out << "subject=" << OneLine(fSubject) << "\n";
	out << "state=" << StateName(fState) << "\n";
	out << "attempts=" << fAttempts << "\n";
	out << "created=" << (long long)fCreated << "\n";
	out << "next=" << (long long)fNextAttempt << "\n";
	out << "error=" << OneLine(fError) << "\n";
	out << "remove-when-sent=" << (fRemoveWhenSent ? 1 : 0) << "\n";
	return out.str();
}
