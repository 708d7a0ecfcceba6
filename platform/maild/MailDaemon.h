#pragma once

#include <DeliveredMarks.h>
#include <FolderSync.h>
#include <MailDaemonControl.h>
#include <MailSettings.h>
#include <MailTransport.h>
#include <Outbox.h>
#include <ServerBackoff.h>

#include <csignal>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// The mail daemon: delivers what waits in the outbox while any is pending, then ends. Each
// pass takes the mails due in the order of their next try, over one connection where the
// transport keeps one. One runs per outbox at a time (a lock in the outbox folder itself); a
// second one tells the first to look again and ends.
//
// A mail is handed to the server only once its record says "sending", and it leaves the
// outbox as soon as the server has taken it (that move, flushed before QUIT, is the record that
// it went; a "delivered" record stands in where the move fails). A try that was cut off (the daemon
// killed in the middle, or no reply to the whole mail) counts as a failed try: it cannot be
// known whether the server took it, and mail must not be lost, so it is tried again after the
// usual wait, and held after OutboxEntry::kMostCutOffs such tries in a row. Its Message-ID
// stays the same, so a copy that did arrive is recognisable as the same mail. A server that
// fails as a whole holds back every mail for it (ServerBackoff). A record that cannot be
// written stops that mail: what it should say is kept here, and written when it can be; a
// delivery it cannot record is also marked outside the home for the daemons after it.
class MailDaemon {
public:
	MailDaemon();
	~MailDaemon();

	// The exit status when the outbox cannot be written: starting again is no help.
	static const int kOutboxUnusable = 3;

	// Delivers until nothing is left to try; retryFailed also tries the failed mail again.
	// readyFD, when given, is closed once this daemon holds the lock or has left it to the
	// one that does. The exit status for the command.
	int Run(bool retryFailed, int readyFD = -1);

private:
	// What a record should say while it cannot be written.
	struct Unrecorded {
		OutboxEntry entry;
		time_t due = 0;
		int32 faults = 0;
		bool told = false;
	};

	// B_BUSY when another daemon holds the lock; that one is sent wakeSignal.
	status_t TakeLock(int wakeSignal, int* fault);
	void ReleaseLock();
	void LoadSettings();
	void Recover(bool retryFailed);
	void RetryFailed();
	void DeliverDue();
	// Whether the transport's server is waiting out a failure.
	bool ServerDown() const;
	void Deliver(const OutboxEntry& listed);
	// False when the mail waits for a keyring the user did not unlock; asks to unlock it.
	bool WaitForKeyring(OutboxEntry& entry);
	void ServerFailed(const std::string& error);
	// The mails due, in the order of their next try; next tries too far ahead are brought
	// back within the longest wait.
	std::vector<OutboxEntry> Due(std::vector<OutboxEntry> entries);
	// Sends a mail while its writer still writes it, where the transport can; a mail not sent
	// this way is delivered as any other once it is whole.
	void Stream(const OutboxEntry& listed);
	void Finish(OutboxEntry& entry, status_t status, const std::string& error, bool permanent,
		bool cutOff, bool serverFault);
	void Delivered(OutboxEntry& entry);
	void Failed(OutboxEntry& entry, const std::string& error, bool permanent,
		bool serverFault = false);
	bool Record(const OutboxEntry& entry, status_t fault = B_OK);
	void RecordAgain(bool all);
	void Tell(OutboxEntry& entry);
	bool HasPending(time_t* nextDue) const;
	void HandleSignal(int signal);
	// A notice on the desktop about subject (a mail's id, "outbox"): it replaces the earlier
	// one about the same subject; actions are DesktopNotice's.
	void Notify(const std::string& subject, const std::string& title, const std::string& body,
		uint32 actions = 0);
	void ReapNotifiers();

	Outbox fOutbox;
	DeliveredMarks fMarks;
	ServerBackoff fServer;
	FolderSync fSync; // of the moves of delivered mails out of the outbox
	MailSettings fSettings;
	status_t fSettingsStatus = B_NO_INIT;
	std::string fSettingsError;
	std::unique_ptr<MailTransport> fTransport; // for the pass; its connection lasts the pass
	bool fKeyringRefused = false; // its unlock cancelled in this pass
	int32 fSentAfterOutage = 0; // mails told of by the server's notice, delivered this pass
	int fLockFD = -1;
	sigset_t fSignals;
	bool fStopping = false;
	std::map<std::string, Unrecorded> fUnrecorded;
	std::map<std::string, time_t> fBusy; // mails another process holds, until then
	std::vector<std::string> fReported;  // what the outbox cannot take, said once
	std::set<std::string> fStreamed;     // mails tried while written: never twice
	// A try made while the mail was written that the server refused before its writer let
	// it go: its outcome is the mail's try once it is whole, not another session.
	struct EarlyTry {
		status_t status;
		std::string error;
		bool permanent;
		bool serverFault; // counted as the server's step already
	};
	std::map<std::string, EarlyTry> fEarlyTries;
	std::vector<std::pair<pid_t, time_t>> fNotifiers; // started then, 0: ends by itself
};
