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
#include <ctime>
#include <functional>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const long kStallSeconds = 120;
// What the RSET between two mails may take.
const long kResetSeconds = 10;
// A mail being written that does not grow for this long is sent once it is whole instead.
const int kWriterStallSeconds = 30;

bool StopAsked()
{
	sigset_t pending;
	sigpending(&pending);
	return sigismember(&pending, SIGTERM) || sigismember(&pending, SIGINT)
		|| sigismember(&pending, SIGHUP);
}

} // namespace

// Feeds the mail to libcurl, turning each bare LF into CRLF. The mail's size as it travels is
// known beforehand (libcurl ends the data by itself once it has had that much): the last byte
// goes only once the writer has said the mail is whole, and only where the file ends there.
struct SmtpTransport::Upload {
	int fd = -1;
	char buffer[64 << 10];
	size_t used = 0;
	size_t offset = 0;
	off_t size = 0;          // as it travels
	off_t handed = 0;        // bytes given to libcurl
	off_t dots = 0;          // lines begun with a dot, which the server hears twice
	off_t read = 0;          // bytes read from the file
	bool lastWasCR = false;
	bool lineStart = true;
	const std::function<MailTransport::StreamState()>* caughtUp = nullptr;
	int changes = -1;        // inotify of the file while it is written, -1 without
	bool whole = true;       // the writer is done: the end may go
	time_t grewAt = 0;
	bool ended = false;      // all of it handed over: the server may have it whole
	bool dropped = false;    // the writer gave it up, stalled, or the daemon was asked to end
	bool mismatched = false; // the file does not have the size told
	int error = 0;
};

