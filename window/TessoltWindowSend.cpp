#include "TessoltWindow.h"

#include "ContentSnapshot.h"
#include "FilelistItem.h"
#include "FilelistView.h"
#include "MailSettingsWindow.h"
#include "ProgressWindow.h"

#include <Alert.h>
#include <AppDefs.h>
#include <CheckBox.h>
#include <Directory.h>
#include <Entry.h>
#include <MailMessage.h>
#include <Node.h>
#include <Path.h>
#include <TextControl.h>
#include <image.h>

#include <KitExtensions.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

static const char* kEllipsis = "...";

static const bigtime_t kProgressDelay = 500000;
static const bigtime_t kProgressInterval = 100000;
// How long a pass waits for another window that packs into the same archive path.
static const bigtime_t kArchiveLockWait = 5000000;

namespace {

// Shows a progress window once a pass has taken longer than half a second, and keeps the
// composition window drawn while its thread is busy.
class SendProgress {
public:
	explicit SendProgress(BWindow* owner) : fOwner(owner), fStart(system_time()) {}
	~SendProgress() { Close(); }

	void Report(const char* text, off_t done, off_t total)
	{
		if (fWindow == NULL) {
			if (system_time() - fStart < kProgressDelay)
				return;
			fWindow = new CProgressWindow(fOwner->Frame());
			fWindow->Show();
		}
		fWindow->Report(text, done, total);
		fOwner->UpdateIfNeeded();
	}

	void Close()
	{
		if (fWindow != NULL && fWindow->Lock())
			fWindow->Quit();
		fWindow = NULL;
	}

	static void MailHook(off_t done, off_t total, void* cookie)
	{
		static_cast<SendProgress*>(cookie)->Report("Preparing the message\u2026", done, total);
	}

private:
	BWindow* fOwner;
	bigtime_t fStart;
	CProgressWindow* fWindow = NULL;
};

std::vector<const char*> ArchiverArguments(const char* archivePath, const std::vector<std::string>& paths)
{
	std::vector<const char*> argv = {"zip", "-ry", archivePath};
	for (const std::string& file : paths)
		argv.push_back(file.c_str());
	argv.push_back(NULL);
	return argv;
}

// More paths than a command line holds go to zip as a list on its input, one a line.
bool NeedsNameList(const char* archivePath, const std::vector<std::string>& paths)
{
	std::vector<const char*> argv = ArchiverArguments(archivePath, paths);
	return !arguments_fit((int32)argv.size() - 1, argv.data(), NULL);
}

// A path that such a list cannot carry; NULL when there is none.
const std::string* UnlistablePath(const std::vector<std::string>& paths)
{
	for (const std::string& file : paths) {
		if (file.find_first_of("\n\r") != std::string::npos)
			return &file;
	}
	return NULL;
}

// Runs zip on the files, without a shell, showing how far it has come; true when it succeeded.
bool RunArchiver(const char* archivePath, const std::vector<std::string>& paths, off_t total,
	SendProgress* progress)
{
	thread_id archiver;
	if (NeedsNameList(archivePath, paths)) {
		std::string list;
		for (const std::string& file : paths)
			list.append(file).push_back('\n');
		const char* argv[] = {"zip", "-ry", archivePath, "-@", NULL};
		archiver = load_image_with_input(4, argv, NULL, list.data(), list.size());
	} else {
		std::vector<const char*> argv = ArchiverArguments(archivePath, paths);
		archiver = load_image((int32)argv.size() - 1, argv.data(), NULL);
	}
	// The archive holds the files' contents: only the user may read it, whatever the folder.
	if (archiver < 0 || set_image_umask(archiver, 077) != B_OK || resume_thread(archiver) != B_OK)
		return false;

	status_t exitStatus = B_ERROR;
	while (wait_for_thread_etc(archiver, B_RELATIVE_TIMEOUT, kProgressInterval, &exitStatus) == B_TIMED_OUT) {
		off_t read = 0;
		get_image_bytes_read(archiver, &read);
		progress->Report("Packing the files\u2026", read, total);
	}
	return exitStatus == 0;
}

} // namespace

