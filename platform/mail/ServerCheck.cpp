/*
 * Tries out the SMTP settings by letting libcurl connect, encrypt and log in without sending a
 * mail, then explains the outcome in sentences. While the transfer runs, Listen follows libcurl's
 * debug output and fills a Conversation; Run afterwards reads that together with the result code.
 * The verdicts are tested in the order of the connection's stages, from name lookup to login, and
 * the first fatal one ends the run, so the findings before it tell how far it came.
 */
#include <ServerCheck.h>

#include <MailServerState.h>
#include <SmtpSession.h>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

const long kConnectSeconds = 15;
const long kReplySeconds = 20;

// What the server said: its greeting, its last EHLO answer and its last refusal.
struct Conversation {
	// Set by a reply with code 220. It separates faults before the server spoke from those after.
	bool greeted = false;
	// Set when the client sends the command, not when the server offers it.
	bool sawStartTls = false;
	std::vector<std::string> capabilities; // of the last EHLO, without the code
	bool inEhlo = false;
	std::string refusal;
};

int Listen(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
	// libcurl hands over both directions: sent commands tell which reply is coming, received lines
	// are the replies. The data is not null-terminated, hence the explicit size.
	Conversation* talk = static_cast<Conversation*>(user);
	if (type == CURLINFO_HEADER_OUT) {
		std::string line(data, size);
		for (char& c : line)
			c = toupper((unsigned char)c);
		if (line.compare(0, 4, "EHLO") == 0) {
			talk->inEhlo = true;
			// After STARTTLS the client sends EHLO again and the server may offer other things,
			// such as AUTH, so only the newest answer counts.
			talk->capabilities.clear();
		} else {
			talk->inEhlo = false;
		}
		if (line.compare(0, 8, "STARTTLS") == 0)
			talk->sawStartTls = true;
		return 0;
	}
	if (type != CURLINFO_HEADER_IN)
		return 0;
	std::string line(data, size);
	while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
		line.pop_back();
	if (line.size() < 3)
		return 0;
	if (line.compare(0, 3, "220") == 0)
		talk->greeted = true;
	if (line[0] == '4' || line[0] == '5')
		talk->refusal = line;
	// Takes both "250-" and "250 " lines: "250-SIZE 35882577" is kept as "SIZE 35882577".
	if (talk->inEhlo && line.compare(0, 3, "250") == 0 && line.size() > 4)
		talk->capabilities.push_back(line.substr(4));
	return 0;
}

std::string Capability(const Conversation& talk, const char* name)
{
	// Finds a capability by its whole name, whatever the case, and returns what follows it: "SIZE
	// 35882577" gives "35882577". A bare name gives a single space, so that an empty result means
	// only that it was not offered.
	size_t length = strlen(name);
	for (const std::string& line : talk.capabilities) {
		if (strncasecmp(line.c_str(), name, length) == 0
			&& (line.size() == length || line[length] == ' ' || line[length] == '='))
			return line.size() > length ? line.substr(length + 1) : " ";
	}
	return "";
}

void InitCurl()
{
	// curl_global_init should run once per process, also when several checks start on different
	// threads.
	static std::once_flag once;
	std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Megabytes(int64 bytes)
{
	// Counts in millions of bytes, not in units of 1024 * 1024: 35882577 becomes "35.9".
	char text[32];
	snprintf(text, sizeof(text), "%.1f", bytes / 1e6);
	return text;
}

} // namespace

ServerCheck::ServerCheck(const MailSettings& settings)
	: fSettings(settings)
{
}

void ServerCheck::Add(bool good, const std::string& text)
{
	fFindings.push_back({good, text});
}

