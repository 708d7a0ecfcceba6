/*
 * Talks SMTP to one server through a libcurl handle and works out, when a mail fails, whose fault
 * it was and what to tell the user. The constructor sets the handle up, SetSecret adds the login,
 * and Perform runs what has been set. Meanwhile libcurl passes the dialogue to Debug, from which
 * Sent and Received keep its state: the last command, greeting, encryption, offers and first
 * refusal. The judging methods and ErrorText combine that state with libcurl's code, so they have
 * to be asked before NewTransaction, which Command calls too, clears the refusal.
 */
#include <SmtpSession.h>

#include <MailHost.h>
#include <ServerCertificate.h>
#include <SizeText.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>

namespace {

const long kConnectTimeout = 30;
// What QUIT and the close may take at most.
const long kQuitSeconds = 3;

std::string Upper(std::string text)
{
	for (char& c : text)
		c = (char)toupper((unsigned char)c);
	return text;
}

std::string EnvValue(const char* name)
{
	const char* value = getenv(name);
	return value != NULL ? value : "";
}

// The domain of an address, "" when it has none.
std::string DomainOf(const std::string& address)
{
	// The last "@" counts, since a quoted local part may hold one itself.
	size_t at = address.rfind('@');
	return at == std::string::npos ? "" : address.substr(at + 1);
}

// What a command stands for, in words.
std::string Step(const std::string& verb)
{
	if (verb == "STARTTLS")
		return "the request for encryption";
	if (verb == "AUTH")
		return "the login";
	if (verb == "MAIL")
		return "the sender";
	if (verb == "RCPT")
		return "a recipient";
	if (verb == "DATA")
		return "the message";
	// EHLO, HELO and the time before any command all end up here.
	return "the greeting";
}

// libcurl takes a smaller count than it passed as a write error and gives up the transfer, so
// everything is reported as taken. Without such a function the replies would go to stdout.
size_t Discard(char*, size_t size, size_t count, void*)
{
	return size * count;
}

// The enhanced status code of a reply ("5.3.4"), "" when it has none.
std::string EnhancedCode(const std::string& reply)
{
	// Nine characters are the shortest reply with such a code, as in "552 5.3.4". The first four,
	// status and separator, are skipped; in "550 No such user" the word "No" is no code, so the
	// result is empty.
	if (reply.size() < 9)
		return "";
	std::string rest = reply.substr(4);
	size_t end = rest.find(' ');
	std::string code = rest.substr(0, end);
	if (code.size() < 5 || !isdigit((unsigned char)code[0]) || code[1] != '.')
		return "";
	return code;
}

} // namespace