static void ShowAlert(const char* text)
{
	BAlert* alert = new BAlert("", text, "OK", NULL, NULL, B_WIDTH_AS_USUAL, B_INFO_ALERT);
	alert->Go();
}

static std::string NotSentText(const char* reason)
{
	std::string text = "The message was not sent: ";
	text += reason != NULL && reason[0] != '\0' ? reason : "the mail service refused it.";
	return text;
}

static void ShowNotSent(const char* reason)
{
	ShowAlert(NotSentText(reason).c_str());
}

// With no way to send mail set up, the alert offers the settings window; this one stays open.
static void ShowNoTransport(const char* reason, BRect over)
{
	BAlert* alert = new BAlert("", NotSentText(reason).c_str(), "OK", "Set up mail\u2026", NULL,
		B_WIDTH_AS_USUAL, B_INFO_ALERT);
	if (alert->Go() == 1)
		(new CMailSettingsWindow(over))->Show();
}

void CTessoltWindow::ResetZipCommand()
{
	snprintf(m_ZipCommand, ZIP_BUFFER_SIZE, "zip -ry %s ", m_ZipPath);
}

// Appends to the command text as far as it fits; a cut text ends with "..." and takes no more.
void CTessoltWindow::AppendToZipCommand(const char* text)
{
	const size_t room = ZIP_BUFFER_SIZE - 1;
	const size_t dots = strlen(kEllipsis);
	size_t used = strlen(m_ZipCommand);
	size_t length = strlen(text);
	if (used + length <= room) {
		memcpy(m_ZipCommand + used, text, length + 1);
		return;
	}
	if (used == room && strcmp(m_ZipCommand + room - dots, kEllipsis) == 0)
		return;
	size_t start = std::min(used, room - dots);
	size_t keep = std::min(length, room - dots - start);
	memcpy(m_ZipCommand + start, text, keep);
	memcpy(m_ZipCommand + start + keep, kEllipsis, dots + 1);
}

// Waits a little for another window that packs into the same path, keeping this one drawn.
static status_t LockArchive(PathLock* lock, SendProgress* progress, std::string* reason)
{
	bigtime_t deadline = system_time() + kArchiveLockWait;
	status_t status;
	while ((status = lock->Lock(kProgressInterval)) == B_BUSY && system_time() < deadline)
		progress->Report("Waiting for another window to send its archive\u2026", 0, 0);
	if (status == B_BUSY)
		*reason = "another window is still sending an archive of the same name; press Send again in a moment.";
	else if (status != B_OK)
		*reason = "there is no private place for the archive's lock: " + lock->Problem() + ".";
	return status;
}

