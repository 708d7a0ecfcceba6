#pragma once

#include <SupportDefs.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

// The mail service's settings, $XDG_CONFIG_HOME/tessolt/mail.conf: one "key = value" a line.
//   name, address          the sender (default: no name, the login when it is an address,
//                          else the user at the domain of /etc/mailname or at the machine's
//                          fully qualified name; with none, the local mail system chooses)
//   transport              "sendmail" or "smtp" (default: smtp when a server is set)
//   sendmail               the sendmail-compatible program (default: sendmail on PATH,
//                          else /usr/sbin/sendmail)
//   server, port           the SMTP submission server (port default: 465 for tls, else 587)
//   security               "starttls" (default), "try-starttls", "tls" or "none"
//   login, password        the SMTP login; a password only in a file that only its owner
//                          may read. Save puts a new password into the desktop keyring
//                          (SecretStore) instead where one runs.
//   password-command       a program that prints the password (see PasswordCommand)
//   auth                   "password" (default) or "oauth2": the login is then given the
//                          access token that password-command prints
//   queue-lifetime         days a mail that cannot be sent for now is tried again before it
//                          fails for good (default 5)
//   retry-delay            seconds before a mail or a server that failed for now is tried
//                          again (default 60); the wait doubles at each try, up to 60 times it
//   cafile                 a PEM file of certificate authorities trusted beside the system's
//   trusted-certificate    "host:port FINGERPRINT": the one certificate, by its SHA-256
//                          fingerprint, that server may show though no authority trusted here
//                          vouches for it (a security exception); any other is refused
// A value with blanks at its ends is written in double quotes.
class MailSettings {
public:
	enum Transport { kNoTransport, kSendmail, kSmtp };
	enum PasswordPlace { kNoPassword, kPasswordInKeyring, kPasswordInFile, kPasswordCommand };

	static std::string DefaultPath();
	// The port the security setting makes the default: 465 for tls, else 587.
	static std::string DefaultPort(const std::string& security);
	// What tells one version of the file at path from another ("" when there is none).
	static std::string Stamp(const std::string& path);
	static const std::vector<std::string>& Keys();

	// A missing file gives the defaults. A file that cannot be used is refused with a reason.
	status_t Load(std::string* error);
	status_t Load(const std::string& path, std::string* error);
	// Writes the file readable by its owner alone. A password that was set goes into the
	// secret store when there is one and it takes it; when the server or login changed, the
	// stored one moves with them; an unset one leaves the store too.
	status_t Save(std::string* error);

	status_t Set(const std::string& key, const std::string& value, std::string* error);
	status_t Unset(const std::string& key, std::string* error);
	std::string Get(const std::string& key) const;
	bool Has(const std::string& key) const;
	const std::string& Path() const { return fPath; }

	// The secret for the login: the first line that password-command prints, else a password
	// set and not saved yet, else the password from the secret store, else the one in the
	// file. B_ENTRY_NOT_FOUND when there
	// is none; lasting tells whether a later try could fare better.
	status_t Password(std::string* secret, std::string* error, bool* lasting) const;
	// Where the password comes from (the secret store is asked).
	PasswordPlace WherePassword() const;
	// Whether Password would first ask the user to unlock the keyring.
	bool PasswordLocked() const;
	// Why Password gives nothing while the keyring stays locked.
	static const char* kKeyringLocked;
	// Why the password last set did not go into the secret store ("" when it did).
	const std::string& StoreFault() const { return fStoreFault; }
	// Whether a keyring that runs refused the password last set (StoreFault says why), which
	// went into the file instead.
	bool StoreRefused() const { return fStoreStatus != B_OK && fStoreStatus != B_NO_INIT; }
	bool UsesOAuth2() const { return Get("auth") == "oauth2"; }
	// The fingerprint of the certificate trusted for the server and port of the settings;
	// false when none is.
	bool TrustedCertificate(std::string* fingerprint) const;
	// The trusted-certificate value for that server, port and fingerprint.
	static std::string TrustValue(const std::string& server, const std::string& port,
		const std::string& fingerprint);

	// Texts that tell how to mend the settings name the field of the mail settings window
	// (the default), or, in a terminal tool that asks for it, a command of the settings tool.
	static void SetCommandHints(bool commands);
	static bool CommandHints();
	// How to give key the value: "in the mail settings, choose TLS under Security", or
	// "set it with: tessolt-mail-settings set security tls".
	static std::string Mend(const std::string& key, const std::string& value = "");
	// Mend as a sentence of its own.
	static std::string MendSentence(const std::string& key, const std::string& value = "");

	std::string SenderName() const;
	// The sender's address; "" when none is set and the machine has no mail domain.
	std::string SenderAddress() const;
	// The domain for Message-ID and EHLO: the sender's, else the machine's full name, else "".
	std::string MessageIdDomain() const;

	// The transport mail will take, or kNoTransport with a reason that tells what to set.
	// With hint, the reason ends with what is wrong and hint gets what mends it (Mend; "" when
	// nothing does), for programs that offer their own way to mend it.
	Transport ResolveTransport(std::string* reason, std::string* hint = NULL) const;
	// The sendmail program that will be run ("" when there is none).
	std::string SendmailProgram() const;
	// How long delivery is tried again after the first failed try, in seconds.
	time_t QueueLifetime() const;
	// The first wait before a try again.
	time_t RetryDelay() const;
	// "smtp://host:port" or "smtps://host:port".
	std::string SmtpUrl() const;
	// True when the connection must be encrypted with STARTTLS before anything is sent.
	bool RequiresStartTLS() const;
	bool TriesStartTLS() const;

private:
	static status_t Check(const std::string& key, const std::string& value, std::string* error);
	// A login with a password or token goes out.
	bool SendsCredentials() const;
	void KeepSecret();

	std::string fPath;
	std::map<std::string, std::string> fValues;
	// The server and login the stored password belongs to, as last loaded or saved.
	std::string fStoredServer;
	std::string fStoredLogin;
	bool fPasswordSet = false;
	bool fPasswordUnset = false;
	std::string fStoreFault;
	status_t fStoreStatus = B_OK;
};
