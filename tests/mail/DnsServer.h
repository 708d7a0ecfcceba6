/*
 * Collects DNS records as command line arguments, then hands them to a child process that serves
 * them until the destructor ends it. Records must be added before Start, which copies them into
 * the command line; later ones never reach the running server. The port file is the sign that the
 * server is ready.
 */
#pragma once

// dns_server.py on 127.0.0.1 for one test: SRV, A and MX records given as its arguments.

#include "MailTestEnv.h"

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class DnsServer {
public:
	void AddService(const std::string& name, int priority, int weight, int port,
		const std::string& target)
	{
		fArguments.insert(fArguments.end(), {"--srv", name, std::to_string(priority),
			std::to_string(weight), std::to_string(port), target});
	}

	void AddAddress(const std::string& name, const std::string& address)
	{
		fArguments.insert(fArguments.end(), {"--a", name, address});
	}

	void AddMailHost(const std::string& name, int preference, const std::string& host)
	{
		fArguments.insert(fArguments.end(), {"--mx", name, std::to_string(preference), host});
	}

	// Listens on port (53 for the resolver of a private network); true once it answers.
	bool Start(const std::string& folder, int port = 53)
	{
		std::string portFile = folder + "/dns-port";
		// A port file left by an earlier server would end the wait below at once.
		unlink(portFile.c_str());
		std::vector<std::string> arguments = {"/usr/bin/python3", MailTestEnv::Script("dns_server.py"),
			"--port-file", portFile, "--port", std::to_string(port)};
		arguments.insert(arguments.end(), fArguments.begin(), fArguments.end());
		std::vector<char*> argv;
		// argv points into these strings, so arguments must not change before the spawn.
		for (std::string& argument : arguments)
			argv.push_back(&argument[0]);
		argv.push_back(NULL);
		if (posix_spawn(&fPid, argv[0], NULL, NULL, argv.data(), environ) != 0) {
			fPid = -1;
			return false;
		}
		// After a timeout fPid stays set, so the destructor still ends the process.
		return MailTestEnv::WaitFor([&] { return access(portFile.c_str(), F_OK) == 0; }, 20);
	}

	~DnsServer()
	{
		// kill with -1 would signal every process the user may reach, hence the test.
		if (fPid > 0) {
			kill(fPid, SIGTERM);
			waitpid(fPid, NULL, 0);
		}
	}

private:
	std::vector<std::string> fArguments;
	pid_t fPid = -1;
};
