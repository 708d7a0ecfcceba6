/*
 * Holds the mail settings as key and value pairs in fValues and derives from them what sending
 * needs: transport, password, sender, port and URL. Load and Set pass a value through Check before
 * it enters fValues, and Save writes the pairs back. A password can lie in fValues or in the
 * SecretStore under a server and login; Set and Unset note a change of it in flags, and Save acts
 * on them through KeepSecret. Save replaces the whole file, so Load has to come first where
 * existing settings are to be kept. Defaults are applied by the getters at the time of the call
 * and do not enter the file.
 */
#include <MailSettings.h>

#include <image.h>
#include <AddressParser.h>
#include <FindDirectory.h>
#include <MailHost.h>
#include <MakeFolders.h>
#include <PasswordCommand.h>
#include <Path.h>
#include <SecretStore.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* kHint = "tessolt-mail-settings";

// The carriage return is among the blanks, so a file with CRLF line ends loads the same.
std::string Trim(const std::string& text)
{
	size_t start = text.find_first_not_of(" \t\r");
	if (start == std::string::npos)
		return "";
	size_t end = text.find_last_not_of(" \t\r");
	return text.substr(start, end - start + 1);
}

// A value with blanks at its ends, or one that starts with a quote, is written quoted, with
// '\\' and '"' escaped; other values are written as they are, as older files hold them.
std::string Quoted(const std::string& value)
{
	// Load trims a raw value before Unquoted sees it, so blanks at the ends survive only inside
	// quotes. A leading quote needs quoting too, or Unquoted would take it for the opening of a
	// quoted value.
	bool needed = !value.empty() && (isblank((unsigned char)value.front())
		|| isblank((unsigned char)value.back()) || value.front() == '"');
	if (!needed)
		return value;
	std::string text = "\"";
	for (char c : value) {
		if (c == '"' || c == '\\')
			text += '\\';
		text += c;
	}
	return text + "\"";
}

// The value of a line as written by Quoted; false when a quoted one is not closed.
bool Unquoted(const std::string& raw, std::string* value)
{
	// Escapes count only inside quotes; in a plain value a backslash is an ordinary character.
	if (raw.empty() || raw.front() != '"') {
		*value = raw;
		return true;
	}
	std::string text;
	for (size_t i = 1; i < raw.size(); i++) {
		// Takes the next character literally, whatever it is, which undoes both escapes of Quoted.
		// A backslash that ends the line is kept as text, and the loop then ends with the quote
		// still open.
		if (raw[i] == '\\' && i + 1 < raw.size()) {
			text += raw[++i];
		} else if (raw[i] == '"') {
			// The closing quote must be the last character: "a" b is refused rather than cut to a.
			if (i + 1 != raw.size())
				return false;
			*value = text;
			return true;
		} else {
			text += raw[i];
		}
	}
	return false;
}

bool IsLoopback(const std::string& host)
{
	return host == "localhost" || host.compare(0, 4, "127.") == 0 || host == "::1"
		|| host == "[::1]";
}

bool IsHostName(const std::string& host)
{
	// Looks at length and characters only, without a lookup. Colons and brackets pass so that an
	// IPv6 address can stand as server.
	if (host.empty() || host.size() > 255 || host[0] == '-')
		return false;
	for (char c : host) {
		if (!isalnum((unsigned char)c) && strchr(".-_:[]", c) == NULL)
			return false;
	}
	return true;
}

// "host:port FINGERPRINT", the fingerprint 32 bytes in hexadecimal with colons.
bool SplitTrust(const std::string& value, std::string* where, std::string* fingerprint)
{
	size_t blank = value.find(' ');
	if (blank == std::string::npos)
		return false;
	*where = value.substr(0, blank);
	*fingerprint = value.substr(blank + 1);
	// 32 bytes make 64 digits with 31 colons between them, 95 characters in all.
	if (where->find(':') == std::string::npos || fingerprint->size() != 95)
		return false;
	for (size_t i = 0; i < fingerprint->size(); i++) {
		char c = (*fingerprint)[i];
		// Counts in groups of three: indexes 0 and 1 are digits, 2 is a colon, 3 and 4 are digits
		// again. "AB:CD" fits this, while "ABC:D" fails at index 2.
		if (i % 3 == 2 ? c != ':' : !isxdigit((unsigned char)c))
			return false;
	}
	return true;
}

