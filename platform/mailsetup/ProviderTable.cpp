/*
 * Knows the submission servers of common mail providers by heart, without asking the network. One
 * lookup goes by the domain of the address, the other by the name of a domain's MX host, for
 * domains that a provider hosts. Both walk a constant table from the top, copy the first matching
 * row into the caller's result and mark which table it came from. On a miss they return false and
 * leave the result untouched.
 */
#include <ProviderTable.h>

#include <cstring>

namespace {

struct Provider {
	// Blank-separated domains; one ending in '.' stands for every domain it begins.
	const char* domains;
	const char* host;
	uint16 port;
	// In both tables "tls" goes with port 465, and "starttls" with 587 or the Bridge's 1025.
	const char* security;
	// A hint for the user; an empty string, not NULL, when there is nothing to say.
	const char* note;
};

const char* kAppPassword = "This provider takes an app password here, made in its account "
	"settings, not the password of its web mail.";

// The first match wins, so exact names must stand above a prefix that covers them: "gmx.com" comes
// before "gmx.", or it would get mail.gmx.net.
const Provider kProviders[] = {
	{"gmail.com googlemail.com", "smtp.gmail.com", 465, "tls", kAppPassword},
	{"outlook.com outlook.de outlook.fr hotmail.com hotmail.co.uk hotmail.de hotmail.fr "
		"hotmail.it live.com live.co.uk live.de live.fr msn.com",
		"smtp-mail.outlook.com", 587, "starttls", ""},
	{"yahoo.com yahoo.co.uk yahoo.de yahoo.fr yahoo.it yahoo.es ymail.com rocketmail.com",
		"smtp.mail.yahoo.com", 465, "tls", kAppPassword},
	{"icloud.com me.com mac.com", "smtp.mail.me.com", 587, "starttls", kAppPassword},
	{"aol.com aim.com", "smtp.aol.com", 465, "tls", kAppPassword},
	{"gmx.com gmx.us", "mail.gmx.com", 587, "starttls", ""},
	{"gmx.", "mail.gmx.net", 587, "starttls", ""},
	{"web.de", "smtp.web.de", 587, "starttls", ""},
	{"t-online.de", "securesmtp.t-online.de", 465, "tls", ""},
	{"posteo.de posteo.net", "posteo.de", 587, "starttls", ""},
	{"mailbox.org", "smtp.mailbox.org", 465, "tls", ""},
	{"mail.ru inbox.ru list.ru bk.ru", "smtp.mail.ru", 465, "tls", kAppPassword},
	{"yandex.ru yandex.com ya.ru", "smtp.yandex.ru", 465, "tls", kAppPassword},
	{"fastmail.com fastmail.fm", "smtp.fastmail.com", 465, "tls", kAppPassword},
	{"zoho.com zohomail.com", "smtp.zoho.com", 465, "tls", ""},
	{"orange.fr", "smtp.orange.fr", 465, "tls", ""},
	{"free.fr", "smtp.free.fr", 465, "tls", ""},
	{"libero.it", "smtp.libero.it", 465, "tls", ""},
	{"seznam.cz", "smtp.seznam.cz", 465, "tls", ""},
	{"comcast.net", "smtp.comcast.net", 587, "starttls", ""},
	{"qq.com", "smtp.qq.com", 465, "tls", kAppPassword},
	{"163.com", "smtp.163.com", 465, "tls", kAppPassword},
	// Proton's servers take no passwords from mail programs: its Bridge runs on this computer.
	{"proton.me protonmail.com protonmail.ch pm.me", "127.0.0.1", 1025, "starttls",
		"Proton Mail is sent through the Proton Mail Bridge on this computer, with the login "
		"and password the Bridge shows."},
};

// Domains of their own at these providers: the MX host ends with the suffix.
struct MailHost {
	// Begins with a dot, so that it matches only at a label: "mx.zoho.com" fits ".zoho.com",
	// "notzoho.com" does not.
	const char* suffix;
	const char* host;
	uint16 port;
	const char* security;
};

const MailHost kMailHosts[] = {
	{".google.com", "smtp.gmail.com", 465, "tls"},
	{".googlemail.com", "smtp.gmail.com", 465, "tls"},
	{".mail.protection.outlook.com", "smtp.office365.com", 587, "starttls"},
	{".mail.icloud.com", "smtp.mail.me.com", 587, "starttls"},
	{".messagingengine.com", "smtp.fastmail.com", 465, "tls"},
	{".zoho.com", "smtp.zoho.com", 465, "tls"},
	{".zoho.eu", "smtp.zoho.eu", 465, "tls"},
	{".mailbox.org", "smtp.mailbox.org", 465, "tls"},
	{".yandex.net", "smtp.yandex.ru", 465, "tls"},
};

// Compares byte by byte, so the domain has to come in lower case, as the table is written.
bool Matches(const char* domains, const std::string& domain)
{
	const char* at = domains;
	while (*at != '\0') {
		size_t length = strcspn(at, " ");
		// Guards the look at the last character below, which would otherwise read before the word.
		if (length > 0) {
			bool prefix = at[length - 1] == '.';
			// A prefix needs something after it: "gmx.de" fits "gmx." with 6 characters against 4,
			// "gmx." alone does not. Other words must match in full, so "home.com" is not taken
			// for "me.com".
			if (prefix ? domain.compare(0, length, at, length) == 0 && domain.size() > length
					: domain.size() == length && domain.compare(0, length, at, length) == 0)
				return true;
		}
		at += length;
		at += strspn(at, " ");
	}
	return false;
}

} // namespace

bool ProviderTable::FindByMailHost(const std::string& host, SubmissionServer* server)
{
	for (const MailHost& provider : kMailHosts) {
		size_t length = strlen(provider.suffix);
		// The length is checked first, since the subtraction would wrap for a host shorter than
		// the suffix. A host equal to the suffix is refused too.
		if (host.size() <= length || host.compare(host.size() - length, length, provider.suffix) != 0)
			continue;
		server->host = provider.host;
		server->port = provider.port;
		server->security = provider.security;
		server->source = SubmissionServer::kMailHost;
		// Emptied, so that a note from an earlier lookup does not stay in a reused result.
		server->note = "";
		return true;
	}
	return false;
}

bool ProviderTable::Find(const std::string& domain, SubmissionServer* server)
{
	for (const Provider& provider : kProviders) {
		if (!Matches(provider.domains, domain))
			continue;
		server->host = provider.host;
		server->port = provider.port;
		server->security = provider.security;
		server->source = SubmissionServer::kProviderTable;
		server->note = provider.note;
		return true;
	}
	return false;
}
