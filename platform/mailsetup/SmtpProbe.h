#pragma once

#include <MailSettings.h>
#include <ProbeResult.h>
#include <SupportDefs.h>

#include <string>
#include <sys/types.h>
#include <vector>

class SmtpSession;

// Connects to the SMTP server of the settings as a delivery would (EHLO, STARTTLS or TLS, the
// login) without sending mail, and tells what the server offers and what worked. The size
// limit it learns is remembered for the server.
class SmtpProbe : public ProbeResult {
public:
	explicit SmtpProbe(const MailSettings& settings);

	// The whole try may take this long (20 seconds unless set).
	void SetTimeout(int seconds);
	// Only greets (and encrypts): enough to learn what the server announces.
	void SkipLogin() { fSkipLogin = true; }
	// B_OK when the connection, its encryption as the settings ask, the login (when one is
	// set) and the sender all worked; otherwise ErrorText() says what did not.
	status_t Run();

	// One line for each thing tried, in words for the user.
	std::vector<std::string> Report() const;

private:
	// B_NOT_ALLOWED when the server refuses the sender of the settings.
	status_t TrySender(SmtpSession* session);

	MailSettings fSettings;
	long fTimeout;
	bool fSkipLogin = false;
	bool fRan = false;
};
