#pragma once

// Postfix's smtp-sink on a port of 127.0.0.1 of its own: a real SMTP server that can delay or
// refuse its replies on demand (-W CMD:SECONDS, -Q CMD for a 421, -r CMD for a 4xx). It keeps
// each mail it takes as a file of its dump folder and writes one "connect" line a connection
// to its log, so a test counts copies and connections.

#include "LocalPort.h"
#include "Skip.h"
#include "SpawnedProcess.h"
#include "WaitUntil.h"

#include <dirent.h>
#include <fstream>
#include <memory>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

class SmtpSink {
public:
	static constexpr const char* kProgram = "/usr/sbin/smtp-sink";

	explicit SmtpSink(const std::vector<std::string>& options = {})
	{
		char folder[] = "/tmp/tessolt-sink-XXXXXX";
		if (mkdtemp(folder) == NULL) {
			fProblem = "no folder for smtp-sink";
			return;
		}
		fFolder = folder;
		mkdir(Dumps().c_str(), 0700);
		// As root it must be given a user to run as; the dumps are that user's.
		if (geteuid() == 0) {
			struct passwd* nobody = getpwnam("nobody");
			if (nobody == NULL) {
				fProblem = "there is no user nobody for smtp-sink";
				return;
			}
			chown(fFolder.c_str(), nobody->pw_uid, nobody->pw_gid);
			chown(Dumps().c_str(), nobody->pw_uid, nobody->pw_gid);
		}
		Start(options);
	}

	~SmtpSink()
	{
		Stop();
		if (!fFolder.empty())
			SpawnedProcess({"rm", "-rf", fFolder}).Wait(20000);
	}

	SmtpSink(const SmtpSink&) = delete;
	SmtpSink& operator=(const SmtpSink&) = delete;

	// Empty once it takes connections; else why not.
	const std::string& Problem() const { return fProblem; }
	int Port() const { return fPort; }

	// Ends the server (its port stays the same for a Start with other options).
	void Stop() { fProcess.reset(); }

	// Starts it again on its port with other options: the same server, now behaving otherwise.
	bool Start(const std::vector<std::string>& options)
	{
		Stop();
		for (int attempt = 0; attempt < 20; attempt++) {
			int port = fPort != 0 ? fPort : FreeLocalPort();
			// Its log goes to a file, which the connections are counted in.
			std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" >>\"$0\" 2>&1",
				Log(), kProgram, "-v", "-d", Dumps() + "/%M."};
			if (geteuid() == 0)
				argv.insert(argv.end(), {"-u", "nobody"});
			argv.insert(argv.end(), options.begin(), options.end());
			argv.insert(argv.end(), {"127.0.0.1:" + std::to_string(port), "64"});
			int before = AllConnections();
			fProcess = std::make_unique<SpawnedProcess>(argv);
			bool up = WaitUntil([&] { return Running() && AcceptsOnLocalPort(port); }, 10000, 20);
			if (up && Running()) {
				fPort = port;
				fProblem.clear();
				// The probe's connection is not one of the program's.
				WaitUntil([&] { return AllConnections() > before; }, 5000, 20);
				fProbes++;
				return true;
			}
			// Another test took the port first.
			fProcess.reset();
			if (fPort != 0 && attempt > 10)
				break;
		}
		fProblem = "smtp-sink did not start on 127.0.0.1";
		return false;
	}

	// Connections it took, but for its own start-up probes.
	int Connections() const { return AllConnections() - fProbes; }

	// The mails it took, whole or still coming, as their text.
	std::vector<std::string> Mails() const
	{
		std::vector<std::string> mails;
		if (DIR* dir = opendir(Dumps().c_str())) {
			while (struct dirent* entry = readdir(dir)) {
				if (entry->d_name[0] == '.')
					continue;
				std::ifstream in(Dumps() + "/" + entry->d_name, std::ios::binary);
				std::stringstream text;
				text << in.rdbuf();
				mails.push_back(text.str());
			}
			closedir(dir);
		}
		return mails;
	}

	// How many of the mails it took whole carry text (a Message-ID, a subject): ending in the
	// close of a MIME multipart and the empty line the dump adds.
	int Copies(const std::string& text) const
	{
		int copies = 0;
		for (const std::string& mail : Mails()) {
			size_t end = mail.find_last_not_of("\r\n");
			bool whole = end != std::string::npos && end >= 1 && mail.compare(end - 1, 2, "--") == 0;
			copies += whole && mail.find(text) != std::string::npos;
		}
		return copies;
	}

private:
	std::string Dumps() const { return fFolder + "/dumps"; }
	std::string Log() const { return fFolder + "/log"; }
	bool Running() { return fProcess != nullptr && fProcess->Wait(0) < 0; }

	int AllConnections() const
	{
		std::ifstream in(Log());
		int count = 0;
		for (std::string line; std::getline(in, line);)
			count += line.find(": connect (AF_INET") != std::string::npos;
		return count;
	}

	std::string fFolder;
	std::string fProblem;
	int fPort = 0;
	int fProbes = 0;
	std::unique_ptr<SpawnedProcess> fProcess;
};
