#include <SmtpTransport.h>

#include <OutboxEntry.h>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const long kConnectTimeout = 30;
const long kStallSeconds = 120;

// Feeds the mail to libcurl, turning each bare LF into CRLF.
struct Upload {
	int fd;
	char buffer[64 << 10];
	size_t used = 0;
	size_t offset = 0;
	bool lastWasCR = false;
	bool ended = false; // all of it handed over: the server may have it whole
	int error = 0;
};

size_t ReadMail(char* out, size_t size, size_t count, void* data)
{
	Upload* upload = static_cast<Upload*>(data);
	size_t room = size * count;
	size_t written = 0;
	while (written + 1 < room) {
		if (upload->offset == upload->used) {
			ssize_t got = read(upload->fd, upload->buffer, sizeof(upload->buffer));
			if (got < 0 && errno == EINTR)
				continue;
			if (got < 0) {
				upload->error = errno;
				return CURL_READFUNC_ABORT;
			}
			if (got == 0) {
				upload->ended = true;
				break;
			}
			upload->used = got;
			upload->offset = 0;
		}
		// Copy up to the next LF, then the LF with a CR before it unless one is there.
		const char* start = upload->buffer + upload->offset;
		size_t left = upload->used - upload->offset;
		const char* newline = static_cast<const char*>(memchr(start, '\n', left));
		size_t run = std::min(newline != NULL ? size_t(newline - start) : left,
			room - written - 1);
		memcpy(out + written, start, run);
		written += run;
		upload->offset += run;
		if (run > 0)
			upload->lastWasCR = start[run - 1] == '\r';
		if (newline != NULL && start + run == newline && written + 2 <= room) {
			if (!upload->lastWasCR)
				out[written++] = '\r';
			out[written++] = '\n';
			upload->offset++;
			upload->lastWasCR = false;
		} else if (newline != NULL && start + run == newline) {
			break;
		}
	}
	return written;
}

// Keeps the server's last refusal (a 4xx or 5xx reply), for the error text.
size_t KeepReply(char* data, size_t size, size_t count, void* user)
{
	std::string* reply = static_cast<std::string*>(user);
	std::string line(data, size * count);
	while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
		line.pop_back();
	if (line.size() >= 3 && (line[0] == '4' || line[0] == '5') && isdigit(line[1])
		&& isdigit(line[2]))
		*reply = line;
	return size * count;
}

// Gives up when the daemon is asked to end, rather than making it wait for a slow server;
// but once the whole mail is out, the server's reply is waited for (up to the stall limit),
// since the mail may have been taken.
int CheckStop(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
	if (static_cast<Upload*>(data)->ended)
		return 0;
	sigset_t pending;
	sigpending(&pending);
	return sigismember(&pending, SIGTERM) || sigismember(&pending, SIGINT)
		|| sigismember(&pending, SIGHUP);
}

size_t Discard(char*, size_t size, size_t count, void*)
{
	return size * count;
}

bool IsLasting(CURLcode code, long response)
{
	if (response >= 500 && response < 600)
		return true;
	switch (code) {
		case CURLE_LOGIN_DENIED:
		case CURLE_USE_SSL_FAILED:
		case CURLE_PEER_FAILED_VERIFICATION:
		case CURLE_SSL_CACERT_BADFILE:
		case CURLE_URL_MALFORMAT:
		case CURLE_UNSUPPORTED_PROTOCOL:
			return true;
		default:
			return false;
	}
}