// One switch for the whole process, not one for each object, as the static Mend reads it.
bool sCommandHints = false;

} // namespace

void MailSettings::SetCommandHints(bool commands)
{
	sCommandHints = commands;
}

bool MailSettings::CommandHints()
{
	return sCommandHints;
}

std::string MailSettings::Mend(const std::string& key, const std::string& value)
{
	// Key and value go into the command as they are, without shell quoting. A caller whose value
	// needs quotes passes them along, as ResolveTransport does for password-command.
	if (sCommandHints) {
		return "set it with: " + std::string(kHint) + " set " + key
			+ (value.empty() ? "" : " " + value);
	}
	std::string where = "in the mail settings, ";
	if (key == "server")
		return where + "enter the server for sending mail under Server";
	if (key == "security")
		return where + "choose " + (value == "tls" ? "TLS" : "STARTTLS") + " under Security";
	if (key == "password")
		return where + "type it under Password";
	if (key == "address")
		return where + "type your address under Address";
	if (key == "login")
		return where + "type it under Login";
	if (key == "password-command")
		return where + "name the program that prints the access token under Token command";
	if (key == "cafile")
		return where + "name that authority's PEM file under CA file";
	if (key == "trusted-certificate")
		return where + "press Trust certificate after Test";
	return where + "change the " + key;
}

std::string MailSettings::MendSentence(const std::string& key, const std::string& value)
{
	std::string text = Mend(key, value);
	// Mend has no empty result, so there is a first character to raise.
	text[0] = (char)toupper((unsigned char)text[0]);
	return text + ".";
}

std::string MailSettings::TrustValue(const std::string& server, const std::string& port,
	const std::string& fingerprint)
{
	// TrustedCertificate compares the part before the blank as text, so port must be written out
	// here even when it is the default.
	return server + ":" + port + " " + fingerprint;
}

bool MailSettings::TrustedCertificate(std::string* fingerprint) const
{
	std::string where;
	// An unset value has no blank and fails here. The fingerprint is filled before the server is
	// compared, so it counts only when the result is true.
	if (!SplitTrust(Get("trusted-certificate"), &where, fingerprint))
		return false;
	// The exception is bound to one server and port. If security goes from starttls to tls with no
	// port set, the default changes from 587 to 465 and an exception for port 587 no longer
	// matches.
	std::string port = Get("port").empty() ? DefaultPort(Get("security")) : Get("port");
	return where == Get("server") + ":" + port;
}

std::string MailSettings::DefaultPath()
{
	BPath config;
	// The empty path makes open fail with ENOENT, so Load treats this case like a missing file and
	// the defaults hold.
	if (find_directory(B_USER_CONFIG_DIRECTORY, &config) != B_OK)
		return "";
	return std::string(config.Path()) + "/tessolt/mail.conf";
}

std::string MailSettings::DefaultPort(const std::string& security)
{
	return security == "tls" ? "465" : "587";
}

std::string MailSettings::Stamp(const std::string& path)
{
	// Save renames a new file into place while the old one still exists, so the inode changes even
	// if size and time stay the same.
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		return "";
	return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":"
		+ std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "."
		+ std::to_string(st.st_mtim.tv_nsec);
}

const std::vector<std::string>& MailSettings::Keys()
{
	// This order is also the order of the lines Save writes and of the names Check lists. A key
	// that is not here can be neither set nor loaded.
	static const std::vector<std::string> keys = {"name", "address", "transport", "sendmail",
		"server", "port", "security", "login", "auth", "password", "password-command",
		"queue-lifetime", "retry-delay", "cafile", "trusted-certificate"};
	return keys;
}

