/*
 * Tries the server of the settings through a ProbeClient and turns the outcome into findings, each
 * marked good or bad. Run() starts with an empty list and fills it in a fixed order: connection,
 * certificate, encryption, login, sender, size limit and last the probe's error text.
 * AddCertificate() also sets fCertificateRefused, which Run() reads afterwards to decide what it
 * says about encryption.
 */
#include <ServerCheck.h>

#include <ProbeClient.h>
#include <SizeText.h>

ServerCheck::ServerCheck(const MailSettings& settings)
	: fSettings(settings)
{
}

void ServerCheck::Add(bool good, const std::string& text)
{
	fFindings.push_back({good, text});
}

void ServerCheck::AddCertificate(const ProbeResult& probe)
{
	fCertificateRefused = probe.CertificateUntrusted() || probe.CertificateChanged();
	fCertificate = probe.RefusedCertificate();
	if (!fCertificateRefused)
		return;
	Add(false, probe.CertificateChanged() ? "The server showed another certificate than the "
		"one trusted for it." : "No authority trusted here vouches for the server's "
		"certificate.");
	// The true in third place sets these lines apart from the finding above, whose details they
	// give.
	for (const std::string& line : {"Issued by: " + fCertificate.issuer,
			"For: " + fCertificate.names,
			"Valid until: " + fCertificate.validUntil + (fCertificate.expired ? " (expired)" : ""),
			"SHA-256 fingerprint: " + fCertificate.fingerprint})
		fFindings.push_back({false, line, true});
}

status_t ServerCheck::Run()
{
	fFindings.clear();
	fCertificateRefused = false;
	std::string server = fSettings.Get("server");
	if (server.empty()) {
		Add(false, "No server is set.");
		return B_BAD_VALUE;
	}
	std::string port = fSettings.Get("port");
	if (port.empty())
		port = MailSettings::DefaultPort(fSettings.Get("security"));
	std::string login = fSettings.Get("login");

	ProbeClient probe(fSettings);
	status_t status = probe.Run();
	std::string error = probe.ErrorText();
	if (!probe.Connected()) {
		AddCertificate(probe);
		Add(false, error);
		// Without a connection the result is a failure, even if the probe itself gave B_OK.
		return status != B_OK ? status : B_ERROR;
	}
	Add(true, "Connected to " + server + " on port " + port + ".");
	// Has to come before the encryption lines: a refused certificate already explains missing
	// encryption, which then gets no finding of its own.
	AddCertificate(probe);
	if (probe.Encrypted())
		Add(true, fSettings.Get("security") == "tls" ? "The connection is encrypted (TLS)."
			: "The connection is encrypted (STARTTLS).");
	else if (!fCertificateRefused)
		Add(false, probe.OffersStartTLS() ? "The server offers encryption (STARTTLS), but it "
			"was not used." : "The connection is not encrypted.");

	if (!login.empty()) {
		if (probe.LoggedIn()) {
			Add(true, "The login as " + login + " was accepted.");
		} else {
			Add(false, probe.TriedLogin() ? "The login as " + login + " was refused."
				: "The login as " + login + " could not be tried.");
		}
	} else if (!probe.AuthMechanisms().empty()) {
		Add(false, "The server offers a login, but none is set; it may take no mail "
			"without one.");
	}
	if (probe.SenderTaken())
		Add(true, "The server takes mail from " + probe.Sender() + ".");
	else if (probe.SenderTried())
		Add(false, "The server does not take mail from " + probe.Sender() + ".");
	if (probe.AnnouncesSize() && probe.SizeLimit() > 0)
		Add(true, "The server takes mails of up to " + SizeText::Megabytes(probe.SizeLimit())
			+ ".");
	if (!error.empty())
		Add(false, error);
	// What did not stop the mail is said, not counted as a failure.
	if (status == B_OK) {
		// Example: an unencrypted connection whose login is accepted ends with B_OK, so "The
		// connection is not encrypted." gets note = true and the good findings get false. After a
		// failure no finding is changed here.
		for (Finding& finding : fFindings)
			finding.note = !finding.good;
	}
	return status;
}
