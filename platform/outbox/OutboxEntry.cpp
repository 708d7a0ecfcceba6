/*
 * Turns a mail's delivery record into text and back, and works out how long to wait between tries.
 * Text writes one key=value line per field and Load reads them in any order, so a new field needs
 * a line in both. StateName serves both directions, which makes its words part of the file format.
 */
#include <OutboxEntry.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Load asks for no more once it has this many bytes, so a huge file cannot fill the memory.
const size_t kLongestRecord = 1 << 20;

// A line break inside a value would be read back as a new line with a key of its own: the subject
// "a", a line feed and "state=failed" must become "a state=failed".
std::string OneLine(const std::string& text)
{
	std::string line = text;
	for (char& c : line) {
		if (c == '\n' || c == '\r')
			c = ' ';
	}
	return line;
}

} // namespace

// Changing a word here leaves records already on the disk unmatched, and Load then keeps the
// default kQueued.
const char* OutboxEntry::StateName(State state)
{
	switch (state) {
		case kQueued: return "queued";
		case kDelivering: return "sending";
		case kWaiting: return "waiting";
		case kFailed: return "failed";
		case kDelivered: return "delivered, not moved";
		case kUnusable: return "skipped";
		case kComposing: return "composing";
		case kHeld: return "held";
	}
	return "queued";
}

time_t OutboxEntry::LongestDelay(time_t first)
{
	return std::max<time_t>(first, 1) * 60;
}

// With first at 60, one failed try gives 60 seconds, two give 120 and six give 1920; seven would
// give 3840 and are cut to 3600. Doubling stops at the limit, so a high count cannot overflow.
time_t OutboxEntry::RetryDelay(int32 attempts, time_t first)
{
	time_t longest = LongestDelay(first);
	time_t delay = std::max<time_t>(first, 1);
	for (int32 i = 1; i < attempts && delay < longest; i++)
		delay *= 2;
	return std::min(delay, longest);
}

bool OutboxEntry::Load(const std::string& path)
{
	int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return false;
	struct stat st;
	std::string text;
	if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
		char buffer[8192];
		ssize_t got;
		while (text.size() < kLongestRecord
			&& ((got = read(fd, buffer, sizeof(buffer))) > 0 || (got < 0 && errno == EINTR))) {
			if (got > 0)
				text.append(buffer, got);
		}
	}
	close(fd);

	*this = OutboxEntry();
	bool any = false;
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line)) {
		// Split at the first equals sign, so a value may hold more of them.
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
			// kUnusable is left out because it is not a state that a record may bring in.
			for (State state : {kQueued, kDelivering, kWaiting, kFailed, kDelivered, kComposing,
					kHeld}) {
				if (value == StateName(state))
					fState = state;
			}
		} else if (key == "attempts")
			fAttempts = atoi(value.c_str());
		else if (key == "cut-off")
			fCutOffs = std::max(0, atoi(value.c_str()));
		else if (key == "created")
			fCreated = atoll(value.c_str());
		else if (key == "next")
			fNextAttempt = atoll(value.c_str());
		else if (key == "failing-since")
			fFailingSince = atoll(value.c_str());
		else if (key == "error")
			fError = value;
		else if (key == "notified")
			fNotified = value;
		else if (key == "remove-when-sent")
			fRemoveWhenSent = value == "1";
		else if (key == "size")
			fSize = std::max(0LL, atoll(value.c_str()));
	}
	// Lines with unknown keys are passed over, but without an id the file is no record.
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
	// Left out at zero, as the size is below; Load then keeps the field's default of 0.
	if (fCutOffs > 0)
		out << "cut-off=" << fCutOffs << "\n";
	out << "created=" << (long long)fCreated << "\n";
	out << "next=" << (long long)fNextAttempt << "\n";
	out << "failing-since=" << (long long)fFailingSince << "\n";
	out << "error=" << OneLine(fError) << "\n";
	out << "notified=" << OneLine(fNotified) << "\n";
	out << "remove-when-sent=" << (fRemoveWhenSent ? 1 : 0) << "\n";
	if (fSize > 0)
		out << "size=" << (long long)fSize << "\n";
	return out.str();
}
