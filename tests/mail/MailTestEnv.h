#pragma once

// A private home for one mail test: HOME, XDG folders, a PATH of its own, and helpers to run
// the mail commands, a real SMTP server on 127.0.0.1 and Python's mail parser.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class SpawnedProcess;

struct ParsedPart {
	std::string filename;
	std::string type;
	std::string name; // the RFC 2047 "name" parameter, decoded
	std::string payload;
	std::string rawName; // the "name" parameter as written, unquoted
};

struct ParsedMail {
	std::vector<std::pair<std::string, std::string>> headers;
	std::vector<ParsedPart> parts;
	std::vector<std::string> bodies;
	int defects = -1;

	std::string Header(const std::string& name) const;
	int CountHeader(const std::string& name) const;
};

struct RunResult {
	int status = -1; // exit status (128 + signal), -1 when it did not end in time
	std::string output; // standard output and error together
};

class MailTestEnv {
public:
	MailTestEnv();
	~MailTestEnv();

	std::string Path(const std::string& relative) const { return home + "/" + relative; }
	std::string MakeFile(const std::string& relative, const std::string& content,
		mode_t mode = 0644) const;
	void WriteSettings(const std::string& text, mode_t mode = 0600) const;
	// Settings that send to the test server without encryption; more is further settings.
	void UseSmtpServer(int port, const std::string& more = "") const;

	// A desktop session for the daemon to show notifications in: the session bus (unless the
	// test has one at <root>/run/bus already) with a notification server of the test's own
	// offering capabilities (comma-separated), which writes each notification down.
	void RecordNotifications(const std::string& capabilities = "body,actions");
	// Each notification shown so far as a line "title: body".
	std::vector<std::string> Notifications() const;
	struct Notice {
		unsigned id = 0;
		unsigned replaces = 0; // the id the sender asked to replace, 0 for none
		std::string title;
		std::string body;
		std::string actions; // the action keys offered, comma-separated
	};
	std::vector<Notice> Notices() const;
	// How often the server was asked for its capabilities.
	int CapabilityQuestions() const;
	// Plays the user's click on an action of the notification id.
	bool InvokeAction(unsigned id, const std::string& action) const;
	// Ends the notification server, as a desktop's does when its session ends.
	void StopNotifications();

	std::vector<std::string> OutboxFiles() const; // every file in the outbox but the daemon's lock
	std::vector<std::string> OutboxMails() const; // paths of the mails
	std::vector<std::string> SentMails() const;

	// The SMTP server: returns its port; reject lists recipients it refuses with 550; options
	// go to smtp_server.py as they are.
	int StartServer(const std::vector<std::string>& reject = {}, int port = 0,
		const std::string& login = "", const std::vector<std::string>& options = {});
	void StopServer();
	std::vector<std::string> ReceivedMails() const;
	std::vector<std::string> ReceivedEnvelope(const std::string& mail) const;

	ParsedMail Parse(const std::string& mailPath) const;
	RunResult Run(const std::vector<std::string>& argv, const std::string& input = "",
		double timeout = 30) const;
	RunResult Maild(const std::string& command) const;
	RunResult Settings(const std::vector<std::string>& arguments,
		const std::string& input = "") const;

	static bool WaitFor(const std::function<bool()>& condition, double seconds = 20);
	static std::string ReadFile(const std::string& path);
	// length bytes that neither compress nor repeat, the same for the same seed.
	static std::string RandomBytes(size_t length, unsigned seed);
	static std::string Script(const char* name);
	static int FreePort();
	// A port of 127.0.0.1 that refuses connections until the test ends: bound here, never
	// listened on, so no other test's server can take it meanwhile.
	static int ClosedPort();

	std::string root;
	std::string home;
	std::string bin;     // first on PATH
	std::string outbox;
	std::string sent;
	std::string maildir; // what the SMTP server received

private:
	pid_t fServer = -1;
	std::unique_ptr<SpawnedProcess> fBus;
	std::unique_ptr<SpawnedProcess> fNotifier;
};
