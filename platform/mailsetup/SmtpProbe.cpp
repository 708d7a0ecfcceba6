/*
 * Tries the SMTP server of the settings with libcurl and keeps what was learned in the fields of
 * ProbeResult. Run() makes the session, lets libcurl connect, encrypt and log in with a NOOP,
 * copies the session's state, and then has TrySender() test the sender over the same connection.
 * Report() only words the stored fields, so it returns no lines before the first Run().
 */
#include <SmtpProbe.h>

#include <MailServerState.h>
#include <ServerCertificate.h>
#include <SizeText.h>
#include <SmtpSession.h>

#include <algorithm>

namespace {

const long kTimeout = 20;

} // namespace

SmtpProbe::SmtpProbe(const MailSettings& settings)
	:
	fSettings(settings),
	fTimeout(kTimeout)
{
}

void SmtpProbe::SetTimeout(int seconds)
{
	fTimeout = seconds;
}

status_t SmtpProbe::Run()
{
	fRan = true;
	fError.clear();
	fSenderTried = fSenderTaken = false;
	MailSettings settings = fSettings;
	std::string ignored;
	// Only the copy loses its login; fSettings keeps it, and the password is not asked for either.
	if (fSkipLogin)
		settings.Unset("login", &ignored);
	std::string secret;
	if (!settings.Get("login").empty()) {
		bool lasting = true;
		status_t status = fSettings.Password(&secret, &fError, &lasting);
		if (status != B_OK)
			return status;
	}
	SmtpSession session(settings);
	session.SetSecret(secret);
	// Overwrites this copy of the password as soon as the session has been given it.
	std::fill(secret.begin(), secret.end(), '\0');
	CURL* curl = session.Handle();
	if (curl == NULL) {
		fError = "The SMTP library could not be started.";
		return B_NO_MEMORY;
	}
	// NOOP without a recipient or a mail: libcurl greets, encrypts and logs in, then asks
	// only that.
	curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "NOOP");
	curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
	curl_easy_setopt(curl, CURLOPT_TIMEOUT, fTimeout);
	curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, fTimeout);
	CURLcode result = session.Perform();

	fConnected = session.Greeted();
	// A session that broke off in the TLS handshake or at the certificate does not count as
	// encrypted.
	fEncrypted = session.Encrypted() && result != CURLE_SSL_CONNECT_ERROR
		&& result != CURLE_PEER_FAILED_VERIFICATION;
	fOffersStartTLS = session.OffersStartTLS();
	fTriedLogin = session.TriedLogin();
	fLoggedIn = session.LoggedIn();
	fAuthMechanisms = session.AuthMechanisms();
	fAnnouncesSize = session.AnnouncesSize();
	fSizeLimit = session.SizeLimit();
	fCertificateChanged = session.CertificateChanged();
	// A changed certificate takes precedence, so at most one of the two flags is set.
	fCertificateUntrusted = !fCertificateChanged && result == CURLE_PEER_FAILED_VERIFICATION;
	ServerCertificate shown;
	if ((fCertificateChanged || fCertificateUntrusted) && shown.Read(session.ShownCertificate())) {
		fCertificate.issuer = shown.Issuer();
		for (const std::string& name : shown.Names())
			fCertificate.names += (fCertificate.names.empty() ? "" : ", ") + name;
		fCertificate.validUntil = shown.ValidUntil();
		fCertificate.expired = shown.Expired();
		fCertificate.fingerprint = shown.Fingerprint();
	} else {
		// The flags stay set only if the certificate shown could be read, so a refusal is never
		// reported without its details.
		fCertificateUntrusted = fCertificateChanged = false;
	}
	// Remembers the limit unless a login was tried and refused. A failure without a login try, or
	// one after an accepted login, does not prevent it.
	if (fConnected && (result == CURLE_OK || fLoggedIn || !fTriedLogin))
		MailServerState::Remember(fSettings, fSizeLimit);

	// The NOOP can succeed without any login having taken place. With a login set that counts as a
	// refusal, so B_OK is not returned for it.
	if (result == CURLE_OK && !settings.Get("login").empty() && !fLoggedIn) {
		fError = session.ErrorText(CURLE_LOGIN_DENIED);
		return B_NOT_ALLOWED;
	}
	if (result != CURLE_OK) {
		fError = session.ErrorText(result);
		return result == CURLE_LOGIN_DENIED ? B_NOT_ALLOWED : B_ERROR;
	}
	// The sender is tested only after the login step, since a server may accept it for certain
	// logins only.
	return fSkipLogin ? B_OK : TrySender(&session);
}

status_t SmtpProbe::TrySender(SmtpSession* session)
{
	// As a mail would: servers refuse a sender they do not take for the login at MAIL FROM,
	// or only at the first recipient, here the sender itself. RSET ends it with nothing sent.
	fSender = fSettings.SenderAddress();
	if (fSender.empty())
		return B_OK;
	fSenderTried = true;
	fSenderTaken = session->Command(("MAIL FROM:<" + fSender + ">").c_str(), fTimeout);
	// A failed RCPT TO counts against the sender only if the session says the sender was refused.
	// A recipient turned down for another reason leaves fSenderTaken true.
	if (fSenderTaken && !session->Command(("RCPT TO:<" + fSender + ">").c_str(), fTimeout))
		fSenderTaken = !session->SenderRefused();
	if (!fSenderTaken) {
		// Tells a refusal, where the session has the server's answer, from a command that failed
		// without one.
		fError = session->SenderRefused() ? session->ErrorText(CURLE_OK)
			: "The sender <" + fSender + "> could not be tried: the connection was lost.";
		return B_NOT_ALLOWED;
	}
	session->Command("RSET", fTimeout);
	return B_OK;
}

std::vector<std::string> SmtpProbe::Report() const
{
	std::vector<std::string> lines;
	if (!fRan)
		return lines;
	std::string server = fSettings.Get("server");
	if (!fConnected) {
		lines.push_back("No connection: " + fError);
		return lines;
	}
	lines.push_back("Connected to " + server + ".");
	if (fEncrypted) {
		lines.push_back(fSettings.Get("security") == "tls"
			? "The connection is encrypted (TLS)." : "The connection is encrypted (STARTTLS).");
	} else if (fOffersStartTLS) {
		lines.push_back("The server offers encryption (STARTTLS), but it was not used.");
	} else {
		lines.push_back("The server offers no encryption.");
	}
	// Left empty after SkipLogin(), so that a login not meant to be tried is not reported as one
	// that could not be.
	std::string login = fSkipLogin ? "" : fSettings.Get("login");
	if (fLoggedIn) {
		lines.push_back("The login \"" + login + "\" was accepted.");
	} else if (!login.empty()) {
		lines.push_back(fTriedLogin ? "The login \"" + login + "\" was refused."
			: "The login \"" + login + "\" could not be tried.");
	}
	if (!fAuthMechanisms.empty()) {
		std::string offered;
		for (const std::string& mechanism : fAuthMechanisms)
			offered += (offered.empty() ? "" : ", ") + mechanism;
		lines.push_back("Ways of logging in it offers: " + offered + ".");
	}
	if (fSenderTaken)
		lines.push_back("It takes mail from <" + fSender + ">.");
	// An announced size of 0 names no limit and gets the same line as a server that announces
	// none.
	if (fAnnouncesSize && fSizeLimit > 0)
		lines.push_back("It takes mail up to " + SizeText::Megabytes(fSizeLimit) + ".");
	else
		lines.push_back("It names no size limit.");
	if (!fError.empty())
		lines.push_back(fError);
	return lines;
}
