/*
 * Remembers one SMTP server's size limit in a small text file in the folder of the settings. The
 * entry carries the server's URL, so a limit noted for another server is not used, and remembering
 * a new server replaces the old entry. Failures to write are silent: the limit is then simply not
 * known next time.
 */
#include <MailServerState.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace {

// The server as the state names it: a change of server, port or security is another one.
std::string ServerKey(const MailSettings& settings)
{
	return settings.SmtpUrl();
}

} // namespace

std::string MailServerState::PathFor(const MailSettings& settings)
{
	std::string path = settings.Path().empty() ? MailSettings::DefaultPath() : settings.Path();
	// "conf/mail" gives "conf/mail-server.state"; a bare "mail" gives "./mail-server.state".
	size_t slash = path.rfind('/');
	return (slash == std::string::npos ? std::string(".") : path.substr(0, slash))
		+ "/mail-server.state";
}

bool MailServerState::KnownLimit(const MailSettings& settings, off_t* limit)
{
	std::ifstream in(PathFor(settings));
	std::string line, server;
	bool hasLimit = false;
	off_t value = 0;
	while (std::getline(in, line)) {
		if (line.compare(0, 7, "server=") == 0)
			server = line.substr(7);
		else if (line.compare(0, 5, "size=") == 0) {
			hasLimit = true;
			value = strtoll(line.c_str() + 5, NULL, 10);
		}
	}
	// *limit is written only past this check, so a caller's value survives a false return.
	if (!hasLimit || server != ServerKey(settings) || value < 0)
		return false;
	*limit = value;
	return true;
}

void MailServerState::Remember(const MailSettings& settings, off_t limit)
{
	off_t known;
	// The order matters: known is set only when KnownLimit returns true. An unchanged limit costs
	// no write.
	if (KnownLimit(settings, &known) && known == limit)
		return;
	std::string path = PathFor(settings);
	std::string folder = path.substr(0, path.rfind('/'));
	if (access(folder.c_str(), W_OK) != 0)
		return;
	std::string text = "server=" + ServerKey(settings) + "\nsize=" + std::to_string(limit)
		+ "\n";
	// Written whole under another name, then renamed: a reader sees the old or the new.
	std::string temporary = path + ".XXXXXX";
	// Made in the target's own folder, since rename cannot cross file systems. mkostemp puts the
	// real name into the string, which rename and unlink then use.
	int fd = mkostemp(&temporary[0], O_CLOEXEC);
	if (fd < 0)
		return;
	bool good = write(fd, text.data(), text.size()) == (ssize_t)text.size();
	// close comes first in the expression, so the descriptor is closed even after a short write.
	good = close(fd) == 0 && good;
	if (!good || rename(temporary.c_str(), path.c_str()) != 0)
		unlink(temporary.c_str());
}
