#pragma once

// A Wayland socket in front of a compositor's: each client that connects gets a connection of
// its own to the compositor, relayed both ways with the file descriptors that go along, until
// Cut(). Then each client connected gets the error a compositor ends a connection with
// (wl_display.error, between two whole messages) and both ends close, as when a compositor
// refuses a request. The compositor sees a client that went.

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

class WaylandCutter {
public:
	// The socket is made as runFolder/name, for the user uid:gid; compositor is the path of the
	// compositor's own socket.
	WaylandCutter(const std::string& runFolder, const std::string& name, const std::string& compositor, uid_t uid,
		gid_t gid)
		:
		fName(name),
		fCompositor(compositor)
	{
		std::string path = runFolder + "/" + name;
		fListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_un address = {};
		address.sun_family = AF_UNIX;
		if (fListen < 0 || path.size() >= sizeof(address.sun_path)) {
			fError = "no socket for " + path;
			return;
		}
		strcpy(address.sun_path, path.c_str());
		unlink(path.c_str());
		if (bind(fListen, (sockaddr*)&address, sizeof(address)) != 0 || listen(fListen, 8) != 0
			|| chown(path.c_str(), uid, gid) != 0 || pipe2(fWake, O_CLOEXEC) != 0) {
			fError = "cannot listen at " + path + ": " + strerror(errno);
			return;
		}
		fThread = std::thread([this] { Run(); });
	}

	~WaylandCutter()
	{
		if (fThread.joinable()) {
			{
				std::lock_guard<std::mutex> lock(fLock);
				fQuit = true;
			}
			Wake();
			fThread.join();
		}
		for (Link& link : fLinks)
			Drop(link);
		for (int fd : fCutClients)
			close(fd);
		for (int fd : {fListen, fWake[0], fWake[1]})
			if (fd >= 0)
				close(fd);
	}

	bool Ready() const { return fThread.joinable(); }
	const std::string& Error() const { return fError; }
	// For WAYLAND_DISPLAY.
	const std::string& Name() const { return fName; }

	// Connections made through it so far.
	int Connections()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fConnections;
	}

	// Cuts the connections open now; how many there were.
	int Cut()
	{
		std::unique_lock<std::mutex> lock(fLock);
		fCutAsked = true;
		lock.unlock();
		Wake();
		lock.lock();
		fDone.wait(lock, [this] { return !fCutAsked; });
		return fCut;
	}

