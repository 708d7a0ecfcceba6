/*
 * Works out who sends mail from this machine: a domain for the address, and the login and full
 * name of the user. The domain comes from the mail name file, or else from the resolver's
 * canonical host name; a candidate without a dot or with odd characters becomes an empty string.
 * The two sources can be replaced, so they are shared under a lock that is held only while they
 * are copied.
 */
#include <MailHost.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <netdb.h>
#include <pwd.h>
#include <unistd.h>

namespace {

std::mutex sLock;
std::string sMailNameFile = "/etc/mailname";
std::function<std::string()> sCanonicalName;

// A domain name as a mail address may carry it: letters, digits, '-' and dots between labels.
bool IsDomain(const std::string& name)
{
	if (name.empty() || name.size() > 253 || name.front() == '.' || name.back() == '.'
		|| name.find("..") != std::string::npos)
		return false;
	// Unsigned, because isalnum is undefined for negative values, which bytes above 127 would be
	// in a signed char.
	for (unsigned char c : name) {
		if (!isalnum(c) && c != '-' && c != '.')
			return false;
	}
	return true;
}

std::string LookUpCanonicalName()
{
	char host[256] = "";
	// One byte less than the buffer, which starts zeroed: a name cut off at the end is still
	// terminated.
	if (gethostname(host, sizeof(host) - 1) != 0 || host[0] == '\0')
		return "";
	struct addrinfo hints = {};
	hints.ai_flags = AI_CANONNAME;
	hints.ai_family = AF_UNSPEC;
	struct addrinfo* found = NULL;
	// The plain host name stays the answer when the resolver fails or names nothing better.
	std::string name = host;
	if (getaddrinfo(host, NULL, &hints, &found) == 0) {
		if (found != NULL && found->ai_canonname != NULL)
			name = found->ai_canonname;
		freeaddrinfo(found);
	}
	return name;
}

} // namespace

void MailHost::SetSourcesForTest(const std::string& mailNameFile,
	std::function<std::string()> canonicalName)
{
	std::lock_guard<std::mutex> hold(sLock);
	sMailNameFile = mailNameFile;
	sCanonicalName = std::move(canonicalName);
}

std::string MailHost::MailName()
{
	std::string path;
	{
		std::lock_guard<std::mutex> hold(sLock);
		path = sMailNameFile;
	}
	std::ifstream in(path);
	std::string line;
	if (!in || !std::getline(in, line))
		return "";
	size_t start = line.find_first_not_of(" \t");
	size_t end = line.find_last_not_of(" \t\r");
	if (start == std::string::npos)
		return "";
	// With " example.org\r", start is 1 and end is 11, which leaves the 11 characters of the
	// domain.
	line = line.substr(start, end - start + 1);
	// The local mail system takes a bare name too, but a sender needs a domain.
	return IsDomain(line) && line.find('.') != std::string::npos ? line : "";
}

std::string MailHost::FullName()
{
	std::function<std::string()> lookup;
	{
		std::lock_guard<std::mutex> hold(sLock);
		lookup = sCanonicalName;
	}
	// The machine's name is looked up once: a resolver without network may take its time.
	static std::once_flag once;
	static std::string canonical;
	if (!lookup)
		std::call_once(once, [] { canonical = LookUpCanonicalName(); });
	// A replaced source is asked on every call, outside the lock; the system's answer is kept for
	// the life of the process.
	std::string name = lookup ? lookup() : canonical;
	// The root dot goes first, since IsDomain refuses a name that ends in one.
	if (!name.empty() && name.back() == '.')
		name.pop_back();
	if (!IsDomain(name) || name.find('.') == std::string::npos
		|| name.compare(0, 10, "localhost.") == 0)
		return "";
	return name;
}

std::string MailHost::SenderDomain()
{
	std::string domain = MailName();
	return domain.empty() ? FullName() : domain;
}

std::string MailHost::Login()
{
	struct passwd* entry = getpwuid(geteuid());
	if (entry != NULL && entry->pw_name != NULL && entry->pw_name[0] != '\0')
		return entry->pw_name;
	const char* user = getenv("USER");
	return user != NULL && user[0] != '\0' ? user : "user";
}

std::string MailHost::FullUserName()
{
	struct passwd* entry = getpwuid(geteuid());
	if (entry == NULL || entry->pw_gecos == NULL)
		return "";
	std::string name = entry->pw_gecos;
	// The name is the part before the first comma: "Ann Lee,Room 3" gives "Ann Lee". Without a
	// comma, find returns npos and the whole field is kept.
	name = name.substr(0, name.find(','));
	size_t start = name.find_first_not_of(' ');
	if (start == std::string::npos)
		return "";
	name = name.substr(start, name.find_last_not_of(' ') - start + 1);
	// The account's login repeated as its name (root's "root") names no one.
	return name == entry->pw_name ? "" : name;
}