void InitCurl()
{
	static std::once_flag once;
	std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

SmtpTransport::SmtpTransport(const MailSettings& settings)
	:
	fSettings(settings),
	fStallSeconds(kStallSeconds)
{
}

void SmtpTransport::SetStallTimeout(int seconds)
{
	fStallSeconds = seconds;
}

status_t SmtpTransport::Deliver(const OutboxEntry& entry, const std::string& path,
	std::string* error, bool* permanent)
{
	*permanent = false;
	if (entry.fRecipients.empty()) {
		*permanent = true;
		*error = "The mail has no recipient.";
		return B_MAIL_NO_RECIPIENT;
	}
	// The password or access token first: a password command may take its time.
	std::string login = fSettings.Get("login");
	std::string secret;
	if (!login.empty()) {
		bool lasting = true;
		status_t status = fSettings.Password(&secret, error, &lasting);
		if (status != B_OK) {
			*permanent = lasting && status != B_INTERRUPTED;
			return status;
		}
	}
	Upload upload;
	upload.fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (upload.fd < 0) {
		*error = "The mail " + path + " cannot be read: " + strerror(errno) + ".";
		return b_from_errno(errno);
	}
	struct stat st;
	if (fstat(upload.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		close(upload.fd);
		*permanent = true;
		*error = "The mail " + path + " is not a regular file.";
		return B_BAD_TYPE;
	}
	posix_fadvise(upload.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

	InitCurl();
	CURL* curl = curl_easy_init();
	if (curl == NULL) {
		close(upload.fd);
		*error = "The SMTP library could not be started.";
		return B_NO_MEMORY;
	}
	std::string url = fSettings.SmtpUrl();
	std::string sender = "<" + entry.fSender + ">";
	struct curl_slist* recipients = NULL;
	for (const std::string& recipient : entry.fRecipients)
		recipients = curl_slist_append(recipients, ("<" + recipient + ">").c_str());
	char curlError[CURL_ERROR_SIZE] = "";
	std::string reply;

	curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
	curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.c_str());
	curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
	curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
	curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadMail);
	curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
	curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, KeepReply);
	curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
	curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
	curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
	curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeout);
	curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
	curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, fStallSeconds);
	// A server that has all it needs and keeps silent is no slow transfer.
	curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, fStallSeconds);
	curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
	curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
	curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckStop);
	curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &upload);
	if (fSettings.Get("security") != "tls") {
		long use = fSettings.RequiresStartTLS() ? CURLUSESSL_ALL
			: fSettings.TriesStartTLS() ? CURLUSESSL_TRY : CURLUSESSL_NONE;
		curl_easy_setopt(curl, CURLOPT_USE_SSL, use);
	}
	if (!login.empty()) {
		curl_easy_setopt(curl, CURLOPT_USERNAME, login.c_str());
		if (fSettings.UsesOAuth2()) {
			// libcurl takes OAUTHBEARER where the server offers it, else XOAUTH2.
			curl_easy_setopt(curl, CURLOPT_XOAUTH2_BEARER, secret.c_str());
			curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=OAUTHBEARER;AUTH=XOAUTH2");
		} else {
			curl_easy_setopt(curl, CURLOPT_PASSWORD, secret.c_str());
		}
	}

	CURLcode result = curl_easy_perform(curl);
	long response = 0;
	curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
	curl_slist_free_all(recipients);
	curl_easy_cleanup(curl);
	std::fill(secret.begin(), secret.end(), '\0');
	close(upload.fd);
	if (result == CURLE_OK)
		return B_OK;
	if (result == CURLE_ABORTED_BY_CALLBACK) {
		*error = "The delivery was stopped before it ended.";
		return B_INTERRUPTED;
	}

	*permanent = IsLasting(result, response);
	std::string server = fSettings.Get("server");
	if (upload.error != 0) {
		*error = "The mail " + path + " cannot be read: " + strerror(upload.error) + ".";
	} else if (fSettings.UsesOAuth2() && (result == CURLE_LOGIN_DENIED
			|| (response >= 500 && reply.compare(0, 3, "535") == 0))) {
		*error = "The mail server " + server + " refused the OAuth2 access token for " + login
			+ ": it may have expired or not allow sending mail. Check what the password command "
			"prints." + (reply.empty() ? "" : " The server said: " + reply);
	} else if (response >= 400) {
		*error = "The mail server " + server + " refused the mail: "
			+ (reply.empty() ? std::to_string(response) : reply);
	} else {
		*error = "The mail could not be handed to the mail server " + server + ": "
			+ (curlError[0] != '\0' ? curlError : curl_easy_strerror(result));
		if (result == CURLE_USE_SSL_FAILED) {
			*error += " The settings ask for an encrypted connection (security = starttls); "
				"use tls if the server takes encrypted connections only.";
		}
	}
	return B_ERROR;
}