status_t ServerCheck::Run()
{
	// Findings of an earlier run are dropped, so the object can be run again.
	fFindings.clear();
	std::string host = fSettings.Get("server");
	if (host.empty()) {
		Add(false, "No server is set.");
		return B_BAD_VALUE;
	}
	std::string url = fSettings.SmtpUrl();
	// The port, the text after the last colon, serves only the messages; the connection uses the
	// URL from SmtpSession.
	std::string port = url.substr(url.rfind(':') + 1);
	url = SmtpSession::Url(fSettings);
	std::string security = fSettings.Get("security");
	bool tls = security == "tls";
	std::string login = fSettings.Get("login");

	InitCurl();
	CURL* curl = curl_easy_init();
	if (curl == NULL) {
		Add(false, "The SMTP library could not be started.");
		return B_NO_MEMORY;
	}
	Conversation talk;
	char curlError[CURL_ERROR_SIZE] = "";
	curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
	// Stops after the connection is set up, which for SMTP includes EHLO, STARTTLS and the login.
	// No mail is begun.
	curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
	// Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
	// several threads.
	curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
	curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
	curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kReplySeconds);
	curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
	// The debug function is called only in verbose mode, so Listen depends on this.
	curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
	curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, Listen);
	curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &talk);
	std::string authorities;
	SmtpSession::Trust(curl, fSettings, &authorities);
	// With "tls" the encryption starts before the first SMTP line, so STARTTLS matters only
	// otherwise: required, tried if offered, or left out.
	if (!tls) {
		long use = fSettings.RequiresStartTLS() ? CURLUSESSL_ALL
			: fSettings.TriesStartTLS() ? CURLUSESSL_TRY : CURLUSESSL_NONE;
		curl_easy_setopt(curl, CURLOPT_USE_SSL, use);
	}
	// A password just typed comes before one kept elsewhere.
	std::string password;
	if (!login.empty()) {
		std::string error;
		bool lasting = false;
		if (fSettings.Has("password"))
			password = fSettings.Get("password");
		else if (fSettings.Password(&password, &error, &lasting) != B_OK) {
			curl_easy_cleanup(curl);
			Add(false, error);
			return B_NOT_ALLOWED;
		}
		curl_easy_setopt(curl, CURLOPT_USERNAME, login.c_str());
		// With OAuth2 the same secret is an access token and goes in as a bearer token instead of
		// a password.
		if (fSettings.UsesOAuth2())
			curl_easy_setopt(curl, CURLOPT_XOAUTH2_BEARER, password.c_str());
		else
			curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
	}
	CURLcode result = curl_easy_perform(curl);
	curl_easy_cleanup(curl);
	std::fill(password.begin(), password.end(), '\0');

	std::string where = host + " on port " + port;
	switch (result) {
		case CURLE_COULDNT_RESOLVE_HOST:
			Add(false, "The server name " + host + " is not known.");
			return B_ERROR;
		case CURLE_COULDNT_CONNECT:
			Add(false, "Nothing answers at " + where + ".");
			return B_ERROR;
		case CURLE_OPERATION_TIMEDOUT:
			// Only an unencrypted start without a greeting is reported here. With "tls" the same
			// timeout falls through to the TLS message below, and one after the greeting ends as
			// "broke off".
			if (!talk.greeted && !tls) {
				Add(false, where + " did not answer in time.");
				return B_ERROR;
			}
			break;
		default:
			break;
	}
	// The error buffer holds the more exact text, but libcurl may leave it empty.
	std::string curlText = curlError[0] != '\0' ? curlError : curl_easy_strerror(result);
	if (!talk.greeted && result == CURLE_PEER_FAILED_VERIFICATION) {
		Add(false, "Connected to " + where + ", but its certificate is not trusted: "
			+ curlText + ".");
		return B_ERROR;
	}
	if (!talk.greeted) {
		if (tls) {
			Add(false, "Connected to " + where + ", but no encrypted connection (TLS) could "
				"be made: " + curlText + ". Servers on port 587 take STARTTLS instead.");
		} else {
			Add(false, "Connected to " + where + ", but it did not answer as a mail server.");
		}
		return B_ERROR;
	}
	Add(true, "Connected to " + where + ".");

	// Reached only after a greeting, so from here on a TLS fault concerns STARTTLS.
	if (result == CURLE_USE_SSL_FAILED) {
		Add(false, "The server does not offer STARTTLS, so the connection cannot be "
			"encrypted. Servers on port 465 take TLS from the start instead.");
		return B_ERROR;
	}
	if (result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CACERT_BADFILE
		|| result == CURLE_SSL_CONNECT_ERROR) {
		Add(false, "No encrypted connection could be made: " + curlText + ".");
		return B_ERROR;
	}
	// A connection without encryption is noted as a bad finding but does not end the run, so B_OK
	// can come with bad findings.
	if (tls)
		Add(true, "The connection is encrypted (TLS).");
	else if (talk.sawStartTls && result != CURLE_SSL_CONNECT_ERROR)
		Add(true, "The connection is encrypted (STARTTLS).");
	else
		Add(false, "The connection is not encrypted.");

	std::string size = Capability(talk, "SIZE");
	// No SIZE, or SIZE without a number, gives 0, meaning no known limit. It is remembered before
	// the login is judged, so a refused login still leaves the limit known.
	fSizeLimit = size.empty() ? 0 : strtoll(size.c_str(), NULL, 10);
	MailServerState::Remember(fSettings, fSizeLimit);

	if (result == CURLE_LOGIN_DENIED) {
		Add(false, "The server refused the login as " + login + (talk.refusal.empty() ? "."
			: ": " + talk.refusal));
		return B_NOT_ALLOWED;
	}
	if (result != CURLE_OK) {
		Add(false, "The server broke off: " + curlText + ".");
		return B_ERROR;
	}
	if (!login.empty()) {
		// Without an AUTH offer libcurl goes on without logging in, so a good result alone does
		// not prove the login.
		if (Capability(talk, "AUTH").empty()) {
			Add(false, "The server offers no login here, so it did not check the login as "
				+ login + ".");
			return B_NOT_ALLOWED;
		}
		Add(true, "The login as " + login + " was accepted.");
	} else if (!Capability(talk, "AUTH").empty()) {
		Add(false, "The server offers a login, but none is set; it may refuse mail without.");
	}
	if (fSizeLimit > 0)
		Add(true, "The server takes mails of up to " + Megabytes(fSizeLimit) + " MB.");
	return B_OK;
}
