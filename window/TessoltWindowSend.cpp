#include "TessoltWindow.h"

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

// Bytes in a file, or in everything a folder holds; links count as themselves.
off_t ContentSize(BEntry& entry)
{
	if (!entry.IsDirectory()) {
		off_t size = 0;
		entry.GetSize(&size);
		return size;
	}
	off_t total = 0;
	BDirectory folder(&entry);
	BEntry child;
	while (folder.GetNextEntry(&child, false) == B_OK)
		total += ContentSize(child);
	return total;
}

// Runs zip on the files, without a shell, showing how far it has come; true when it succeeded.
bool RunArchiver(const char* archivePath, const std::vector<std::string>& paths, SendProgress* progress)
{
	std::vector<const char*> argv = {"zip", "-ry", archivePath};
	for (const std::string& file : paths)
		argv.push_back(file.c_str());
	argv.push_back(NULL);
	thread_id archiver = load_image((int32)argv.size() - 1, argv.data(), NULL);
	if (archiver < 0 || resume_thread(archiver) != B_OK)
		return false;

	off_t total = 0;
	for (const std::string& file : paths) {
		BEntry item(file.c_str(), false);
		total += ContentSize(item);
	}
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

void CTessoltWindow::LockArchiveFolder(BNode* folder)
{
	BPath archive(m_ZipPath);
	BPath parent;
	if (archive.GetParent(&parent) == B_OK && folder->SetTo(parent.Path()) == B_OK)
		folder->Lock();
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

	// Keeps other windows (in this process or another) away from the archive until it is gone.
	BNode archiveFolder;
	if (zipped) {
		if (m_ZipPath[0] == '\0') {
			ShowNotSent("the path for the archive is too long.");
			ResetZipCommand();
			return;
		}
		LockArchiveFolder(&archiveFolder);

		// zip adds to an archive that is already there: start from none.
		BEntry stale(m_ZipPath, false);
		stale.Remove();

		bool packed = RunArchiver(m_ZipPath, paths, &progress);
		progress.Close();
		if (!packed) {
			ShowAlert("Something wen horribly wrong!");
			ShowAlert(m_ZipCommand);
			if (m_QuitAppOnClose) {
				// At once: other threads may still be drawing while static objects would go.
				fflush(NULL);
				_exit(0);
			}
			// Inside a host application only this window ends.
			archiveFolder.Unlock();
			PostMessage(B_QUIT_REQUESTED);
			return;
		}
		mail.AddEnclosure(m_ZipPath, false);
	}

	mail.SetProgressHook(SendProgress::MailHook, &progress);
	status_t sent = mail.Send(true, false);
	progress.Close();
	if (sent != B_OK) {
		BEntry archive(m_ZipPath, false);
		if (zipped)
			archive.Remove();
		archiveFolder.Unlock();
		if (sent == B_MAIL_NO_DAEMON)
			ShowNoTransport(mail.ErrorText(), Frame());
		else
			ShowNotSent(mail.ErrorText());
		ResetZipCommand();
		return;
	}

	PostMessage(B_QUIT_REQUESTED);

	if (!zipped)
		LockArchiveFolder(&archiveFolder);
	BEntry archive(m_ZipPath, false);
	archive.Remove();
	archiveFolder.Unlock();
}