void SmtpSession::StartLibrary()
{
	static std::once_flag once;
	// Threads that arrive while the first is still initialising wait in call_once, so none goes on
	// with a half-started library.
	std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The handle is given pointers into this object (error buffer, debug data, TLS data), so a session
// must stay where it was made while the handle lives. When no handle can be made fCurl stays NULL,
// which the methods that use it check for.
SmtpSession::SmtpSession(const MailSettings& settings)
	:
	fSettings(settings)
{
	StartLibrary();
	fCurl = curl_easy_init();
	if (fCurl == NULL)
		return;

	fUrl = Url(settings);
	curl_easy_setopt(fCurl, CURLOPT_URL, fUrl.c_str());
	// Keeps libcurl from using signals for its timeouts, which does not go together with threads.
	curl_easy_setopt(fCurl, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(fCurl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
	curl_easy_setopt(fCurl, CURLOPT_ERRORBUFFER, fCurlError);
	curl_easy_setopt(fCurl, CURLOPT_CONNECTTIMEOUT, kConnectTimeout);
	curl_easy_setopt(fCurl, CURLOPT_WRITEFUNCTION, Discard);
	curl_easy_setopt(fCurl, CURLOPT_HEADERFUNCTION, Discard);
	// The debug function is only called in verbose mode; without this line Sent and Received would
	// learn nothing.
	curl_easy_setopt(fCurl, CURLOPT_VERBOSE, 1L);
	curl_easy_setopt(fCurl, CURLOPT_DEBUGFUNCTION, Debug);
	curl_easy_setopt(fCurl, CURLOPT_DEBUGDATA, this);
	// CURLUSESSL_ALL fails with CURLE_USE_SSL_FAILED when the server has no STARTTLS, while
	// CURLUSESSL_TRY goes on without encryption. With "tls" the option is left alone.
	if (settings.Get("security") != "tls") {
		long use = settings.RequiresStartTLS() ? CURLUSESSL_ALL
			: settings.TriesStartTLS() ? CURLUSESSL_TRY : CURLUSESSL_NONE;
		curl_easy_setopt(fCurl, CURLOPT_USE_SSL, use);
	}

	// Without encryption no certificate is ever looked at.
	if (settings.Get("security") != "none")
		Trust(fCurl, settings, &fAuthorities, &fCaFile, &fUnreadableCaFile);
	// The certificate is checked here, where it can be kept for the user to see; one the user
	// trusted for this server is taken by its fingerprint, whatever names it carries.
	curl_easy_setopt(fCurl, CURLOPT_SSL_CTX_FUNCTION, SslContext);
	curl_easy_setopt(fCurl, CURLOPT_SSL_CTX_DATA, this);
	if (settings.TrustedCertificate(&fTrustedFingerprint))
		curl_easy_setopt(fCurl, CURLOPT_SSL_VERIFYHOST, 0L);

	fLogin = settings.Get("login");
}

std::string SmtpSession::Url(const MailSettings& settings)
{
	// libcurl takes the EHLO name from the path; a bare host name is refused by many servers.
	std::string domain = DomainOf(settings.SenderAddress());
	if (domain.empty())
		domain = MailHost::FullName();
	return settings.SmtpUrl() + "/" + domain;
}

// authorities receives the joined text and must outlive the handle unchanged, because libcurl
// keeps only a pointer to it. files and unreadable may be NULL.
void SmtpSession::Trust(CURL* curl, const MailSettings& settings, std::string* authorities,
	std::string* files, std::string* unreadable)
{
	// The setting's file and those the environment names for OpenSSL and curl, all of them,
	// beside the system's own folder of them.
	std::vector<std::string> named;
	for (const std::string& file : {settings.Get("cafile"), EnvValue("SSL_CERT_FILE"),
			EnvValue("CURL_CA_BUNDLE")}) {
		// The same file is often named both in the settings and in the environment; it is read
		// once.
		if (!file.empty() && std::find(named.begin(), named.end(), file) == named.end())
			named.push_back(file);
	}
	authorities->clear();
	for (const std::string& file : named) {
		std::ifstream in(file, std::ios::binary);
		std::ostringstream text;
		text << in.rdbuf();
		// Only a failure of the file from the settings is remembered, since that is the one
		// Refusal can tell the user to look at.
		if (!in && file == settings.Get("cafile") && unreadable != NULL)
			*unreadable = file;
		if (files != NULL)
			*files += (files->empty() ? "" : ", ") + file;
		*authorities += text.str() + "\n";
	}
	// libcurl takes one bundle, so all files go into a single blob. Each file is followed by a
	// newline, so that one without a final line end does not run into the next. A file that cannot
	// be read still adds its newline, so the blob is set then too.
	if (!authorities->empty()) {
		struct curl_blob blob = {authorities->data(), authorities->size(), CURL_BLOB_NOCOPY};
		curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
	}
	std::string folder = EnvValue("SSL_CERT_DIR");
	if (!folder.empty())
		curl_easy_setopt(curl, CURLOPT_CAPATH, folder.c_str());
}

// Without a login in the settings the secret is not used at all. To count for a connection it has
// to be set before the Perform that makes it.
void SmtpSession::SetSecret(const std::string& secret)
{
	if (fCurl == NULL || fLogin.empty())
		return;
	fPassword = secret;
	curl_easy_setopt(fCurl, CURLOPT_USERNAME, fLogin.c_str());
	if (fSettings.UsesOAuth2()) {
		// libcurl takes OAUTHBEARER where the server offers it, else XOAUTH2.
		curl_easy_setopt(fCurl, CURLOPT_XOAUTH2_BEARER, fPassword.c_str());
		curl_easy_setopt(fCurl, CURLOPT_LOGIN_OPTIONS, "AUTH=OAUTHBEARER;AUTH=XOAUTH2");
	} else {
		curl_easy_setopt(fCurl, CURLOPT_PASSWORD, fPassword.c_str());
	}
}

SmtpSession::~SmtpSession()
{
	if (fCurl != NULL) {
		// Has to come before the cleanup, which would otherwise close the connection itself and
		// wait for the server.
		Quit(kQuitSeconds);
		curl_easy_cleanup(fCurl);
	}
	std::fill(fPassword.begin(), fPassword.end(), '\0');
}

CURLcode SmtpSession::Perform()
{
	if (fCurl == NULL)
		return CURLE_FAILED_INIT;
	// libcurl writes the buffer only when it has something to say. Emptied here, it cannot show
	// the text of an earlier failure, and the error texts fall back to curl_easy_strerror.
	fCurlError[0] = '\0';
	return curl_easy_perform(fCurl);
}

// Forgets the last refusal but keeps what belongs to the connection, such as greeting, encryption,
// size limit and login, as several mails can go over one connection.
void SmtpSession::NewTransaction()
{
	fRefusal.clear();
	fRefusedCommand.clear();
	fRefusedArgument.clear();
	fRefusedAfterData = false;
	fRefusalGoesOn = false;
	fDataGoAhead = false;
}

// Gives the connection only if it can still be used. The poll does not wait; a server with nothing
// to answer should be silent.
curl_socket_t SmtpSession::OpenSocket() const
{
	curl_socket_t socket = CURL_SOCKET_BAD;
	if (fCurl == NULL || curl_easy_getinfo(fCurl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK)
		return CURL_SOCKET_BAD;
	// Readable while idle: closed, or a 421 on its way out.
	struct pollfd idle = {socket, POLLIN, 0};
	if (socket != CURL_SOCKET_BAD && poll(&idle, 1, 0) != 0) {
		// The descriptor belongs to libcurl, so it is shut down and not closed: libcurl then finds
		// the connection dead and drops it.
		shutdown(socket, SHUT_RDWR);
		return CURL_SOCKET_BAD;
	}
	return socket;
}

bool SmtpSession::Command(const char* verb, long seconds)
{
	// Without a connection libcurl would make one for the command.
	if (OpenSocket() == CURL_SOCKET_BAD)
		return false;
	NewTransaction();
	// With no upload and no recipients libcurl sends the custom request as a plain command instead
	// of starting a mail.
	curl_easy_setopt(fCurl, CURLOPT_UPLOAD, 0L);
	curl_easy_setopt(fCurl, CURLOPT_MAIL_RCPT, NULL);
	curl_easy_setopt(fCurl, CURLOPT_NOPROGRESS, 1L);
	curl_easy_setopt(fCurl, CURLOPT_READFUNCTION, NULL);
	curl_easy_setopt(fCurl, CURLOPT_READDATA, NULL);
	curl_easy_setopt(fCurl, CURLOPT_CUSTOMREQUEST, verb);
	curl_easy_setopt(fCurl, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
	curl_easy_setopt(fCurl, CURLOPT_TIMEOUT, seconds);
	CURLcode result = Perform();
	// These two are put back, or the next mail would run with this verb and this time limit. The
	// upload, recipient, read and response timeout settings stay as changed above, so code that
	// sends a mail on this handle afterwards has to set them again.
	curl_easy_setopt(fCurl, CURLOPT_CUSTOMREQUEST, NULL);
	curl_easy_setopt(fCurl, CURLOPT_TIMEOUT, 0L);
	// Both are asked, so that a reply of 400 or more counts as failure whatever libcurl returned.
	return result == CURLE_OK && fRefusal.empty();
}

void SmtpSession::Quit(long seconds)
{
	if (fCurl == NULL)
		return;
	// The result does not matter: with or without a reply the connection is shut down next.
	Command("QUIT", seconds);
	// libcurl says QUIT again as it lets the connection go and would wait minutes for the
	// reply: it finds the connection closed instead.
	curl_socket_t socket = CURL_SOCKET_BAD;
	if (curl_easy_getinfo(fCurl, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK
		&& socket != CURL_SOCKET_BAD)
		shutdown(socket, SHUT_RDWR);
}

CURLcode SmtpSession::SslContext(CURL*, void* context, void* user)
{
	// Replaces OpenSSL's whole verification of the chain for connections made with this context;
	// the session travels along as the user pointer.
	SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(context), VerifyCertificate, user);
	return CURLE_OK;
}

int SmtpSession::VerifyCertificate(X509_STORE_CTX* store, void* user)
{
	SmtpSession* session = static_cast<SmtpSession*>(user);
	X509* shown = X509_STORE_CTX_get0_cert(store);
	// The certificate is kept as PEM before any decision, so that Refusal can show its fingerprint
	// after a failure.
	BIO* out = BIO_new(BIO_s_mem());
	if (shown != NULL && out != NULL && PEM_write_bio_X509(out, shown) == 1) {
		char* data = NULL;
		long size = BIO_get_mem_data(out, &data);
		session->fShownCertificate.assign(data != NULL ? data : "", size > 0 ? size : 0);
	}
	BIO_free(out);
	// Without a certificate trusted by the user, OpenSSL's usual check against the authorities
	// decides. With one, only the fingerprint counts and the authorities are not asked.
	if (session->fTrustedFingerprint.empty())
		return X509_verify_cert(store);
	ServerCertificate certificate;
	if (certificate.Read(session->fShownCertificate)
		&& certificate.Fingerprint() == session->fTrustedFingerprint)
		return 1;
	// Tells Refusal to speak of a changed certificate, where libcurl's code alone would look like
	// an ordinary failed verification.
	session->fCertificateChanged = true;
	X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
	return 0;
}

int SmtpSession::Debug(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
	SmtpSession* session = static_cast<SmtpSession*>(user);
	// Only commands and replies are wanted; mail content and libcurl's own remarks are passed
	// over.
	if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
		return 0;
	std::string text(data, size);
	size_t start = 0;
	// One call can bring several lines. Each is passed on without its line end, and empty ones are
	// skipped.
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		std::string line = text.substr(start, end - start);
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		start = end + 1;
		if (line.empty())
			continue;
		if (type == CURLINFO_HEADER_OUT)
			session->Sent(line);
		else
			session->Received(line);
	}
	return 0;
}

void SmtpSession::Sent(const std::string& line)
{
	// Only the verb and the address are kept: an AUTH line carries the login.
	size_t blank = line.find_first_of(" :");
	std::string verb = Upper(line.substr(0, blank));
	if (verb != "EHLO" && verb != "HELO" && verb != "STARTTLS" && verb != "AUTH"
		&& verb != "MAIL" && verb != "RCPT" && verb != "DATA" && verb != "NOOP"
		&& verb != "QUIT" && verb != "RSET") {
		// The answer of an AUTH exchange.
		return;
	}
	fCommand = verb;
	fArgument.clear();
	if (verb == "MAIL" || verb == "RCPT") {
		size_t open = line.find('<');
		size_t close = line.find('>', open);
		if (open != std::string::npos && close != std::string::npos)
			fArgument = line.substr(open + 1, close - open - 1);
		// Kept apart from fArgument, which the next RCPT overwrites, because SenderRefused
		// compares the two.
		if (verb == "MAIL")
			fSender = fArgument;
	}
	if (verb == "EHLO") {
		// After STARTTLS a second EHLO is sent, and its answer replaces the first, so limit and
		// login offers start afresh. fOffersStartTLS is not reset, since a server does not offer
		// STARTTLS again once encrypted.
		fInEhlo = true;
		fAnnouncesSize = false;
		fSizeLimit = 0;
		fAuthMechanisms.clear();
	}
	if (verb == "AUTH")
		fTriedLogin = true;
}

void SmtpSession::Received(const std::string& line)
{
	if (line.size() < 3 || !isdigit((unsigned char)line[0]) || !isdigit((unsigned char)line[1])
		|| !isdigit((unsigned char)line[2]))
		return;
	int code = atoi(line.substr(0, 3).c_str());
	// A "-" after the status means that more lines follow; a blank, or nothing, marks the last
	// line of the reply.
	bool last = line.size() == 3 || line[3] == ' ';
	std::string text = line.size() > 4 ? line.substr(4) : "";

	// 220 also answers STARTTLS, so only one that comes before any command is the greeting. An
	// smtps URL means that the connection was encrypted before it.
	if (fCommand.empty() && code == 220) {
		fGreeted = true;
		fEncrypted = fUrl.compare(0, 8, "smtps://") == 0;
	}
	if (fInEhlo && code == 250) {
		std::string upper = Upper(text);
		if (upper == "STARTTLS")
			fOffersStartTLS = true;
		else if (upper.compare(0, 4, "SIZE") == 0 && (upper.size() == 4 || upper[4] == ' ')) {
			fAnnouncesSize = true;
			// "SIZE 35882577" gives 35882577. A bare "SIZE" gives 0, which stands for no stated
			// limit, and Refusal then names none.
			fSizeLimit = upper.size() > 5 ? strtoll(upper.c_str() + 5, NULL, 10) : 0;
		} else if (upper.compare(0, 5, "AUTH ") == 0 || upper.compare(0, 5, "AUTH=") == 0) {
			// Each such line replaces the list, so a server that sends both the "AUTH " and the
			// older "AUTH=" form does not have its mechanisms listed twice.
			fAuthMechanisms.clear();
			size_t start = 5;
			while (start < upper.size()) {
				size_t end = upper.find(' ', start);
				if (end == std::string::npos)
					end = upper.size();
				if (end > start)
					fAuthMechanisms.push_back(upper.substr(start, end - start));
				start = end + 1;
			}
		}
	}
	// The end of a reply ends the list of offers, so a later 250 is not searched for them.
	if (last)
		fInEhlo = false;
	if (fCommand == "STARTTLS" && code == 220)
		fEncrypted = true;
	if (fCommand == "AUTH" && code == 235)
		fLoggedIn = true;
	// 354 asks for the message itself; a refusal after it concerns the content and not the DATA
	// command.
	if (fCommand == "DATA" && code == 354)
		fDataGoAhead = true;

	// The first refusal, with the further lines of its reply.
	if (fRefusalGoesOn && code >= 400) {
		// "550-5.7.1 Blocked" followed by "550 5.7.1 See our policy" becomes "550-5.7.1 Blocked
		// 5.7.1 See our policy". The status stays in front, where the judging methods look for it.
		fRefusal += " " + text;
		fRefusalGoesOn = !last;
	} else if (code >= 400 && fRefusal.empty()) {
		// Only the first refusal is kept, as later ones may merely follow from it. Command and
		// argument are copied because fCommand and fArgument move on with the next line sent.
		fRefusal = line;
		fRefusedCommand = fCommand;
		fRefusedArgument = fArgument;
		fRefusedAfterData = fDataGoAhead;
		fRefusalGoesOn = !last;
	}
}

std::string SmtpSession::Server() const
{
	return fSettings.Get("server");
}

std::string SmtpSession::Port() const
{
	std::string port = fSettings.Get("port");
	// An empty port setting means the usual port for the chosen security.
	if (port.empty())
		port = MailSettings::DefaultPort(fSettings.Get("security"));
	return port;
}

bool SmtpSession::IsSizeRefusal() const
{
	if (fRefusal.empty())
		return false;
	// The enhanced code decides first. "552 Message too long" after DATA has none and still counts
	// as a size refusal; "552 5.2.2 Mailbox full" does not.
	std::string enhanced = EnhancedCode(fRefusal);
	if (enhanced == "5.3.4" || enhanced == "4.3.4")
		return true;
	// 552 is also "mailbox full" for a recipient.
	return fRefusal.compare(0, 3, "552") == 0 && enhanced != "5.2.2" && fRefusedCommand != "RCPT";
}

// Tells whether other mail for this server would fail alike. A 421 counts at any point, as the
// server is closing the connection.
bool SmtpSession::IsServerFault(CURLcode code) const
{
	if (fRefusal.compare(0, 3, "421") == 0)
		return true;
	if (!fRefusal.empty()) {
		// When the server gave a reply, the command it refused decides and not libcurl's code. Up
		// to the login the mail plays no part; from MAIL on the refusal may concern this mail
		// alone. An empty command means that the greeting was the refusal.
		return fRefusedCommand.empty() || fRefusedCommand == "EHLO"
			|| fRefusedCommand == "HELO" || fRefusedCommand == "STARTTLS"
			|| fRefusedCommand == "AUTH";
	}
	switch (code) {
		case CURLE_COULDNT_RESOLVE_HOST:
		case CURLE_COULDNT_CONNECT:
		case CURLE_LOGIN_DENIED:
		case CURLE_USE_SSL_FAILED:
		case CURLE_SSL_CONNECT_ERROR:
		case CURLE_PEER_FAILED_VERIFICATION:
		case CURLE_SSL_CACERT_BADFILE:
		case CURLE_SSL_CERTPROBLEM:
			return true;
		case CURLE_OPERATION_TIMEDOUT:
		case CURLE_RECV_ERROR:
		case CURLE_GOT_NOTHING:
		case CURLE_SEND_ERROR:
		case CURLE_WEIRD_SERVER_REPLY:
			// Before the server had greeted (or finished the login), or it went silent or away
			// before it took the sender: not the mail's doing.
			return !fGreeted || fCommand.empty() || fCommand == "EHLO" || fCommand == "HELO"
				|| fCommand == "STARTTLS" || fCommand == "AUTH";
		default:
			return false;
	}
}

// Tells whether trying again unchanged is of no use. Size refusals are asked first, because one
// with the code 4.3.4 would otherwise pass as temporary.
bool SmtpSession::IsLasting(CURLcode code) const
{
	if (IsSizeRefusal())
		return true;
	if (!fRefusal.empty() && fRefusal[0] == '5')
		return true;
	switch (code) {
		case CURLE_LOGIN_DENIED:
		case CURLE_USE_SSL_FAILED:
		case CURLE_PEER_FAILED_VERIFICATION:
		case CURLE_SSL_CACERT_BADFILE:
		case CURLE_SSL_CERTPROBLEM:
		case CURLE_URL_MALFORMAT:
		case CURLE_UNSUPPORTED_PROTOCOL:
			return true;
		default:
			return false;
	}
}

// Added where a connection fails in a way that fits a wrong choice between TLS from the start and
// STARTTLS. The text begins with a blank for appending and is empty when neither case fits.
std::string SmtpSession::HintForTls() const
{
	if (fSettings.Get("security") == "tls") {
		return " The server did not answer in TLS on port " + Port() + "; if it takes "
			"STARTTLS there (usually port 587), " + MailSettings::Mend("security", "starttls")
			+ ".";
	}
	if (Port() == "465") {
		return " Port 465 usually takes TLS from the start; "
			+ MailSettings::Mend("security", "tls") + ".";
	}
	return "";
}

bool SmtpSession::SenderRefused() const
{
	// A mail with the empty sender <> has no address to blame or mend.
	if (fRefusal.empty() || fSender.empty())
		return false;
	if (fRefusedCommand == "MAIL")
		return true;
	if (fRefusedCommand != "RCPT")
		return false;
	// Servers often refuse a sender only at the first recipient.
	if (fRefusal.find("<" + fSender + ">") != std::string::npos
		&& fRefusal.find("<" + fRefusedArgument + ">") == std::string::npos)
		return true;
	// The sender as its own recipient: the reply says which of the two it is about (RFC 3463:
	// x.1.7 and x.1.8 are the sender's).
	std::string code = EnhancedCode(fRefusal);
	// Reached when the reply gave no clear answer by address. With sender and recipient alike, the
	// first test above cannot hold, since both searches look for the same text.
	std::string lower = fRefusal;
	for (char& c : lower)
		c = (char)tolower((unsigned char)c);
	bool senders = code.size() >= 5 && (code.compare(1, 4, ".1.7") == 0
		|| code.compare(1, 4, ".1.8") == 0);
	return fRefusedArgument == fSender && (senders || lower.find("sender") != std::string::npos);
}

std::string SmtpSession::SenderHint() const
{
	std::string login = fSettings.Get("login");
	std::string made;
	// A user who never set an address would not recognise the one refused, so the text says where
	// it came from.
	if (fSettings.Get("address").empty()) {
		made = std::string("No address is set, so the sender was made from ")
			+ (fSender == login ? "the login" : "this computer's user and mail domain") + ". ";
	}
	return made + "Give the address this server takes mail from" + (login.empty() ? ""
		: " for the login " + login) + ": " + MailSettings::Mend("address", "you@example.org")
		+ ".";
}

// The text for the user after a failed Perform: Refusal gives the reason, and a login that was set
// but never tried is added as a likely cause. messageSize is used for size refusals only; with 0
// or less no size is named.
std::string SmtpSession::ErrorText(CURLcode code, off_t messageSize) const
{
	std::string text = Refusal(code, messageSize);
	// A server that offers no login where the settings have one often refuses for that.
	if (!fRefusal.empty() && !fLogin.empty() && !fTriedLogin && fRefusedCommand != "AUTH") {
		text += " The server offered no login on this connection, so the login \"" + fLogin
			+ "\" was not given" + (fEncrypted ? "." : "; it may offer one only on an "
			"encrypted connection: " + MailSettings::Mend("security", "starttls") + ".");
	}
	return text;
}

// Goes from the most specific cause to the most general: unreadable authorities, changed
// certificate, size, login, the server's reply, and last libcurl's code. The order matters,
// because a size refusal also has a reply and a changed certificate also has a libcurl code, and
// the later branches would describe them less exactly.
std::string SmtpSession::Refusal(CURLcode code, off_t messageSize) const
{
	std::string server = "The mail server " + Server();
	std::string reply = fRefusal;
	if (!fUnreadableCaFile.empty() && (code == CURLE_PEER_FAILED_VERIFICATION
			|| code == CURLE_SSL_CACERT_BADFILE)) {
		return "The file of trusted authorities " + fUnreadableCaFile + " (the cafile "
			"setting) cannot be read.";
	}

	if (fCertificateChanged) {
		ServerCertificate shown;
		shown.Read(fShownCertificate);
		return server + " showed another certificate than the one trusted for it, so the "
			"connection was given up. Trusted: SHA-256 fingerprint " + fTrustedFingerprint
			+ "; shown: " + (shown.Fingerprint().empty() ? "one that cannot be read"
			: shown.Fingerprint()) + ". The server may have a new certificate, or another "
			"computer may stand between this one and the server: trust the new one only "
			"when the server's administrator confirms its fingerprint.";
	}
	if (IsSizeRefusal()) {
		std::string text = server + " refused the mail as too large";
		if (messageSize > 0)
			text += " (" + SizeText::Megabytes(messageSize) + ")";
		if (fAnnouncesSize && fSizeLimit > 0)
			text += "; it takes at most " + SizeText::Megabytes(fSizeLimit);
		return text + ": " + reply;
	}
	// A failed login can show in libcurl's code without any refusing reply, for instance when no
	// mechanism suits, or as the server's refusal of AUTH under another code.
	if (code == CURLE_LOGIN_DENIED || (fCommand == "AUTH" && !reply.empty()
			&& fRefusedCommand == "AUTH")) {
		// Asked before the password cases, because with a token the password command has to be
		// checked and not a password. If no token was tried and no reply came, the cases below
		// explain what the server offers.
		if (fSettings.UsesOAuth2() && (fTriedLogin || !reply.empty())) {
			return server + " refused the OAuth2 access token for " + fLogin + ": it may "
				"have expired or not allow sending mail. Check what the password command "
				"prints." + (reply.empty() ? "" : " The server said: " + reply);
		}
		if (reply.empty() && fAuthMechanisms.empty()) {
			return server + " offers no login on this connection, but the settings give the "
				"login \"" + fLogin + "\"." + (fEncrypted ? "" : " It may offer one only on "
				"an encrypted connection: " + MailSettings::Mend("security", "starttls") + ".");
		}
		// The server listed mechanisms but no refusal was seen, so the user is shown what it
		// offers.
		if (reply.empty()) {
			std::string offered;
			for (const std::string& mechanism : fAuthMechanisms)
				offered += (offered.empty() ? "" : ", ") + mechanism;
			return server + " offers no way of logging in that is known here (it offers "
				+ offered + ")" + (fTriedLogin ? ", or it refused the login \"" + fLogin + "\"."
				: ".");
		}
		return server + " refused the login \"" + fLogin + "\": " + reply
			+ " Check the login and the password.";
	}
	if (!reply.empty()) {
		// Comes before the recipient's case, since a sender can be refused in answer to RCPT.
		if (SenderRefused())
			return server + " refused the sender <" + fSender + ">: " + reply + " " + SenderHint();
		if (fRefusedCommand == "RCPT")
			return server + " refused the recipient <" + fRefusedArgument + ">: " + reply;
		// A DATA command refused before the 354 falls through to the general text, as the message
		// was not sent yet.
		if (fRefusedCommand == "DATA" && fRefusedAfterData)
			return server + " refused the message: " + reply;
		if (fRefusedCommand == "STARTTLS")
			return server + " refused to encrypt the connection: " + reply;
		if (fRefusedCommand.empty())
			return server + " refused the connection: " + reply;
		return server + " refused the mail: " + reply;
	}

	switch (code) {
		case CURLE_USE_SSL_FAILED:
			return server + " offers no encryption (STARTTLS) on port " + Port() + ", and the "
				"settings ask for it. Mail providers take mail on port 587 with STARTTLS or "
				"on port 465 with TLS (to use it, " + MailSettings::Mend("security", "tls")
				+ "); set the server and port your provider gives.";
		case CURLE_PEER_FAILED_VERIFICATION: {
			std::string text = server + " showed a certificate that is not trusted here ("
				+ std::string(fCurlError[0] != '\0' ? fCurlError : curl_easy_strerror(code))
				+ "). If it comes from an authority of your own, "
				+ MailSettings::Mend("cafile", "/path/to/ca.pem") + ".";
			// The way to trust this one certificate is only offered when it could be read, because
			// the setting needs its fingerprint.
			ServerCertificate shown;
			if (shown.Read(fShownCertificate)) {
				text += " To trust this certificate for this server only, when its "
					"administrator confirms its SHA-256 fingerprint, " + MailSettings::Mend(
					"trusted-certificate", "\"" + MailSettings::TrustValue(Server(), Port(),
					shown.Fingerprint()) + "\"") + ".";
			}
			return text;
		}
		case CURLE_SSL_CACERT_BADFILE:
			return "The files of trusted authorities (" + fCaFile + ") cannot be read as PEM "
				"certificates.";
		case CURLE_SSL_CONNECT_ERROR:
			return "No encrypted connection could be made with the mail server " + Server()
				+ " (" + (fCurlError[0] != '\0' ? fCurlError : curl_easy_strerror(code))
				+ ")." + HintForTls();
		case CURLE_COULDNT_RESOLVE_HOST:
			return "The name of the mail server " + Server() + " is not known: no address "
				"was found for it.";
		case CURLE_COULDNT_CONNECT: {
			// The system's own reason, such as a refused connection, is added if libcurl has one;
			// 0 means that none is known.
			long error = 0;
			curl_easy_getinfo(fCurl, CURLINFO_OS_ERRNO, &error);
			return server + " cannot be reached on port " + Port()
				+ (error != 0 ? std::string(" (") + strerror((int)error) + ")." : ".");
		}
		case CURLE_OPERATION_TIMEDOUT:
			// Silence before the greeting may come from a wrong choice of port or security, so the
			// port and the hint are given only then.
			return server + " did not answer in time" + (fGreeted ? "." : " on port "
				+ Port() + "." + HintForTls());
		case CURLE_RECV_ERROR:
		case CURLE_GOT_NOTHING:
		case CURLE_SEND_ERROR:
		case CURLE_WEIRD_SERVER_REPLY:
			if (!fGreeted) {
				return "The connection to the mail server " + Server() + " was closed before "
					"it greeted." + HintForTls();
			}
			// fCommand is the last command sent, so its answer is the one that did not come.
			return "The connection to the mail server " + Server() + " was lost before it "
				"answered " + Step(fCommand) + ".";
		default:
			break;
	}
	// For codes without a text of their own, libcurl's detailed message is preferred to its
	// general one.
	return "The mail could not be handed to the mail server " + Server() + ": "
		+ (fCurlError[0] != '\0' ? fCurlError : curl_easy_strerror(code));
}