namespace {

typedef SmtpTransport::Upload Upload;

// Sleeps up to micros, or until the file being written is written to or closed; true for
// the latter. The writer lets its lock go just after its last close is told.
bool Changed(Upload* upload, int micros)
{
	if (upload->changes < 0) {
		usleep(micros);
		return false;
	}
	struct pollfd wait = {upload->changes, POLLIN, 0};
	struct timespec timeout = {micros / 1000000, (micros % 1000000) * 1000L};
	if (ppoll(&wait, 1, &timeout, NULL) <= 0)
		return false;
	char events[4096];
	while (read(upload->changes, events, sizeof(events)) > 0) {
	}
	return true;
}

// Waits for more of a mail being written (forWhole: for its writer to be done); false when it
// is to be dropped.
bool WaitForMore(Upload* upload, bool forWhole)
{
	for (int nap = 100;;) {
		MailTransport::StreamState state = (*upload->caughtUp)();
		if (state == MailTransport::kStreamDrop) {
			upload->dropped = true;
			return false;
		}
		if (state == MailTransport::kStreamWhole) {
			upload->whole = true;
			return true;
		}
		struct stat st;
		if (!forWhole && fstat(upload->fd, &st) == 0 && st.st_size > upload->read)
			return true;
		if (StopAsked() || time(NULL) - upload->grewAt > kWriterStallSeconds) {
			upload->dropped = true;
			return false;
		}
		if (Changed(upload, nap))
			nap = 100;
		else
			nap = std::min(nap * 2, 5000);
	}
}

size_t ReadMail(char* out, size_t size, size_t count, void* data)
{
	Upload* upload = static_cast<Upload*>(data);
	size_t room = size * count;
	size_t written = 0;
	while (written + 1 < room) {
		// Until the writer is done, the last byte (and one for each doubled dot) waits.
		off_t allowed = upload->size - upload->handed - (off_t)written
			- (upload->whole ? 0 : 1 + upload->dots);
		if (allowed <= 0 && upload->whole)
			break;
		if (allowed <= 0) {
			if (written > 0)
				break;
			if (!WaitForMore(upload, true))
				return CURL_READFUNC_ABORT;
			continue;
		}
		if (upload->offset == upload->used) {
			ssize_t got = read(upload->fd, upload->buffer, sizeof(upload->buffer));
			if (got < 0 && errno == EINTR)
				continue;
			if (got < 0) {
				upload->error = errno;
				return CURL_READFUNC_ABORT;
			}
			if (got == 0 && upload->whole) {
				// Shorter than told.
				upload->mismatched = true;
				return CURL_READFUNC_ABORT;
			}
			if (got == 0) {
				if (written > 0)
					break;
				if (!WaitForMore(upload, false))
					return CURL_READFUNC_ABORT;
				continue;
			}
			upload->read += got;
			upload->grewAt = time(NULL);
			upload->used = got;
			upload->offset = 0;
		}
		const char* start = upload->buffer + upload->offset;
		if (*start == '\n') {
			// A line end goes as CRLF, with the CR before it unless one is there.
			size_t need = upload->lastWasCR ? 1 : 2;
			if ((off_t)need > allowed) {
				if (upload->whole) {
					upload->mismatched = true;
					return CURL_READFUNC_ABORT;
				}
				if (written > 0)
					break;
				if (!WaitForMore(upload, true))
					return CURL_READFUNC_ABORT;
				continue;
			}
			if (written + need > room)
				break;
			if (!upload->lastWasCR)
				out[written++] = '\r';
			out[written++] = '\n';
			upload->offset++;
			upload->lastWasCR = false;
			upload->lineStart = true;
			continue;
		}
		// Up to the next LF.
		size_t left = upload->used - upload->offset;
		const char* newline = static_cast<const char*>(memchr(start, '\n', left));
		size_t run = std::min(std::min(newline != NULL ? size_t(newline - start) : left,
			room - written), (size_t)allowed);
		if (upload->lineStart && *start == '.')
			upload->dots++;
		memcpy(out + written, start, run);
		written += run;
		upload->offset += run;
		upload->lastWasCR = start[run - 1] == '\r';
		upload->lineStart = false;
	}
	upload->handed += written;
	if (upload->whole && upload->handed == upload->size) {
		// All that was told is out: the file must end here.
		struct stat st;
		if (upload->offset != upload->used || fstat(upload->fd, &st) != 0
			|| st.st_size != upload->read) {
			upload->mismatched = true;
			return CURL_READFUNC_ABORT;
		}
		upload->ended = true;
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
		for (const char* at = buffer; (at = static_cast<const char*>(memchr(at, '\n', buffer + got - at)));
				at++) {
			if (!(at == buffer ? lastWasCR : at[-1] == '\r'))
				size++;
		}
		lastWasCR = buffer[got - 1] == '\r';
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
	return StopAsked();
}

} // namespace

SmtpTransport::SmtpTransport(const MailSettings& settings)
	:
	fSettings(settings),
	fStallSeconds(kStallSeconds)
{
}

SmtpTransport::~SmtpTransport()
{
	EndSession();
}

void SmtpTransport::SetStallTimeout(int seconds)
{
	fStallSeconds = seconds;
}

status_t SmtpTransport::Deliver(const OutboxEntry& entry, const std::string& path,
	std::string* error, bool* permanent)
{
	*permanent = false;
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
	// The record tells the size as it travels; a mail without it is read once to count.
	upload.size = entry.fSize;
	if (upload.size <= 0) {
		int readError = 0;
		upload.size = UploadSize(upload.fd, &readError);
		if (upload.size < 0) {
			close(upload.fd);
			*error = "The mail " + path + " cannot be read: " + strerror(readError) + ".";
			return b_from_errno(readError);
		}
	}
	posix_fadvise(upload.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
	status_t status = Transfer(entry, upload, path, error, permanent);
	close(upload.fd);
	return status;
}

status_t SmtpTransport::Stream(const OutboxEntry& entry, int fd,
	const std::function<StreamState()>& caughtUp, std::string* error, bool* permanent)
{
	*permanent = false;
	if (entry.fSize <= 0)
		return B_UNSUPPORTED;
	Upload upload;
	upload.fd = fd;
	upload.size = entry.fSize;
	upload.caughtUp = &caughtUp;
	upload.whole = false;
	upload.grewAt = time(NULL);
	posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
	// The file itself, whatever its name becomes.
	upload.changes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
	std::string self = "/proc/self/fd/" + std::to_string(fd);
	if (upload.changes >= 0 && inotify_add_watch(upload.changes, self.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
		close(upload.changes);
		upload.changes = -1;
	}
	status_t status = Transfer(entry, upload, "", error, permanent);
	if (upload.changes >= 0)
		close(upload.changes);
	return status;
}

status_t SmtpTransport::Open(std::string* error, bool* permanent)
{
	// The password or access token first: a password command may take its time.
	std::string login = fSettings.Get("login");
	std::string secret;
	if (!login.empty()) {
		bool lasting = true;
		status_t status = fSettings.Password(&secret, error, &lasting);
		if (status != B_OK) {
			*permanent = lasting && status != B_INTERRUPTED;
			// No mail for the server can go without it.
			fServerFault = status != B_INTERRUPTED;
			return status;
		}
	}
	fSession.reset(new SmtpSession(fSettings));
	fSession->SetSecret(secret);
	std::fill(secret.begin(), secret.end(), '\0');
	fMailsOnSession = 0;
	if (fSession->Handle() == NULL) {
		fSession.reset();
		*error = "The SMTP library could not be started.";
		return B_NO_MEMORY;
	}
	return B_OK;
}

void SmtpTransport::EndSession()
{
	if (fSession != NULL && fBeforeEnd)
		fBeforeEnd();
	// Its end says QUIT, waiting a few seconds at most.
	fSession.reset();
	fMailsOnSession = 0;
}

status_t SmtpTransport::Transfer(const OutboxEntry& entry, Upload& upload,
	const std::string& path, std::string* error, bool* permanent)
{
	fServerFault = false;
	fCutOff = false;
	if (entry.fRecipients.empty()) {
		*permanent = true;
		*error = "The mail has no recipient.";
		return B_MAIL_NO_RECIPIENT;
	}
	bool again = false;
	status_t status = TryOnce(entry, upload, path, error, permanent, &again);
	if (again) {
		// The server ended the connection kept from the mail before: once on a new one.
		fServerFault = false;
		*permanent = false;
		status = TryOnce(entry, upload, path, error, permanent, &again);
	}
	return status;
}

status_t SmtpTransport::TryOnce(const OutboxEntry& entry, Upload& upload,
	const std::string& path, std::string* error, bool* permanent, bool* again)
{
	*again = false;
	if (fSession != NULL && fMailsOnSession >= fMailsPerSession)
		EndSession();
	// A connection kept from the mail before is asked whether it still stands.
	if (fSession != NULL && !fSession->Command("RSET", std::min(fStallSeconds, kResetSeconds)))
		EndSession();
	bool reused = fSession != NULL;
	if (!reused) {
		status_t status = Open(error, permanent);
		if (status != B_OK)
			return status;
	}
	SmtpSession& session = *fSession;
	session.NewTransaction();
	CURL* curl = session.Handle();
	std::string sender = "<" + entry.fSender + ">";
	struct curl_slist* recipients = NULL;
	for (const std::string& recipient : entry.fRecipients)
		recipients = curl_slist_append(recipients, ("<" + recipient + ">").c_str());

	curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.c_str());
	curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
	curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
	// With the exact size the server hears SIZE= on MAIL FROM and refuses a mail it could
	// never take before any of it goes up.
	curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, (curl_off_t)upload.size);
	curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 512L << 10);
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
	long connects = 0;
	curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
	fConnections += (int)connects;
	// Nothing of this mail stays with the handle.
	curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, NULL);
	curl_easy_setopt(curl, CURLOPT_READDATA, NULL);
	curl_easy_setopt(curl, CURLOPT_XFERINFODATA, NULL);
	curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
	curl_slist_free_all(recipients);
	fMailsOnSession++;
	if (connects > 0 && session.Greeted() && (result == CURLE_OK
			|| !session.AuthMechanisms().empty() || session.AnnouncesSize()))
		MailServerState::Remember(fSettings, session.SizeLimit());
	if (result == CURLE_OK)
		return B_OK;

	status_t status = B_ERROR;
	if (upload.dropped) {
		*error = "The mail was not sent while it was written.";
		status = B_CANCELED;
	} else if (result == CURLE_ABORTED_BY_CALLBACK && upload.error == 0 && !upload.mismatched) {
		*error = "The delivery was stopped before it ended.";
		status = B_INTERRUPTED;
	} else if (upload.mismatched) {
		// Counted again at the next try.
		*permanent = false;
		*error = "The mail " + path + " does not have the size its record tells.";
		status = B_MISMATCHED_VALUES;
	} else if (upload.error != 0) {
		*permanent = false;
		*error = "The mail " + path + " cannot be read: " + strerror(upload.error) + ".";
	} else {
		*permanent = session.IsLasting(result);
		*error = session.ErrorText(result, upload.size);
		fServerFault = session.IsServerFault(result);
		fCutOff = upload.ended && !session.Refused();
		if (reused && fServerFault && upload.handed == 0) {
			// As many as the server takes on one connection, with a 421 for the next.
			if (session.Refused())
				fMailsPerSession = std::max(1, fMailsOnSession - 1);
			*again = true;
		}
	}
	EndSession();
	return status;
}