static std::string LeafOf(const std::string& path)
{
	size_t slash = path.rfind('/');
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

void CTessoltWindow::SendMail()
{
	const char* email = m_EmailControl->Text();
	if (strlen(email) <= 2) {
		ShowAlert("Bad E-mail adress");
		m_EmailControl->MakeFocus(true);
		return;
	}
	const char* subject = m_SubjectControl->Text();
	if (subject[0] == '\0') {
		ShowAlert("No subject");
		m_SubjectControl->MakeFocus(true);
		return;
	}

	bool zipped = m_ZipCheckBox->Value() == B_CONTROL_ON;
	if (!zipped) {
		BNode node;
		for (int32 i = 0; i < m_FileList->CountItems(); i++) {
			node.SetTo(static_cast<CFilelistItem*>(m_FileList->ItemAt(i))->Ref());
			if (node.InitCheck() == B_OK && node.IsDirectory()) {
				ShowAlert("Can not mail unzipped folders");
				return;
			}
		}
	}

	SendProgress progress(this);
	BMailMessage mail;
	mail.AddHeaderField("To: ", email, false);
	mail.AddHeaderField("Subject: ", subject, false);

	std::vector<std::string> paths;
	BEntry entry;
	BPath path;
	for (int32 i = 0; i < m_FileList->CountItems(); i++) {
		entry_ref* ref = static_cast<CFilelistItem*>(m_FileList->ItemAt(i))->Ref();
		if (!zipped) {
			mail.AddEnclosure(ref, false);
			continue;
		}
		entry.SetTo(ref, false);
		if (entry.GetPath(&path) != B_OK) {
			std::string reason = "the file \"";
			reason += ref->name != NULL ? ref->name : "";
			reason += "\" cannot be found any more.";
			ShowNotSent(reason.c_str());
			ResetZipCommand();
			return;
		}
		paths.push_back(path.Path());
		AppendToZipCommand(path.Path());
		AppendToZipCommand(" ");
	}

	// Keeps other windows (in this process or another) away from the archive while it exists;
	// never held while an alert waits.
	PathLock archiveLock(m_ZipPath);
	if (zipped) {
		if (m_ZipPath[0] == '\0') {
			ShowNotSent("the path for the archive is too long.");
			ResetZipCommand();
			return;
		}
		const std::string* unlistable = NeedsNameList(m_ZipPath, paths) ? UnlistablePath(paths) : NULL;
		if (unlistable != NULL) {
			std::string reason = "the file \"" + unlistable->substr(unlistable->rfind('/') + 1)
				+ "\" has a line break in its name, and so many files reach zip as a list of names, one a line.";
			ShowNotSent(reason.c_str());
			ResetZipCommand();
			return;
		}
		std::string reason;
		if (LockArchive(&archiveLock, &progress, &reason) != B_OK) {
			progress.Close();
			ShowNotSent(reason.c_str());
			ResetZipCommand();
			return;
		}

		// zip adds to an archive that is already there: start from none.
		BEntry stale(m_ZipPath, false);
		stale.Remove();

		CContentSnapshot contents;
		contents.Take(paths, m_ZipPath);
		bool packed = RunArchiver(m_ZipPath, paths, contents.TotalSize(), &progress);
		progress.Close();
		if (!packed) {
			archiveLock.Unlock();
			ShowAlert("Something wen horribly wrong!");
			ShowAlert(m_ZipCommand);
			if (m_QuitAppOnClose) {
				// At once: other threads may still be drawing while static objects would go.
				fflush(NULL);
				_exit(0);
			}
			// Inside a host application only this window ends.
			PostMessage(B_QUIT_REQUESTED);
			return;
		}
		// A file written to while zip read it may be packed neither old nor new.
		std::string changed = contents.FirstChanged();
		if (!changed.empty()) {
			BEntry archive(m_ZipPath, false);
			archive.Remove();
			archiveLock.Unlock();
			std::string reason = "the file \"" + LeafOf(changed) + "\" changed while it was being packed.";
			ShowNotSent(reason.c_str());
			ResetZipCommand();
			return;
		}
		// Names beyond ASCII marked as UTF-8; where that cannot be done the archive is still
		// whole, its names as zip wrote them.
		mark_zip_names_utf8(m_ZipPath);
		mail.AddEnclosure(m_ZipPath, false);
	}

	set_mail_progress_hook(mail, SendProgress::MailHook, &progress);
	status_t sent = mail.Send(true, false);
	progress.Close();
	if (sent != B_OK) {
		BEntry archive(m_ZipPath, false);
		if (zipped)
			archive.Remove();
		archiveLock.Unlock();
		if (sent == B_MAIL_NO_DAEMON)
			ShowNoTransport(mail_error_text(mail), Frame());
		else
			ShowNotSent(mail_error_text(mail));
		ResetZipCommand();
		return;
	}

	PostMessage(B_QUIT_REQUESTED);

	// Unzipped, the file at the path is an earlier one's; while another window holds the path
	// it is that window's archive, and stays.
	if (m_ZipPath[0] != '\0' && (zipped || archiveLock.Lock(0) == B_OK)) {
		BEntry archive(m_ZipPath, false);
		archive.Remove();
	}
	archiveLock.Unlock();
}
