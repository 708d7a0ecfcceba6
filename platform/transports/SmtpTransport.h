#pragma once

#include <MailTransport.h>
#include <MailSettings.h>

#include <memory>

class SmtpSession;

// SMTP submission through libcurl: smtp:// with STARTTLS, or smtps://, with the login of the
// settings. The mail is read from the outbox with its line ends made CRLF on the way. The
// connection stays open after a mail for the next one (RSET between them), up to
// kMailsPerSession mails or fewer where the server ends it sooner; EndSession says QUIT.
class SmtpTransport : public MailTransport {
public:
	static const int kMailsPerSession = 100;

	explicit SmtpTransport(const MailSettings& settings);
	~SmtpTransport() override;

	status_t Deliver(const OutboxEntry& entry, const std::string& path, std::string* error,
		bool* permanent) override;
	status_t Stream(const OutboxEntry& entry, int fd, const std::function<StreamState()>& caughtUp,
		std::string* error, bool* permanent) override;
	// What the upload reads, and how far it came.
	struct Upload;

	void EndSession() override;
	// How long the server may stay silent before the try is given up (two minutes unless set).
	void SetStallTimeout(int seconds);
	// The connections made so far.
	int Connections() const { return fConnections; }

private:
	status_t Transfer(const OutboxEntry& entry, Upload& upload, const std::string& path,
		std::string* error, bool* permanent);
	// One try of the mail on the session there is, or on a new one.
	status_t TryOnce(const OutboxEntry& entry, Upload& upload, const std::string& path,
		std::string* error, bool* permanent, bool* again);
	status_t Open(std::string* error, bool* permanent);

	MailSettings fSettings;
	long fStallSeconds;
	std::unique_ptr<SmtpSession> fSession;
	int fMailsOnSession = 0;
	int fMailsPerSession = kMailsPerSession;
	int fConnections = 0;
};