// Judges one value by itself; what must fit together, such as SMTP and a server, is left to
// ResolveTransport. Since Load and Set both come through here, the getters can parse numbers
// without checking them again.
status_t MailSettings::Check(const std::string& key, const std::string& value,
	std::string* error)
{
	bool known = false;
	for (const std::string& name : Keys())
		known = known || name == key;
	if (!known) {
		std::string names;
		for (size_t i = 0; i < Keys().size(); i++) {
			names += (i == 0 ? "" : i + 1 == Keys().size() ? " and " : ", ") + Keys()[i];
		}
		*error = "There is no setting \"" + key + "\"; the settings are: " + names + ".";
		return B_BAD_VALUE;
	}
	// A line break inside a value would begin a new line in the file and be read as another
	// setting. The unsigned type matters: as signed char, bytes of UTF-8 text would be negative
	// and count as less than a blank.
	for (unsigned char c : value) {
		if (c < ' ' || c == 0x7f) {
			*error = "The " + key + " must be one line of text without control characters.";
			return B_BAD_VALUE;
		}
	}
	if (key == "address" && !AddressParser::IsValidAddress(value)) {
		*error = "\"" + value + "\" is not an e-mail address.";
		return B_BAD_VALUE;
	}
	if (key == "transport" && value != "sendmail" && value != "smtp") {
		*error = "The transport is \"sendmail\" or \"smtp\", not \"" + value + "\".";
		return B_BAD_VALUE;
	}
	if (key == "sendmail" && (value.empty() || value[0] != '/')) {
		*error = "The sendmail program must be given by its full path, such as "
			"/usr/sbin/sendmail.";
		return B_BAD_VALUE;
	}
	if (key == "cafile" && (value.empty() || value[0] != '/')) {
		*error = "The file of trusted certificate authorities must be given by its full path, "
			"such as /etc/ssl/certs/my-ca.pem.";
		return B_BAD_VALUE;
	}
	if (key == "trusted-certificate") {
		std::string where, fingerprint;
		if (!SplitTrust(value, &where, &fingerprint)) {
			*error = "The trusted-certificate is the server and port, then the SHA-256 "
				"fingerprint of its certificate, such as \"smtp.example.org:587 AB:CD:...\".";
			return B_BAD_VALUE;
		}
	}
	if (key == "server" && !IsHostName(value)) {
		*error = "\"" + value + "\" is not a host name.";
		return B_BAD_VALUE;
	}
	if (key == "port") {
		char* end = NULL;
		long port = strtol(value.c_str(), &end, 10);
		// Text after the digits, as in "25x", leaves end short of the terminator. A number too
		// large for long comes back as LONG_MAX and fails the range, so errno need not be read.
		if (value.empty() || *end != '\0' || port < 1 || port > 65535) {
			*error = "The port is a number from 1 to 65535, not \"" + value + "\".";
			return B_BAD_VALUE;
		}
	}
	if (key == "queue-lifetime") {
		char* end = NULL;
		double days = strtod(value.c_str(), &end);
		// The range is negated as a whole so that "nan", which strtod accepts, is refused:
		// comparisons with it are false. Fractions pass, so 0.5 is half a day.
		if (value.empty() || *end != '\0' || !(days >= 0 && days <= 365)) {
			*error = "The queue-lifetime is a number of days from 0 to 365, not \"" + value
				+ "\".";
			return B_BAD_VALUE;
		}
	}
	if (key == "retry-delay") {
		char* end = NULL;
		long seconds = strtol(value.c_str(), &end, 10);
		if (value.empty() || *end != '\0' || seconds < 1 || seconds > 3600) {
			*error = "The retry-delay is a number of seconds from 1 to 3600, not \"" + value
				+ "\".";
			return B_BAD_VALUE;
		}
	}
	if (key == "security" && value != "starttls" && value != "try-starttls" && value != "tls"
		&& value != "none") {
		*error = "The security is \"starttls\", \"try-starttls\", \"tls\" or \"none\", not \""
			+ value + "\".";
		return B_BAD_VALUE;
	}
	if (key == "auth" && value != "password" && value != "oauth2") {
		*error = "The auth is \"password\" or \"oauth2\", not \"" + value + "\".";
		return B_BAD_VALUE;
	}
	if (key == "password-command") {
		std::vector<std::string> words;
		// Split is run for its verdict and error text; the words are dropped and the value stays
		// one string.
		return PasswordCommand::Split(value, &words, error);
	}
	return B_OK;
}

status_t MailSettings::Load(std::string* error)
{
	return Load(DefaultPath(), error);
}

