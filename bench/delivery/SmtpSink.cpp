/*
 * Listens on a loopback port and takes SMTP mails, discarding their bytes but recording how many
 * came, the last one's size and when it ended. The constructor starts a thread in which Serve
 * accepts clients and hands them to Session one after another. Session publishes each mail under
 * fLock and wakes WaitForMail. A caller reads Count before it sends and passes that number on, so
 * a mail that arrives before the wait starts is still noticed.
 */
#include "BenchTiming.h"
#include "SmtpSink.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <vector>
#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool Reply(int fd, const char* text)
{
	size_t length = strlen(text);
	// With MSG_NOSIGNAL a client that has hung up yields false here instead of a SIGPIPE that
	// would end the process.
	return send(fd, text, length, MSG_NOSIGNAL) == (ssize_t)length;
}

} // namespace

SmtpSink::SmtpSink()
{
	fListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	if (fListen < 0 || bind(fListen, (struct sockaddr*)&address, sizeof(address)) != 0
		|| listen(fListen, 8) != 0 || getsockname(fListen, (struct sockaddr*)&address, &length) != 0)
		return;
	// The bind asked for port 0, so the system chose a free one and getsockname told which. After
	// a failure fPort stays 0.
	fPort = ntohs(address.sin_port);
	fThread = std::thread([this] { Serve(); });
}

SmtpSink::~SmtpSink()
{
	{
		std::lock_guard<std::mutex> guard(fLock);
		fStopping = true;
	}
	if (fListen >= 0)
		shutdown(fListen, SHUT_RDWR);
	if (fThread.joinable())
		fThread.join();
	// Closed only after the join, so the thread cannot poll a descriptor number that has been
	// reused.
	if (fListen >= 0)
		close(fListen);
}

int64_t SmtpSink::Count()
{
	std::lock_guard<std::mutex> guard(fLock);
	return fCount;
}

bool SmtpSink::WaitForMail(int64_t after, int64_t* size, double* when, int seconds)
{
	std::unique_lock<std::mutex> guard(fLock);
	if (!fArrived.wait_for(guard, std::chrono::seconds(seconds), [&] { return fCount > after; }))
		return false;
	*size = fLastSize;
	*when = fLastWhen;
	return true;
}

void SmtpSink::Serve()
{
	for (;;) {
		struct pollfd pfd = {fListen, POLLIN, 0};
		// The timeout lets the loop look at fStopping at least every 200 ms while no client comes.
		if (poll(&pfd, 1, 200) < 0)
			return;
		{
			std::lock_guard<std::mutex> guard(fLock);
			if (fStopping)
				return;
		}
		if ((pfd.revents & POLLIN) == 0)
			continue;
		int fd = accept4(fListen, NULL, NULL, SOCK_CLOEXEC);
		if (fd < 0)
			continue;
		Session(fd);
		close(fd);
	}
}

// Where the data's end mark "\r\n.\r\n" ends in the bytes that follow tail (the last bytes
// before them, at most 4); -1 when they do not hold it.
static ssize_t EndOfData(const std::string& tail, const char* data, size_t size)
{
	// Finds a mark split between reads: tail "xt\r\n" and data ".\r\nQUIT" match at 2, and 2 + 5 -
	// 4 = 3 bytes of data complete it.
	std::string seam = tail + std::string(data, std::min<size_t>(size, 4));
	size_t at = seam.find("\r\n.\r\n");
	if (at != std::string::npos)
		return (ssize_t)(at + 5 - tail.size());
	const void* found = memmem(data, size, "\r\n.\r\n", 5);
	return found != NULL ? (const char*)found - data + 5 : -1;
}

static std::string LastBytes(const std::string& tail, const char* data, size_t size)
{
	// Joined with the old tail because a read may bring fewer than 4 bytes: "ab\r\n" and "." leave
	// "b\r\n.".
	std::string joined = tail + std::string(data + (size > 4 ? size - 4 : 0), std::min<size_t>(size, 4));
	return joined.substr(joined.size() > 4 ? joined.size() - 4 : 0);
}

// One client at a time; commands line by line, the data counted up to its end mark.
void SmtpSink::Session(int fd)
{
	if (!Reply(fd, "220 sink ESMTP\r\n"))
		return;
	std::string pending;
	std::vector<char> buffer(1 << 20);
	for (;;) {
		size_t newline;
		while ((newline = pending.find("\r\n")) == std::string::npos) {
			ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
			if (got <= 0)
				return;
			pending.append(buffer.data(), got);
		}
		std::string verb = pending.substr(0, std::min<size_t>(newline, 4));
		pending.erase(0, newline + 2);
		for (char& c : verb)
			c = (char)toupper((unsigned char)c);
		if (verb == "QUIT") {
			Reply(fd, "221 bye\r\n");
			return;
		}
		if (verb == "EHLO") {
			if (!Reply(fd, "250-sink\r\n250-8BITMIME\r\n250 SIZE\r\n"))
				return;
			continue;
		}
		if (verb != "DATA") {
			if (!Reply(fd, "250 OK\r\n"))
				return;
			continue;
		}
		if (!Reply(fd, "354 go on\r\n"))
			return;
		// The data: what came with the command first, then read after read.
		std::string tail = "\r\n";
		// The tail starts as the command's own line end, so an empty mail, just ".\r\n", ends at
		// once with size 3.
		int64_t size = 0;
		std::string first;
		// data points into first, which leaves pending free to be refilled below.
		first.swap(pending);
		const char* data = first.data();
		size_t count = first.size();
		ssize_t end;
		for (;;) {
			end = EndOfData(tail, data, count);
			if (end >= 0)
				break;
			size += (int64_t)count;
			tail = LastBytes(tail, data, count);
			ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
			if (got <= 0)
				return;
			data = buffer.data();
			count = (size_t)got;
		}
		size += end;
		{
			std::lock_guard<std::mutex> guard(fLock);
			fCount++;
			fLastSize = size;
			fLastWhen = Now();
		}
		fArrived.notify_all();
		// Bytes after the mark already belong to the next command.
		pending.assign(data + end, count - end);
		if (!Reply(fd, "250 2.0.0 taken\r\n"))
			return;
	}
}
