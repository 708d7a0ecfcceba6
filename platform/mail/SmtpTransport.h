#pragma once

#include <MailTransport.h>
#include <MailSettings.h>

// SMTP submission through libcurl: smtp:// with STARTTLS, or smtps://, with the login of the
// settings. The mail is read from the outbox with its line ends made CRLF on the way.
class SmtpTransport : public MailTransport {
public:
	explicit SmtpTransport(const MailSettings& settings);

	status_t Deliver(const OutboxEntry& entry, const std::string& path, std::string* error,
		bool* permanent) override;
	status_t Stream(const OutboxEntry& entry, int fd, const std::function<StreamState()>& caughtUp,
		std::string* error, bool* permanent) override;
	// What the upload reads, and how far it came.
	struct Upload;

	// How long the server may stay silent before the try is given up (two minutes unless set).
	void SetStallTimeout(int seconds);

private:
	status_t Transfer(const OutboxEntry& entry, Upload& upload, const std::string& path,
		std::string* error, bool* permanent);

	MailSettings fSettings;
	long fStallSeconds;
};