status_t MailSettings::Load(const std::string& path, std::string* error)
{
	// The values, flags and stored names of an earlier Load go first, so a failed Load leaves no
	// mix of two files. The path stays set, and a later Save would write there.
	fPath = path;
	fValues.clear();
	fStoredServer.clear();
	fStoredLogin.clear();
	fPasswordSet = fPasswordUnset = false;
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
	if (fd < 0) {
		if (errno == ENOENT)
			return B_OK;
		*error = "The mail settings file " + path + " cannot be read: " + strerror(errno) + ".";
		return b_from_errno(errno);
	}
	struct stat st;
	// Owner and mode come from the open descriptor, so they belong to the file being read even if
	// another is renamed over the path meanwhile.
	fstat(fd, &st);
	std::string text;
	char buffer[4096];
	ssize_t got;
	while ((got = read(fd, buffer, sizeof(buffer))) > 0 && text.size() < (1 << 20))
		text.append(buffer, got);
	close(fd);

	int line = 0;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		// The last line may lack its newline; start then ends up past the size and the loop ends.
		if (end == std::string::npos)
			end = text.size();
		std::string raw = Trim(text.substr(start, end - start));
		start = end + 1;
		line++;
		// A # begins a comment only at the start of a line; after a value it is part of the value.
		// These lines are not kept, so the next Save drops them.
		if (raw.empty() || raw[0] == '#')
			continue;
		size_t equals = raw.find('=');
		// The first equals sign splits, so a value may contain more of them. Without one this
		// takes the whole line, which is refused below.
		std::string key = Trim(raw.substr(0, equals));
		std::string value;
		bool closed = equals == std::string::npos
			|| Unquoted(Trim(raw.substr(equals + 1)), &value);
		std::string fault;
		// Check runs only on a line that was split and unquoted, and its text then stays in fault;
		// the two earlier cases get their own text here.
		if (equals == std::string::npos || !closed || Check(key, value, &fault) != B_OK) {
			if (equals == std::string::npos)
				fault = "a line must read \"key = value\".";
			else if (!closed)
				fault = "the quote of the value is not closed.";
			*error = "The mail settings file " + path + " is wrong at line "
				+ std::to_string(line) + ": " + fault;
			fValues.clear();
			return B_BAD_VALUE;
		}
		// When a key appears twice, the later line wins.
		fValues[key] = value;
	}

	// Tested after parsing, when it is known whether a password is there; without one the file may
	// be readable by others. Mode 0640 masked with 077 leaves 040 and is refused, while 0600
	// leaves 0.
	if (Has("password") && (st.st_uid != geteuid() || (st.st_mode & 077) != 0)) {
		*error = "The mail settings file " + path + " holds a password but other users can "
			"read it, so it is not used. " + (sCommandHints ? "Make it private with: chmod 600 "
			+ path : std::string("Make it readable by you alone in its permissions, in the "
			"file manager."));
		fValues.clear();
		return B_NOT_ALLOWED;
	}
	// KeepSecret compares against these to see that a stored password has to move to a new server
	// or login.
	fStoredServer = Get("server");
	fStoredLogin = Get("login");
	return B_OK;
}

// Brings the secret store in line with the changes since the last Load or Save: a new password is
// stored, an unset one cleared, and otherwise a changed server or login takes the stored one
// along. It must run before the file text is built, because a password the store has taken leaves
// fValues and so stays out of the file.
void MailSettings::KeepSecret()
{
	SecretStore* store = SecretStore::Default();
	std::string server = Get("server");
	std::string login = Get("login");
	bool moved = server != fStoredServer || login != fStoredLogin;
	std::string fault;
	if (fPasswordSet) {
		fStoreFault.clear();
		fStoreStatus = B_OK;
		if (store == NULL || Get("password").empty())
			return;
		fStoreStatus = store->Store(server, login, Get("password"), &fStoreFault);
		// The password is still in fValues here, so Save writes it to the file; fStoreStatus and
		// fStoreFault keep the reason.
		if (fStoreStatus != B_OK)
			return;
		// Erased only after the store has taken it, so that it is not lost in between. The entry
		// under the former names goes last.
		fValues.erase("password");
		if (moved)
			store->Clear(fStoredServer, fStoredLogin, &fault);
	} else if (fPasswordUnset) {
		if (store == NULL)
			return;
		store->Clear(server, login, &fault);
		if (moved)
			store->Clear(fStoredServer, fStoredLogin, &fault);
	} else if (moved && store != NULL) {
		std::string secret;
		// The old entry is cleared only when both the lookup and the new entry worked; after a
		// failure it stays where it was.
		if (store->Lookup(fStoredServer, fStoredLogin, &secret, &fault) == B_OK
			&& store->Store(server, login, secret, &fault) == B_OK)
			store->Clear(fStoredServer, fStoredLogin, &fault);
		std::fill(secret.begin(), secret.end(), '\0');
	}
}

