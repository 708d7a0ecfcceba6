#include <MailMessage.h>

#include <KitExtensions.h>

#include <Entry.h>
#include <GMimeSetup.h>
#include <MailComposer.h>
#include <MailDaemonControl.h>
#include <MailServerState.h>
#include <MailSettings.h>
#include <Outbox.h>
#include <Path.h>
#include <ProbeClient.h>
#include <SizeText.h>
#include <TypeSniffer.h>

#include <cstring>
#include <functional>
#include <memory>
#include <strings.h>
#include <unistd.h>

#include <GMimeCalls.h>

namespace {

const int kSizeQuestionSeconds = 5;
// No server of mail refuses less: a smaller mail need not wait for the question.
const off_t kSizeEveryServerTakes = 1000000;

// Fields the mail service writes itself.
bool IsReserved(const std::string& name)
{
	// Names match in any case. The prefix covers Content-Type, Content-Transfer-Encoding and the
	// rest of that family.
	return strcasecmp(name.c_str(), "Date") == 0 || strcasecmp(name.c_str(), "Message-ID") == 0
		|| strcasecmp(name.c_str(), "MIME-Version") == 0
		|| strncasecmp(name.c_str(), "Content-", 8) == 0;
}

bool IsAddressField(const std::string& name)
{
	return strcasecmp(name.c_str(), "To") == 0 || strcasecmp(name.c_str(), "Cc") == 0
		|| strcasecmp(name.c_str(), "Bcc") == 0;
}

// "To: " -> "To": the blanks and the colon that callers pass with the name are dropped.
std::string FieldName(const char* name)
{
	std::string text = name != NULL ? name : "";
	size_t start = text.find_first_not_of(" \t");
	if (start == std::string::npos)
		return "";
	// The colon is dropped only at the end: "Subject: " gives "Subject", while ":" alone leaves
	// nothing and gives "".
	size_t end = text.find_last_not_of(" \t:");
	return end == std::string::npos || end < start ? "" : text.substr(start, end - start + 1);
}

bool IsFieldName(const std::string& name)
{
	if (name.empty())
		return false;
	for (unsigned char c : name) {
		// A header name is printable ASCII without a colon. This also keeps line breaks out, so a
		// name cannot begin a header line of its own.
		if (c <= ' ' || c >= 0x7f || c == ':')
			return false;
	}
	return true;
}

std::string Leaf(const std::string& path)
{
	size_t slash = path.find_last_of('/');
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file name shown in the mail: UTF-8, whatever bytes the disk holds.
std::string DisplayName(const std::string& name)
{
	// Without GLib no mail can be made: Send says why.
	if (GMimeCalls::LoadGLib() != B_OK)
		return name;
	// Bytes that are not UTF-8 become the replacement character. The result is GLib's memory and
	// goes back through g_free.
	gchar* valid = g_utf8_make_valid(name.c_str(), name.size());
	std::string result = valid;
	g_free(valid);
	return result;
}

// A mail larger than the server takes is refused here, before anything is queued. The
// server's limit is asked for, briefly, when no earlier connection told it, and again when the
// mail is over the remembered one: a limit may have been raised since.
status_t CheckSize(const MailSettings& settings, off_t size, std::string* reason)
{
	off_t limit = 0;
	if (size <= kSizeEveryServerTakes)
		return B_OK;
	bool known = MailServerState::KnownLimit(settings, &limit);
	if (known && (limit <= 0 || size <= limit))
		return B_OK;
	ProbeClient probe(settings);
	probe.SetTimeout(kSizeQuestionSeconds);
	probe.SkipLogin();
	probe.Run();
	if (probe.Connected())
		limit = probe.SizeLimit();
	else if (!known)
		return B_OK;
	if (limit <= 0 || size <= limit)
		return B_OK;
	std::string shown = SizeText::Megabytes(size);
	std::string most = SizeText::Megabytes(limit);
	if (shown == most)
		shown = "over " + most;
	*reason = "The message is " + shown + " as it goes by mail, and the mail server "
		+ settings.Get("server") + " takes messages of at most " + most + ". Send fewer or "
		"smaller files.";
	return B_FILE_TOO_LARGE;
}

} // namespace

BMailMessage::BMailMessage()
{
}

BMailMessage::~BMailMessage()
{
}

// Hands back the status it was given, so a caller can set the text and return in one statement. It
// leaves fFault alone: what Send must remember is set by the Add calls themselves.
status_t BMailMessage::Fail(status_t status, const std::string& text)
{
	fErrorText = text;
	return status;
}

status_t BMailMessage::Succeed()
{
	fErrorText.clear();
	return B_OK;
}

status_t BMailMessage::AddHeaderField(const char* name, const char* text, bool clobber)
{
	std::string field = FieldName(name);
	status_t status = B_OK;
	std::string reason;
	if (!IsFieldName(field)) {
		status = B_MAIL_UNKNOWN_FIELD;
		reason = "\"" + std::string(name != NULL ? name : "") + "\" is not the name of a mail "
			"header field.";
	} else if (IsReserved(field)) {
		status = B_MAIL_UNKNOWN_FIELD;
		reason = "The field \"" + field + "\" is written by the mail service itself.";
	} else if (text == NULL) {
		status = B_BAD_VALUE;
		reason = "The field \"" + field + "\" has no text.";
	}
	if (status != B_OK) {
		// The first fault stays for Send; a later one shows only in the error text of its own
		// call.
		if (fFault == B_OK) {
			fFault = status;
			fFaultText = reason;
		}
		return Fail(status, reason);
	}

	bool merge = !clobber && IsAddressField(field);
	for (auto it = fFields.begin(); it != fFields.end();) {
		if (strcasecmp(it->name.c_str(), field.c_str()) != 0) {
			++it;
			continue;
		}
		if (merge) {
			it->text += ", ";
			it->text += text;
			return Succeed();
		}
		it = fFields.erase(it);
	}
	fFields.push_back({field, text});
	return Succeed();
}

status_t BMailMessage::AddEnclosurePath(const std::string& path, const std::string& leaf,
	bool clobber)
{
	if (clobber) {
		for (auto it = fEnclosures.begin(); it != fEnclosures.end();) {
			if (it->leaf == leaf)
				it = fEnclosures.erase(it);
			else
				++it;
		}
	}
	// The path is kept even when the check below finds nothing there: the caller hears of it now,
	// while the reading is left to Send.
	fEnclosures.push_back({path, leaf});
	if (access(path.c_str(), F_OK) != 0) {
		// Saved at once, since building the text may change errno.
		int fault = errno;
		std::string reason = "The file \"" + leaf + "\" could not be read: " + strerror(fault)
			+ ".";
		return Fail(b_from_errno(fault), reason);
	}
	return Succeed();
}

status_t BMailMessage::AddEnclosure(entry_ref* ref, bool clobber)
{
	BPath path;
	// Without traversal a symbolic link is enclosed under its own name, not under that of its
	// target.
	BEntry entry(ref, false);
	if (ref == NULL || entry.GetPath(&path) != B_OK || path.Path() == NULL) {
		std::string name = ref != NULL && ref->name != NULL ? ref->name : "";
		std::string reason = "The file \"" + DisplayName(name) + "\" cannot be found.";
		if (fFault == B_OK) {
			fFault = B_ENTRY_NOT_FOUND;
			fFaultText = reason;
		}
		return Fail(B_ENTRY_NOT_FOUND, reason);
	}
	return AddEnclosurePath(path.Path(), DisplayName(Leaf(path.Path())), clobber);
}

status_t BMailMessage::AddEnclosure(const char* path, bool clobber)
{
	if (path == NULL || path[0] == '\0') {
		if (fFault == B_OK) {
			fFault = B_BAD_VALUE;
			fFaultText = "An enclosure was given without a file.";
		}
		return Fail(B_BAD_VALUE, "An enclosure was given without a file.");
	}
	std::string full = path;
	// A relative path is tied to the working directory of this call, so a change of directory
	// before Send does not lead to another file. In /home/ann, "a.txt" becomes "/home/ann/a.txt".
	if (full[0] != '/') {
		char* cwd = getcwd(NULL, 0);
		if (cwd != NULL)
			full = std::string(cwd) + "/" + full;
		free(cwd);
	}
	return AddEnclosurePath(full, DisplayName(Leaf(full)), clobber);
}

status_t BMailMessage::AddContent(const char* text, int32 length, uint32, bool clobber)
{
	if (text == NULL || length < 0)
		return Fail(B_BAD_VALUE, "The text of the mail is missing.");
	if (clobber)
		fContent.clear();
	// length is an upper bound: the text ends at the first NUL before it, so "abc\0def" with
	// length 7 adds three bytes.
	fContent.append(text, strnlen(text, length));
	return Succeed();
}

status_t BMailMessage::Send(bool sendNow, bool removeWhenSent)
{
	if (fFault != B_OK)
		return Fail(fFault, fFaultText);
	// The files' types are looked at while GMime is opened.
	std::vector<std::string> paths;
	for (const Enclosure& enclosure : fEnclosures)
		paths.push_back(enclosure.path);
	std::unique_ptr<TypeSniffer> types = std::make_unique<TypeSniffer>(paths);
	std::string missing;
	status_t loaded = GMimeSetup::Init(&missing);
	if (loaded != B_OK)
		return Fail(loaded, "GMime is needed to make the mail. " + missing);

	for (const Field& field : fFields) {
		if (field.text.find_first_of("\r\n") != std::string::npos) {
			return Fail(B_BAD_VALUE, "The \"" + field.name + "\" field holds a line break, "
				"which a mail header cannot carry.");
		}
		if (!g_utf8_validate(field.text.data(), field.text.size(), NULL)) {
			return Fail(B_BAD_VALUE, "The \"" + field.name + "\" field is not UTF-8 text.");
		}
	}
	if (!g_utf8_validate(fContent.data(), fContent.size(), NULL))
		return Fail(B_BAD_VALUE, "The text of the mail is not UTF-8 text.");

	MailSettings settings;
	std::string reason;
	status_t status = settings.Load(&reason);
	if (status != B_OK)
		return Fail(status, reason);

	MailComposer composer;
	composer.SetSender(settings.SenderName(), settings.SenderAddress());
	composer.SetMessageIdDomain(settings.MessageIdDomain());
	for (const Field& field : fFields) {
		status = composer.AddField(field.name, field.text, &reason);
		if (status != B_OK)
			return Fail(status, "The \"" + field.name + "\" field is wrong: " + reason);
	}
	if (composer.Recipients().empty())
		return Fail(B_MAIL_NO_RECIPIENT, "The mail has no recipient.");
	if (!fContent.empty())
		composer.SetContent(fContent);
	for (const Enclosure& enclosure : fEnclosures)
		composer.AddEnclosure(enclosure.path, enclosure.leaf);
	composer.SetTypes(std::move(types));
	composer.SetProgressHook(fProgressHook, fProgressCookie);

	// A window offers its own way to set the mail up: no command for a terminal here.
	std::string hint;
	MailSettings::Transport transport = settings.ResolveTransport(&reason, &hint);
	if (transport == MailSettings::kNoTransport)
		return Fail(B_MAIL_NO_DAEMON, reason);
	if (transport == MailSettings::kSmtp) {
		status = CheckSize(settings, composer.WireSize(), &reason);
		if (status != B_OK)
			return Fail(status, reason);
	}

	Outbox outbox;
	std::string id;
	// Over SMTP the daemon is started as soon as the mail is named in the outbox: it sends the
	// mail while it is being written, ending it only once it is whole there. Once it is whole
	// the daemon is woken (or started) to look again, in case it found the outbox before. Send
	// waits for neither; a daemon that cannot start is no reason to send the mail again, since
	// the next start (at login, through the user unit) takes it.
	std::function<void()> composing;
	if (sendNow && transport == MailSettings::kSmtp)
		composing = [] { MailDaemonControl::StartDetached(); };
	status = outbox.Queue(composer, settings.SenderAddress(), removeWhenSent, &id, &reason,
		composing);
	if (status != B_OK)
		return Fail(status, reason);
	if (sendNow)
		MailDaemonControl::Wake();
	return Succeed();
}

void set_mail_progress_hook(BMailMessage& mail, mail_progress_hook hook, void* cookie)
{
	mail.fProgressHook = hook;
	mail.fProgressCookie = cookie;
}

const char* mail_error_text(const BMailMessage& mail)
{
	return mail.fErrorText.c_str();
}
