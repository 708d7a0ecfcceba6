#pragma once

// Ports on 127.0.0.1 for the servers tests start.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

// A port free now, below the range the system hands out for outgoing connections (32768 and
// up), so that no client's connection takes it before the server binds it; 0 when none is.
inline int FreeLocalPort()
{
	static std::mt19937 generator(std::random_device{}() ^ (unsigned)getpid());
	for (int attempt = 0; attempt < 200; attempt++) {
		int port = 20000 + (int)(generator() % 12000);
		int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		struct sockaddr_in address = {};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		address.sin_port = htons(port);
		bool free = bind(fd, (struct sockaddr*)&address, sizeof(address)) == 0;
		close(fd);
		if (free)
			return port;
	}
	return 0;
}

// Whether something takes connections on 127.0.0.1:port.
inline bool AcceptsOnLocalPort(int port)
{
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	address.sin_port = htons(port);
	bool connected = connect(fd, (struct sockaddr*)&address, sizeof(address)) == 0;
	close(fd);
	return connected;
}