status_t MailSettings::Save(std::string* error)
{
	KeepSecret();
	std::string path = fPath.empty() ? DefaultPath() : fPath;
	std::string folder = path.substr(0, path.rfind('/'));
	int fault = make_folders(folder, 0700);
	if (fault != 0) {
		*error = "The folder " + folder + " cannot be made: " + strerror(fault) + ".";
		return b_from_errno(fault);
	}
	std::string text = "# Mail settings of Tessolt; change them with " + std::string(kHint)
		+ ".\n";
	// Keys without a value get no line, so their defaults still apply after the next Load.
	for (const std::string& key : Keys()) {
		auto found = fValues.find(key);
		if (found != fValues.end())
			text += key + " = " + Quoted(found->second) + "\n";
	}

	// mkostemp creates the file with mode 0600, as Load demands for one with a password. Lying in
	// the same folder, it can replace the target by a single rename, and a reader finds either the
	// old file or the new one.
	std::string temporary = path + ".XXXXXX";
	int fd = mkostemp(&temporary[0], O_CLOEXEC);
	if (fd < 0) {
		*error = "The mail settings cannot be written into " + folder + ": " + strerror(errno)
			+ ".";
		return b_from_errno(errno);
	}
	bool good = write(fd, text.data(), text.size()) == (ssize_t)text.size() && fsync(fd) == 0;
	fault = errno;
	// close stands first in the test so that the descriptor is given back even after a failed
	// write.
	good = close(fd) == 0 && good;
	if (good && rename(temporary.c_str(), path.c_str()) != 0) {
		fault = errno;
		good = false;
	}
	if (!good) {
		unlink(temporary.c_str());
		*error = "The mail settings cannot be written to " + path + ": " + strerror(fault) + ".";
		return b_from_errno(fault);
	}
	// Done only after the rename has worked. After a failure the flags and old names remain, and
	// the next Save goes through KeepSecret with them again.
	fStoredServer = Get("server");
	fStoredLogin = Get("login");
	fPasswordSet = fPasswordUnset = false;
	return B_OK;
}

status_t MailSettings::Set(const std::string& key, const std::string& value,
	std::string* error)
{
	status_t status = Check(key, value, error);
	if (status != B_OK)
		return status;
	// Changes memory only; file and store follow at Save. The later of Set and Unset counts for
	// the password, so at most one of the two flags is true.
	fValues[key] = value;
	if (key == "password") {
		fPasswordSet = true;
		fPasswordUnset = false;
	}
	return B_OK;
}

status_t MailSettings::Unset(const std::string& key, std::string* error)
{
	for (const std::string& name : Keys()) {
		if (name == key) {
			// Removing a key without a value is no error. The password flag is raised even then,
			// because the password may lie in the store and not in fValues.
			fValues.erase(key);
			if (key == "password") {
				fPasswordUnset = true;
				fPasswordSet = false;
			}
			return B_OK;
		}
	}
	// Reached only for an unknown key, which Check refuses with the list of known names.
	return Check(key, "", error);
}

std::string MailSettings::Get(const std::string& key) const
{
	auto found = fValues.find(key);
	return found != fValues.end() ? found->second : "";
}

bool MailSettings::Has(const std::string& key) const
{
	return fValues.count(key) > 0;
}