private:
	struct Link {
		int client = -1, server = -1;
		std::string toClient; // bytes of a message not whole yet
		std::vector<int> fds; // from the compositor, not passed on yet
	};

	void Wake()
	{
		char byte = 0;
		(void)!write(fWake[1], &byte, 1);
	}

	// Reads what is there: false at the end of the connection.
	static bool Receive(int fd, std::string* bytes, std::vector<int>* fds)
	{
		char buffer[65536];
		char control[CMSG_SPACE(sizeof(int) * 28)];
		iovec io = {buffer, sizeof(buffer)};
		msghdr message = {};
		message.msg_iov = &io;
		message.msg_iovlen = 1;
		message.msg_control = control;
		message.msg_controllen = sizeof(control);
		ssize_t got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
		if (got <= 0)
			return got < 0 && errno == EINTR;
		for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr; part = CMSG_NXTHDR(&message, part)) {
			if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS)
				continue;
			size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
			const int* received = (const int*)CMSG_DATA(part);
			fds->insert(fds->end(), received, received + count);
		}
		bytes->append(buffer, (size_t)got);
		return true;
	}

	// Sends bytes with fds (closed here once sent; they go with bytes only, so that some may stay
	// for the next); false when the other end went.
	static bool Send(int fd, const std::string& bytes, std::vector<int>* fds)
	{
		size_t sent = 0;
		while (sent < bytes.size()) {
			size_t count = std::min<size_t>(fds->size(), 28);
			char control[CMSG_SPACE(sizeof(int) * 28)] = {};
			iovec io = {(void*)(bytes.data() + sent), bytes.size() - sent};
			msghdr message = {};
			message.msg_iov = &io;
			message.msg_iovlen = 1;
			if (count > 0) {
				message.msg_control = control;
				message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
				cmsghdr* part = CMSG_FIRSTHDR(&message);
				part->cmsg_level = SOL_SOCKET;
				part->cmsg_type = SCM_RIGHTS;
				part->cmsg_len = CMSG_LEN(sizeof(int) * count);
				memcpy(CMSG_DATA(part), fds->data(), sizeof(int) * count);
			}
			ssize_t done = sendmsg(fd, &message, MSG_NOSIGNAL);
			if (done < 0 && errno == EINTR)
				continue;
			if (done <= 0)
				return false;
			for (size_t i = 0; i < count; i++)
				close((*fds)[i]);
			fds->erase(fds->begin(), fds->begin() + count);
			sent += (size_t)done;
		}
		return true;
	}

	// The compositor's whole messages go on; a part of one waits for the rest.
	static bool PassWhole(Link& link)
	{
		size_t whole = 0;
		while (link.toClient.size() - whole >= 8) {
			uint32_t word;
			memcpy(&word, link.toClient.data() + whole + 4, 4);
			size_t size = word >> 16;
			if (size < 8 || link.toClient.size() - whole < size)
				break;
			whole += size;
		}
		if (whole == 0)
			return true;
		bool ok = Send(link.client, link.toClient.substr(0, whole), &link.fds);
		link.toClient.erase(0, whole);
		return ok;
	}

	// wl_display.error: the object (the display itself), a code (3, the compositor's own error,
	// which clients take as a protocol error) and a message.
	static std::string ErrorEvent()
	{
		std::string text = "the connection is cut";
		uint32_t length = (uint32_t)text.size() + 1;
		uint32_t padded = (length + 3) & ~3u;
		uint32_t size = 8 + 4 + 4 + 4 + padded;
		std::string event(size, '\0');
		uint32_t words[] = {1, size << 16, 1, 3, length};
		memcpy(&event[0], words, sizeof(words));
		memcpy(&event[sizeof(words)], text.data(), text.size());
		return event;
	}

	int Connect()
	{
		int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_un address = {};
		address.sun_family = AF_UNIX;
		strncpy(address.sun_path, fCompositor.c_str(), sizeof(address.sun_path) - 1);
		if (fd >= 0 && connect(fd, (sockaddr*)&address, sizeof(address)) != 0) {
			close(fd);
			fd = -1;
		}
		return fd;
	}

	static void Drop(Link& link)
	{
		if (link.client >= 0)
			close(link.client);
		close(link.server);
		for (int fd : link.fds)
			close(fd);
		link.client = link.server = -1;
		link.fds.clear();
	}

	void Run()
	{
		for (;;) {
			std::vector<pollfd> fds = {{fWake[0], POLLIN, 0}, {fListen, POLLIN, 0}};
			for (Link& link : fLinks) {
				fds.push_back({link.client, POLLIN, 0});
				fds.push_back({link.server, POLLIN, 0});
			}
			size_t cutAt = fds.size();
			for (int fd : fCutClients)
				fds.push_back({fd, POLLIN, 0});
			if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
				return;
			std::unique_lock<std::mutex> lock(fLock);
			if (fQuit)
				return;
			if (fds[0].revents != 0) {
				char bytes[64];
				(void)!read(fWake[0], bytes, sizeof(bytes));
			}
			if (fds[1].revents & POLLIN) {
				int client = accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
				int server = client >= 0 ? Connect() : -1;
				if (server >= 0) {
					fLinks.push_back(Link{client, server, {}, {}});
					fConnections++;
				} else if (client >= 0)
					close(client);
			}
			for (size_t i = cutAt; i < fds.size(); i++) {
				if (fds[i].revents == 0)
					continue;
				std::string bytes;
				std::vector<int> passed;
				bool open = Receive(fds[i].fd, &bytes, &passed);
				for (int fd : passed)
					close(fd);
				if (!open) {
					close(fds[i].fd);
					fCutClients.erase(std::find(fCutClients.begin(), fCutClients.end(), fds[i].fd));
				}
			}
			for (size_t i = 0; i + 2 < cutAt; i += 2) {
				Link& link = fLinks[i / 2];
				bool ok = true;
				if (fds[i + 2].revents != 0) {
					std::string bytes;
					std::vector<int> passed;
					ok = Receive(link.client, &bytes, &passed) && Send(link.server, bytes, &passed);
					for (int fd : passed)
						close(fd);
				}
				if (ok && fds[i + 3].revents != 0)
					ok = Receive(link.server, &link.toClient, &link.fds) && PassWhole(link);
				if (!ok)
					Drop(link);
			}
			if (fCutAsked) {
				fCut = 0;
				for (Link& link : fLinks) {
					if (link.client < 0)
						continue;
					std::vector<int> none;
					Send(link.client, ErrorEvent(), &none);
					// What the client still sends is read and dropped until it goes: a socket
					// closed with bytes unread would reset the connection before the error is read.
					shutdown(link.client, SHUT_WR);
					fCutClients.push_back(link.client);
					link.client = -1;
					Drop(link);
					fCut++;
				}
				fCutAsked = false;
				fDone.notify_all();
			}
			fLinks.erase(std::remove_if(fLinks.begin(), fLinks.end(), [](const Link& link) { return link.client < 0; }),
				fLinks.end());
		}
	}

	std::string fName;
	std::string fCompositor;
	std::string fError;
	int fListen = -1;
	int fWake[2] = {-1, -1};
	std::thread fThread;
	std::mutex fLock;
	std::condition_variable fDone;
	bool fQuit = false;
	bool fCutAsked = false;
	int fCut = 0;
	int fConnections = 0;
	std::vector<Link> fLinks;
	std::vector<int> fCutClients; // told of the cut, read until they go
};
