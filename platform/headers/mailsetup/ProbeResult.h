#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// What a try of the SMTP server found: shared by SmtpProbe, which makes the try, and
// ProbeClient, which reads it back from the settings tool.
class ProbeResult {
public:
	bool Connected() const { return fConnected; }
	bool Encrypted() const { return fEncrypted; }
	bool OffersStartTLS() const { return fOffersStartTLS; }
	bool TriedLogin() const { return fTriedLogin; }
	bool LoggedIn() const { return fLoggedIn; }
	const std::vector<std::string>& AuthMechanisms() const { return fAuthMechanisms; }
	bool AnnouncesSize() const { return fAnnouncesSize; }
	// The largest mail the server takes, 0 when it names no limit.
	off_t SizeLimit() const { return fSizeLimit; }

	// The sender a mail would give was tried (MAIL FROM, a recipient, RSET), and taken.
	bool SenderTried() const { return fSenderTried; }
	bool SenderTaken() const { return fSenderTaken; }
	const std::string& Sender() const { return fSender; }

	// The server's certificate was refused: no authority trusted here vouches for it (or not
	// for the server's name), or it is not the one the settings trust for the server.
	bool CertificateUntrusted() const { return fCertificateUntrusted; }
	bool CertificateChanged() const { return fCertificateChanged; }
	// That certificate, as the user is shown it before trusting it.
	struct Certificate {
		std::string issuer;
		std::string names;       // "mail.example.org, 192.0.2.1"
		std::string validUntil;
		bool expired = false;
		std::string fingerprint; // SHA-256
	};
	const Certificate& RefusedCertificate() const { return fCertificate; }

	const std::string& ErrorText() const { return fError; }

protected:
	bool fConnected = false;
	bool fEncrypted = false;
	bool fOffersStartTLS = false;
	bool fTriedLogin = false;
	bool fLoggedIn = false;
	std::vector<std::string> fAuthMechanisms;
	bool fAnnouncesSize = false;
	off_t fSizeLimit = 0;
	bool fSenderTried = false;
	bool fSenderTaken = false;
	std::string fSender;
	bool fCertificateUntrusted = false;
	bool fCertificateChanged = false;
	Certificate fCertificate;
	std::string fError;
};