// A true lasting means that the failure stays until the settings change. It is lowered for a
// locked or failing keyring, while a password-command decides it for itself.
status_t MailSettings::Password(std::string* secret, std::string* error, bool* lasting) const
{
	*lasting = true;
	// The search ends here even when the command fails; neither store nor file is tried after it.
	if (!Get("password-command").empty())
		return PasswordCommand(Get("password-command")).Run(secret, error, lasting);
	// One set and not saved yet is the newest: a settings window tries it before it saves.
	if (fPasswordSet && Has("password")) {
		*secret = Get("password");
		return B_OK;
	}
	SecretStore* store = SecretStore::Default();
	std::string fault;
	status_t status = B_ENTRY_NOT_FOUND;
	if (store != NULL) {
		status = store->Lookup(Get("server"), Get("login"), secret, &fault);
		if (status == B_OK)
			return B_OK;
		// A store without an entry is no fault. With the text cleared, the end of the method
		// reports a password that is simply not set.
		if (status == B_ENTRY_NOT_FOUND)
			fault.clear();
		// A password in the file takes the place of a locked keyring, so the lock is reported only
		// when there is none.
		if (status == B_NOT_ALLOWED && !Has("password")) {
			*lasting = false;
			*error = kKeyringLocked;
			return B_NOT_ALLOWED;
		}
	}
	if (Has("password")) {
		*secret = Get("password");
		return B_OK;
	}
	if (!fault.empty()) {
		// Unlocked later, or once the desktop runs, the keyring may well give it.
		*lasting = false;
		if (status == B_NO_INIT) {
			*error = "No password is set for the login " + Get("login") + ", and there is no "
				"keyring to hold one (" + fault + "). " + MendSentence("password");
		} else {
			*error = "The password cannot be read from the keyring: " + fault + ".";
		}
		return B_ERROR;
	}
	*error = "No password is set for the login " + Get("login") + ". "
		+ MendSentence("password");
	return B_ENTRY_NOT_FOUND;
}

const char* MailSettings::kKeyringLocked = "Waiting for the keyring to be unlocked.";

bool MailSettings::PasswordLocked() const
{
	// Follows the order in Password: a command or an unsaved password is used before the keyring,
	// so a lock does not matter then.
	if (!Get("password-command").empty() || (fPasswordSet && Has("password")) || UsesOAuth2())
		return false;
	SecretStore* store = SecretStore::Default();
	return store != NULL && store->Locked(Get("server"), Get("login"));
}

MailSettings::PasswordPlace MailSettings::WherePassword() const
{
	if (!Get("password-command").empty())
		return kPasswordCommand;
	SecretStore* store = SecretStore::Default();
	std::string secret;
	std::string fault;
	// Here the store is asked before fValues, so a password set but not saved yet gives
	// kPasswordInFile only when the store yields none.
	if (store != NULL && store->Lookup(Get("server"), Get("login"), &secret, &fault) == B_OK) {
		std::fill(secret.begin(), secret.end(), '\0');
		return kPasswordInKeyring;
	}
	return Has("password") ? kPasswordInFile : kNoPassword;
}

bool MailSettings::SendsCredentials() const
{
	// A login alone counts, since its password may lie in the store, which is not asked here.
	return !Get("login").empty() || !Get("password").empty() || !Get("password-command").empty();
}

std::string MailSettings::SenderName() const
{
	return Get("name");
}

std::string MailSettings::SenderAddress() const
{
	if (!Get("address").empty())
		return Get("address");
	// A server's login is often the address itself, and the server takes only that sender.
	std::string login = Get("login");
	if (login.find('@') != std::string::npos && AddressParser::IsValidAddress(login))
		return login;
	std::string domain = MailHost::SenderDomain();
	if (!domain.empty())
		return MailHost::Login() + "@" + domain;
	return "";
}

std::string MailSettings::MessageIdDomain() const
{
	std::string sender = SenderAddress();
	// The last at sign counts, because a quoted local part may contain one itself:
	// "a@b"@example.org gives example.org.
	size_t at = sender.rfind('@');
	if (at != std::string::npos && at + 1 < sender.size())
		return sender.substr(at + 1);
	return MailHost::FullName();
}

std::string MailSettings::SendmailProgram() const
{
	// A program named in the settings is not replaced by another one; if it cannot be run,
	// ResolveTransport reports it by name.
	if (Has("sendmail"))
		return is_executable_file(Get("sendmail")) ? Get("sendmail") : "";
	std::string found = find_program("sendmail");
	// Where mail systems put it outside PATH; tests name their own place, or none.
	const char* system = getenv("TESSOLT_SYSTEM_SENDMAIL");
	std::string fallback = system != NULL ? system : "/usr/sbin/sendmail";
	if (found.empty() && !fallback.empty() && is_executable_file(fallback))
		found = fallback;
	return found;
}

