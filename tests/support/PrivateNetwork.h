#pragma once

// A network of the test process's own: a user, mount and network namespace with only a
// loopback device, and an /etc/resolv.conf that names 127.0.0.1. Servers the test starts
// there may take any address of 127.0.0.0/8 and any port, 53, 465 and 587 included, and
// nothing reaches the machine's own network or resolver.
//
//   std::string why;
//   if (!PrivateNetwork::Enter(&why)) TESSOLT_SKIP() << why;
//
// Enter it before the process starts a thread (the kernel refuses it to threaded processes),
// so in a test binary of its own that makes no windows before.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

class PrivateNetwork {
public:
	static bool Enter(std::string* why)
	{
		uid_t uid = geteuid();
		gid_t gid = getegid();
		if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0)
			return Fail(why, "no user, mount and network namespace can be made");
		if (!Write("/proc/self/setgroups", "deny")
			|| !Write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
			|| !Write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
			return Fail(why, "the namespace's user cannot be mapped");
		if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0)
			return Fail(why, "the mounts cannot be made private");

		int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		struct ifreq request = {};
		strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
		bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
		request.ifr_flags |= IFF_UP;
		up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
		if (fd >= 0)
			close(fd);
		if (!up)
			return Fail(why, "the loopback device cannot be brought up");

		char pattern[] = "/tmp/tessolt-resolv-XXXXXX";
		int file = mkstemp(pattern);
		if (file < 0)
			return Fail(why, "no resolver file can be written");
		std::string text = "nameserver 127.0.0.1\noptions timeout:2 attempts:1\n";
		bool written = write(file, text.data(), text.size()) == ssize_t(text.size());
		close(file);
		bool bound = written && mount(pattern, "/etc/resolv.conf", NULL, MS_BIND, NULL) == 0;
		unlink(pattern);
		if (!bound)
			return Fail(why, "/etc/resolv.conf cannot be replaced");
		return true;
	}

private:
	static bool Write(const char* path, const std::string& text)
	{
		int fd = open(path, O_WRONLY | O_CLOEXEC);
		if (fd < 0)
			return false;
		bool good = write(fd, text.data(), text.size()) == ssize_t(text.size());
		close(fd);
		return good;
	}

	static bool Fail(std::string* why, const char* what)
	{
		*why = std::string(what) + " here: " + strerror(errno);
		return false;
	}
};
