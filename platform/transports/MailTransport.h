#pragma once

#include <SupportDefs.h>

#include <functional>
#include <string>
#include <utility>

class MailSettings;
struct OutboxEntry;

// One way of handing a mail over for delivery.
class MailTransport {
public:
	virtual ~MailTransport();

	// B_OK once the mail at path has been accepted. Otherwise error says why, in words for
	// the user, and permanent tells whether trying again unchanged could help;
	// B_INTERRUPTED when the daemon was asked to end in the middle.
	virtual status_t Deliver(const OutboxEntry& entry, const std::string& path,
		std::string* error, bool* permanent) = 0;

	// What the writer of a mail being sent while it is written has come to.
	enum StreamState {
		kStreamMore,  // more is coming: wait for it
		kStreamWhole, // all of it is written and it may be sent: read the rest, then end it
		kStreamDrop,  // it is given up: drop it unsent
	};
	// Sends the mail at fd, entry.fSize bytes as it travels, while its writer still writes it.
	// caughtUp is called whenever all that is written has been read; the end of the data
	// never goes before it has said kStreamWhole. B_OK once the server took it; B_CANCELED
	// when the mail was dropped or did not grow for a while, B_UNSUPPORTED by a transport
	// that cannot send a mail before it is whole.
	virtual status_t Stream(const OutboxEntry& entry, int fd,
		const std::function<StreamState()>& caughtUp, std::string* error, bool* permanent);

	// Ends what a transport keeps open for more mail (a connection), within a few seconds.
	virtual void EndSession();
	// Called before a session ends (QUIT), so that what the mails before it came to is on
	// the disk first.
	void SetBeforeEnd(std::function<void()> beforeEnd) { fBeforeEnd = std::move(beforeEnd); }
	// Of the last failed try: the server failed rather than the mail (it refused or dropped
	// the connection, said 421, the encryption or the login failed), so every mail for it
	// would fail alike.
	bool ServerFault() const { return fServerFault; }
	// Of the last failed try: the whole mail was out and no reply to it came, so the server
	// may have taken it.
	bool CutOff() const { return fCutOff; }

	// Starts what the transports need at their first use (the SMTP library) from any thread,
	// so that it is ready by then.
	static void Prepare();
	// The transport the settings name; NULL with a reason when there is none.
	static MailTransport* Create(const MailSettings& settings, std::string* error);

protected:
	std::function<void()> fBeforeEnd;
	bool fServerFault = false;
	bool fCutOff = false;
};