MailSettings::Transport MailSettings::ResolveTransport(std::string* reason, std::string* hint) const
{
	// What mends it goes into hint when one is asked for, else after the reason.
	auto mend = [&](const std::string& key, const std::string& value) {
		// The text is added to the reason without a hint, so reason must be set before mend is
		// called.
		if (hint != NULL)
			*hint = Mend(key, value);
		else
			*reason += " " + MendSentence(key, value);
	};
	std::string transport = Get("transport");
	if (transport.empty())
		transport = Has("server") ? "smtp" : "sendmail";

	// The first failing test returns, so the user is told one thing to mend at a time.
	if (transport == "smtp") {
		if (Get("server").empty()) {
			*reason = "No way to send mail is set up: the transport is SMTP but no server is "
				"set.";
			mend("server", "smtp.example.org");
			return kNoTransport;
		}
		// Only an explicit "none" is refused here. An unset security means STARTTLS, and
		// "try-starttls" is made strict by RequiresStartTLS.
		if (SendsCredentials() && Get("security") == "none" && !IsLoopback(Get("server"))) {
			*reason = "The mail settings would send the " + std::string(UsesOAuth2()
				? "access token" : "password") + " unencrypted to " + Get("server") + ".";
			mend("security", "starttls");
			return kNoTransport;
		}
		if (UsesOAuth2() && Get("password-command").empty()) {
			*reason = "The mail settings ask for OAuth2 but give no password-command that "
				"prints the access token.";
			mend("password-command", "'PROGRAM ARGUMENTS'");
			return kNoTransport;
		}
		if (UsesOAuth2() && Get("login").empty()) {
			*reason = "The mail settings ask for OAuth2 but give no login (usually the "
				"e-mail address).";
			mend("login", "ADDRESS");
			return kNoTransport;
		}
		if (SenderAddress().empty()) {
			*reason = "No sender address is set, and this computer has no mail domain to make "
				"one.";
			mend("address", "you@example.org");
			return kNoTransport;
		}
		return kSmtp;
	}

	if (SendmailProgram().empty()) {
		if (Has("sendmail")) {
			*reason = "No way to send mail is set up: the sendmail program " + Get("sendmail")
				+ " does not exist or cannot be run.";
		} else {
			*reason = "No way to send mail is set up: there is no sendmail program on this "
				"computer and no mail server is set.";
			mend("server", "smtp.example.org");
		}
		return kNoTransport;
	}
	return kSendmail;
}

time_t MailSettings::QueueLifetime() const
{
	const double kDefaultDays = 5;
	std::string days = Get("queue-lifetime");
	// Cut to whole seconds after multiplying, so a fraction of a day counts: 0.5 gives 43200, and
	// the default of 5 gives 432000.
	return (time_t)((days.empty() ? kDefaultDays : strtod(days.c_str(), NULL)) * 86400);
}

time_t MailSettings::RetryDelay() const
{
	std::string seconds = Get("retry-delay");
	// A wait of 0 would stay 0 however often it is doubled, hence the floor of 1.
	return seconds.empty() ? 60 : std::max(1L, strtol(seconds.c_str(), NULL, 10));
}

std::string MailSettings::SmtpUrl() const
{
	bool tls = Get("security") == "tls";
	std::string port = Get("port");
	if (port.empty())
		port = DefaultPort(Get("security"));
	std::string host = Get("server");
	// Without brackets the colons of an IPv6 address would run into the port: "::1" with port 25
	// becomes [::1]:25.
	if (host.find(':') != std::string::npos && host[0] != '[')
		host = "[" + host + "]";
	return std::string(tls ? "smtps://" : "smtp://") + host + ":" + port;
}

bool MailSettings::RequiresStartTLS() const
{
	std::string security = Get("security");
	if (security.empty() || security == "starttls")
		return true;
	// A password never goes out in the clear to another machine.
	return security == "try-starttls" && SendsCredentials() && !IsLoopback(Get("server"));
}

bool MailSettings::TriesStartTLS() const
{
	// With credentials for another machine this and RequiresStartTLS are both true, and the
	// stricter one counts.
	return Get("security") == "try-starttls";
}
