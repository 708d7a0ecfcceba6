#pragma once

#include <string>
#include <vector>

// A server's certificate as the user is shown it before trusting it: who issued it, for which
// names, until when, its SHA-256 fingerprint, and the pin of its public key that delivery
// checks it by (libcurl's "sha256//" form).
class ServerCertificate {
public:
	// From the certificate in PEM; false when it cannot be read.
	bool Read(const std::string& pem);

	const std::string& Issuer() const { return fIssuer; }
	const std::string& Subject() const { return fSubject; }
	const std::vector<std::string>& Names() const { return fNames; }
	// "2027-01-01 12:00 UTC".
	const std::string& ValidUntil() const { return fValidUntil; }
	bool Expired() const { return fExpired; }
	// "AB:CD:...", 32 bytes in hexadecimal.
	const std::string& Fingerprint() const { return fFingerprint; }
	const std::string& KeyPin() const { return fKeyPin; }

private:
	std::string fIssuer;
	std::string fSubject;
	std::vector<std::string> fNames;
	std::string fValidUntil;
	bool fExpired = false;
	std::string fFingerprint;
	std::string fKeyPin;
};
