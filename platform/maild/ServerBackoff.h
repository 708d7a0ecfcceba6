#pragma once

#include <SupportDefs.h>

#include <ctime>
#include <string>

// A mail server that failed as a whole (it refused or dropped the connection, said 421, the
// encryption or the login failed): every mail for it waits out one back-off, doubling at each
// failed step, and only one connection is made a step. Kept in the outbox as .server-state so
// that a daemon started later knows it too; gone once the server takes mail again.
class ServerBackoff {
public:
	explicit ServerBackoff(const std::string& outboxFolder);

	// Reads the state for the server named key (another server's state does not count).
	void Load(const std::string& key);
	// The server failed at now; first is the first wait. True when this failure is news to the
	// user: the first of an outage, or another reason than the one told.
	bool Failed(const std::string& error, time_t now, time_t first);
	// The user has been told of the failure as it stands.
	void Told();
	// The next try is now ("tessolt-maild retry").
	void RetryNow();
	// The server took a mail: the outage is over. True when the user was told of it.
	bool Up();
	// True while mail for the server waits; until then *until.
	bool Down(time_t now, time_t* until = NULL) const;
	// Brings a next try further than longest from now (the clock went back) to longest.
	void Clamp(time_t now, time_t longest);

	int32 Failures() const { return fFailures; }
	const std::string& Error() const { return fError; }
	time_t NextTry() const { return fNext; }
	std::string Path() const;

private:
	bool Save() const;

	std::string fFolder;
	std::string fKey;
	int32 fFailures = 0;
	time_t fNext = 0;
	std::string fError;
	std::string fTold; // the reason the user was told of
};
