#include <SmtpTransport.h>

#include <MailServerState.h>
#include <OutboxEntry.h>
#include <SmtpSession.h>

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

// The size of the mail as it goes out: each bare LF becomes CRLF. -1 on a read fault.
off_t UploadSize(int fd, int* error)
{
	char buffer[64 << 10];
	off_t size = 0;
	bool lastWasCR = false;
	off_t offset = 0;
	for (;;) {
		ssize_t got = pread(fd, buffer, sizeof(buffer), offset);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0) {
			*error = errno;
			return -1;
		}
		if (got == 0)
			break;
		offset += got;
		size += got;
		for (ssize_t i = 0; i < got; i++) {
			if (buffer[i] == '\n' && !lastWasCR)
				size++;
			lastWasCR = buffer[i] == '\r';
		}
	}
	return size;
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
	int readError = 0;
	off_t size = UploadSize(upload.fd, &readError);
	if (size < 0) {
		close(upload.fd);
		*error = "The mail " + path + " cannot be read: " + strerror(readError) + ".";
		return b_from_errno(readError);
	}
	posix_fadvise(upload.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

	SmtpSession session(fSettings);
	session.SetSecret(secret);
	std::fill(secret.begin(), secret.end(), '\0');
	CURL* curl = session.Handle();
	if (curl == NULL) {
		close(upload.fd);
		*error = "The SMTP library could not be started.";
		return B_NO_MEMORY;
	}
	std::string sender = "<" + entry.fSender + ">";
	struct curl_slist* recipients = NULL;
	for (const std::string& recipient : entry.fRecipients)
		recipients = curl_slist_append(recipients, ("<" + recipient + ">").c_str());

	curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.c_str());
	curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
	curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
	// With the exact size the server hears SIZE= on MAIL FROM and refuses a mail it could
	// never take before any of it goes up.
	curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, (curl_off_t)size);
	curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadMail);
	curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
	curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
	curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, fStallSeconds);
	// A server that has all it needs and keeps silent is no slow transfer.
	curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, fStallSeconds);
	curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
	curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckStop);
	curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &upload);

	CURLcode result = session.Perform();
	curl_slist_free_all(recipients);
	close(upload.fd);
	if (session.Greeted() && (result == CURLE_OK || !session.AuthMechanisms().empty()
			|| session.AnnouncesSize()))
		MailServerState::Remember(fSettings, session.SizeLimit());
	if (result == CURLE_OK)
		return B_OK;
	if (result == CURLE_ABORTED_BY_CALLBACK && upload.error == 0) {
		*error = "The delivery was stopped before it ended.";
		return B_INTERRUPTED;
	}

	*permanent = session.IsLasting(result);
	if (upload.error != 0) {
		*permanent = false;
		*error = "The mail " + path + " cannot be read: " + strerror(upload.error) + ".";
	} else {
		*error = session.ErrorText(result, size);
	}
	return B_ERROR;
}
