#pragma once

#include <MailSettings.h>

#include <curl/curl.h>
#include <openssl/types.h>

#include <string>
#include <sys/types.h>
#include <vector>

// One libcurl SMTP connection set up from the mail settings (server, security, trusted
// authorities, login, the EHLO name), with what the server said on the way: its capabilities
// from EHLO, each command and its reply, and the refusal, told in plain words.
class SmtpSession {
public:
	explicit SmtpSession(const MailSettings& settings);
	~SmtpSession();
	SmtpSession(const SmtpSession&) = delete;
	SmtpSession& operator=(const SmtpSession&) = delete;

	// Starts libcurl (once a process; a session waits for it), from any thread.
	static void StartLibrary();

	// The password, or the OAuth2 access token, for the login of the settings.
	void SetSecret(const std::string& secret);
	// The certificate the server showed (PEM), "" before the encryption or without it.
	const std::string& ShownCertificate() const { return fShownCertificate; }
	// It is not the one the settings trust for the server.
	bool CertificateChanged() const { return fCertificateChanged; }
	// NULL when libcurl could not be started.
	CURL* Handle() const { return fCurl; }
	CURLcode Perform();
	// Forgets what the server said of the last mail, before the next one on this connection.
	void NewTransaction();
	// Sends one command without a mail (RSET, NOOP) on the connection still open, waiting
	// seconds at most for the reply; false when there is no such connection or no 2xx reply.
	bool Command(const char* verb, long seconds);
	// Says QUIT on the connection still open, waiting seconds at most, and closes it. The
	// destructor does this with a few seconds.
	void Quit(long seconds);

	// What the last EHLO reply announced.
	bool Greeted() const { return fGreeted; }
	bool OffersStartTLS() const { return fOffersStartTLS; }
	bool Encrypted() const { return fEncrypted; }
	bool AnnouncesSize() const { return fAnnouncesSize; }
	// The size limit of SIZE; 0 when SIZE names none.
	off_t SizeLimit() const { return fSizeLimit; }
	const std::vector<std::string>& AuthMechanisms() const { return fAuthMechanisms; }
	bool TriedLogin() const { return fTriedLogin; }
	bool LoggedIn() const { return fLoggedIn; }

	// The server failed as a whole rather than over this mail: it could not be reached, said
	// 421, refused the greeting, EHLO, the encryption or the login.
	bool IsServerFault(CURLcode code) const;
	// The server refused something (a 4xx or 5xx reply).
	bool Refused() const { return !fRefusal.empty(); }
	// The server refused for good, or the setup can never work as it stands.
	bool IsLasting(CURLcode code) const;
	// The server refused the sender, at MAIL or at a recipient.
	bool SenderRefused() const;
	// The server refused the mail as too large.
	bool IsSizeRefusal() const;
	// Why the try failed, in words for the user, naming what was refused; messageSize is the
	// mail's size for a size refusal (0 when there is no mail).
	std::string ErrorText(CURLcode code, off_t messageSize = 0) const;

	// The settings' server with the EHLO name as its path, as libcurl takes it.
	static std::string Url(const MailSettings& settings);
	// Makes curl trust the authorities of the cafile setting and of the environment beside
	// the system's; authorities keeps their certificates and must outlive the transfer.
	// files gets the files named, unreadable the cafile when it cannot be read.
	static void Trust(CURL* curl, const MailSettings& settings, std::string* authorities,
		std::string* files = NULL, std::string* unreadable = NULL);

private:
	static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* user);
	// The socket of the connection libcurl keeps for this handle, when it still stands.
	curl_socket_t OpenSocket() const;
	static CURLcode SslContext(CURL*, void* context, void* user);
	static int VerifyCertificate(X509_STORE_CTX* store, void* user);
	void Sent(const std::string& line);
	void Received(const std::string& line);
	std::string Server() const;
	std::string Port() const;
	std::string HintForTls() const;
	// What to set when the server refused the sender.
	std::string SenderHint() const;
	std::string Refusal(CURLcode code, off_t messageSize) const;

	MailSettings fSettings;
	CURL* fCurl = NULL;
	char fCurlError[CURL_ERROR_SIZE] = "";
	std::string fUrl;
	std::string fCaFile;         // the files named, for the error text
	std::string fUnreadableCaFile;
	std::string fAuthorities;    // their certificates, PEM
	std::string fLogin;
	std::string fPassword;
	std::string fTrustedFingerprint;
	std::string fShownCertificate;
	bool fCertificateChanged = false;

	std::string fCommand;        // the verb of the last command sent
	std::string fArgument;       // the address of the last MAIL or RCPT
	std::string fSender;
	bool fDataGoAhead = false;   // DATA was answered with 354: the mail is on its way
	bool fInEhlo = false;
	bool fGreeted = false;
	bool fOffersStartTLS = false;
	bool fEncrypted = false;
	bool fAnnouncesSize = false;
	off_t fSizeLimit = 0;
	std::vector<std::string> fAuthMechanisms;
	bool fTriedLogin = false;
	bool fLoggedIn = false;
	std::string fRefusal;        // the first 4xx or 5xx reply
	std::string fRefusedCommand;
	std::string fRefusedArgument;
	bool fRefusedAfterData = false;
	bool fRefusalGoesOn = false;
};
