#pragma once

#include <SupportDefs.h>

#include <map>
#include <string>
#include <vector>

// The mail service's settings, $XDG_CONFIG_HOME/tessolt/mail.conf: one "key = value" a line.
//   name, address          the sender (default: no name, the login at the host name)
//   transport              "sendmail" or "smtp" (default: smtp when a server is set)
//   sendmail               the sendmail-compatible program (default: sendmail on PATH,
//                          else /usr/sbin/sendmail)
//   server, port           the SMTP submission server (port default: 465 for tls, else 587)
//   security               "starttls" (default), "try-starttls", "tls" or "none"
//   login, password        the SMTP login; a password only in a file that only its owner
//                          may read
class MailSettings {
public:
	enum Transport { kNoTransport, kSendmail, kSmtp };

	static std::string DefaultPath();
	static const std::vector<std::string>& Keys();

	// A missing file gives the defaults. A file that cannot be used is refused with a reason.
	status_t Load(std::string* error);
	status_t Load(const std::string& path, std::string* error);
	// Writes the file readable by its owner alone.
	status_t Save(std::string* error) const;

	status_t Set(const std::string& key, const std::string& value, std::string* error);
	status_t Unset(const std::string& key, std::string* error);
	std::string Get(const std::string& key) const;
	bool Has(const std::string& key) const;
	const std::string& Path() const { return fPath; }

	std::string SenderName() const;
	std::string SenderAddress() const;

	// The transport mail will take, or kNoTransport with a reason that tells what to set.
	// With hint, the reason ends with what is wrong and hint gets the command that mends it
	// ("" when none does), for programs that offer their own way to mend it.
	Transport ResolveTransport(std::string* reason, std::string* hint = NULL) const;
	// The sendmail program that will be run ("" when there is none).
	std::string SendmailProgram() const;
	// "smtp://host:port" or "smtps://host:port".
	std::string SmtpUrl() const;
	// True when the connection must be encrypted with STARTTLS before anything is sent.
	bool RequiresStartTLS() const;
	bool TriesStartTLS() const;

private:
	static status_t Check(const std::string& key, const std::string& value, std::string* error);

	std::string fPath;
	std::map<std::string, std::string> fValues;
};
