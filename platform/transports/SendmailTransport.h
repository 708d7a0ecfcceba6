#pragma once

#include <MailTransport.h>

// Runs a sendmail-compatible program: "program -i -f SENDER -- RECIPIENT...", the mail on
// its standard input; its exit status (sysexits.h) tells a lasting refusal from a passing one.
class SendmailTransport : public MailTransport {
public:
	explicit SendmailTransport(const std::string& program);

	status_t Deliver(const OutboxEntry& entry, const std::string& path, std::string* error,
		bool* permanent) override;
	// How long the program may take before it is killed (ten minutes unless set).
	void SetTimeout(int seconds);

private:
	std::string fProgram;
	int fTimeoutSeconds;
};
