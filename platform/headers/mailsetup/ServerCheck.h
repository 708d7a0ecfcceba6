#pragma once

#include <MailSettings.h>
#include <ProbeResult.h>
#include <SupportDefs.h>

#include <string>
#include <vector>

// Tries the SMTP server of the settings as a delivery would (EHLO, TLS, the login, run by the
// settings tool through ProbeClient) and tells in plain words, one finding a line, what worked
// and what did not.
// It may wait on the network for up to half a minute: call it off the window's thread.
class ServerCheck {
public:
	struct Finding {
		bool good;
		std::string text;
		// Not good, but no hindrance to sending: the settings ask for it so.
		bool note = false;
	};

	explicit ServerCheck(const MailSettings& settings);

	// B_OK when the connection, its encryption and the login (if one is set) worked.
	status_t Run();
	const std::vector<Finding>& Findings() const { return fFindings; }
	// The server's certificate was refused; the one it showed, for the user to trust.
	bool CertificateRefused() const { return fCertificateRefused; }
	const ProbeResult::Certificate& RefusedCertificate() const { return fCertificate; }

private:
	void Add(bool good, const std::string& text);
	// Who issued the refused certificate, for which names, until when, its fingerprint.
	void AddCertificate(const ProbeResult& probe);

	MailSettings fSettings;
	std::vector<Finding> fFindings;
	bool fCertificateRefused = false;
	ProbeResult::Certificate fCertificate;
};
