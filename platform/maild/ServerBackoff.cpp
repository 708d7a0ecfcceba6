/*
 * Keeps the back-off of one mail server in memory and in a small file of name=value lines in the
 * outbox folder. Load picks the server and comes before the other calls, since Save writes the key
 * that Load set. Failed, Told, RetryNow and Clamp change the members first and then save them
 * whole, while Up deletes the file. Down only reads the members, so it sees what this object last
 * loaded or changed.
 */
#include <ServerBackoff.h>

#include <OutboxEntry.h>
#include <TemporaryFile.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A line break inside a value would end it early, and Load could take the rest for another field:
// an error "busy\nnext=0" is written as "busy next=0".
std::string OneLine(std::string text)
{
	for (char& c : text) {
		if (c == '\n' || c == '\r')
			c = ' ';
	}
	return text;
}

} // namespace

ServerBackoff::ServerBackoff(const std::string& outboxFolder)
	:
	fFolder(outboxFolder)
{
}

std::string ServerBackoff::Path() const
{
	return fFolder + "/.server-state";
}

void ServerBackoff::Load(const std::string& key)
{
	fKey = key;
	fFailures = 0;
	fNext = 0;
	fError.clear();
	fTold.clear();
	// A symbolic link is not followed, and O_NONBLOCK keeps the open from hanging on a FIFO of
	// that name.
	int fd = open(Path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return;
	std::string text;
	struct stat st;
	if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 65536) {
		char buffer[65536];
		ssize_t got = read(fd, buffer, sizeof(buffer));
		if (got > 0)
			text.assign(buffer, got);
	}
	close(fd);
	std::istringstream in(text);
	std::string line, server;
	// Filled apart from the members, as the server line may come after the others; nothing is
	// taken over until it is known to match.
	ServerBackoff read(fFolder);
	while (std::getline(in, line)) {
		size_t equals = line.find('=');
		if (equals == std::string::npos)
			continue;
		std::string name = line.substr(0, equals);
		std::string value = line.substr(equals + 1);
		if (name == "server")
			server = value;
		else if (name == "failures")
			read.fFailures = std::max(0, atoi(value.c_str()));
		else if (name == "next")
			read.fNext = atoll(value.c_str());
		else if (name == "error")
			read.fError = value;
		else if (name == "told")
			read.fTold = value;
	}
	if (server != key)
		return;
	fFailures = read.fFailures;
	fNext = read.fNext;
	fError = read.fError;
	fTold = read.fTold;
}

bool ServerBackoff::Save() const
{
	std::ostringstream out;
	out << "server=" << OneLine(fKey) << "\nfailures=" << fFailures << "\nnext="
		<< (long long)fNext << "\nerror=" << OneLine(fError) << "\ntold=" << OneLine(fTold)
		<< "\n";
	std::string text = out.str();
	TemporaryFile file;
	int fault = file.Open(fFolder, "server");
	if (fault == 0 && write(file.FD(), text.data(), text.size()) != (ssize_t)text.size())
		fault = errno != 0 ? errno : ENOSPC;
	if (fault == 0)
		fault = file.Publish(Path(), true, false);
	return fault == 0;
}

bool ServerBackoff::Failed(const std::string& error, time_t now, time_t first)
{
	fFailures++;
	fNext = now + OutboxEntry::RetryDelay(fFailures, first);
	fError = OneLine(error);
	// fTold stays as it is until Told is called, so the same reason counts as news at each failure
	// until then.
	bool news = fTold != fError;
	Save();
	return news;
}

void ServerBackoff::Told()
{
	fTold = fError;
	Save();
}

void ServerBackoff::RetryNow()
{
	// The count of failures is kept: if this try fails too, the wait goes on from there instead of
	// starting at the first step.
	if (fFailures > 0 && fNext != 0) {
		fNext = 0;
		Save();
	}
}

bool ServerBackoff::Up()
{
	bool told = !fTold.empty();
	// Without a failure or a notice to forget, a delivery leaves the disk alone.
	if (fFailures > 0 || told)
		unlink(Path().c_str());
	fFailures = 0;
	fNext = 0;
	fError.clear();
	fTold.clear();
	return told;
}

bool ServerBackoff::Down(time_t now, time_t* until) const
{
	if (until != NULL)
		*until = fNext;
	return fFailures > 0 && fNext > now;
}

void ServerBackoff::Clamp(time_t now, time_t longest)
{
	if (fFailures > 0 && fNext > now + longest) {
		fNext = now + longest;
		Save();
	}
}
