/*
 * Builds the composition window, takes dropped files into its list and hands the send click to
 * SendMail(). Both constructors go through Build(). A drop is added at once if it is small and
 * nothing waits; otherwise it joins m_PendingDrops, and the window posts kMsgTakeDrops to itself
 * until the queue is empty. m_NextDropRef belongs to the drop at the front, so it is reset when
 * that one is done. MSG_SEND empties the queue before it sends.
 */
#include "TessoltWindow.h"

#include "FilelistItem.h"
#include "FilelistView.h"
#include "PanelView.h"

#include <AppDefs.h>
#include <Application.h>
#include <Button.h>
#include <CheckBox.h>
#include <Directory.h>
#include <Message.h>
#include <FindDirectory.h>
#include <MenuField.h>
#include <Node.h>
#include <Path.h>
#include <PopUpMenu.h>
#include <ScrollView.h>
#include <StringView.h>
#include <TextControl.h>

#include <OS.h>

#include <cstdio>
#include <cstring>
#include <ctime>

// A large drop is added in batches: the window draws and reads input between them.
static const int32 kDropBatch = 2048;
// In microseconds, as system_time() counts: 16 ms.
static const bigtime_t kDropSlice = 16000;
static const uint32 kMsgTakeDrops = 'tdrp';

CTessoltWindow::CTessoltWindow()
	: BWindow(BRect(200, 100, 480, 300), "Tessolt", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE,
		B_CURRENT_WORKSPACE)
{
	Build();
}

CTessoltWindow::CTessoltWindow(float left, float top)
	: BWindow(BRect(left, top, left + 200, top + 200), "Tessolt", B_TITLED_WINDOW, 0, B_CURRENT_WORKSPACE)
{
	Build();
}

CTessoltWindow::~CTessoltWindow()
{
	if (m_ZipCommand != NULL)
		delete[] m_ZipCommand;
	if (m_ZipPath != NULL)
		delete[] m_ZipPath;
	for (BMessage* drop : m_PendingDrops)
		delete drop;

	// The list view does not own its items. They are freed here, while it still exists: BWindow's
	// destructor deletes the views after this body has run.
	BListItem* item;
	for (int32 i = 0; (item = m_FileList->ItemAt(i)) != NULL; i++)
		delete item;
}

void CTessoltWindow::Build()
{
	m_QuitAppOnClose = false;

	// Only the seconds go into the name, as in "zipmail_07.zip", so two windows can come to the
	// same path; the lock in SendMail() keeps them apart. If the local time cannot be had, the
	// stamp stays empty.
	char stamp[16] = "";
	time_t now = time(NULL);
	struct tm local;
	if (localtime_r(&now, &local) != NULL)
		strftime(stamp, sizeof(stamp), "_%S", &local);

	m_ZipCommand = new char[ZIP_BUFFER_SIZE];
	m_ZipPath = new char[ZIP_BUFFER_SIZE];

	BPath home;
	find_directory(B_USER_DIRECTORY, &home, false, NULL);
	const char* homePath = home.Path() != NULL ? home.Path() : "";
	BPath tempPath(homePath, "temp");
	BDirectory temp;
	int length;
	// SetTo() succeeds only for a folder, so a plain file named temp leads to the home folder.
	if (tempPath.InitCheck() == B_OK && temp.SetTo(tempPath.Path()) == B_OK)
		length = snprintf(m_ZipPath, ZIP_BUFFER_SIZE, "%s/temp/zipmail%s.zip", homePath, stamp);
	else
		length = snprintf(m_ZipPath, ZIP_BUFFER_SIZE, "%s/zipmail%s.zip", homePath, stamp);
	// A home path too long for the buffer leaves no archive path; packing then refuses.
	if (length < 0 || length >= ZIP_BUFFER_SIZE)
		m_ZipPath[0] = '\0';
	// Copies m_ZipPath into the command, so it has to come after the path is settled.
	ResetZipCommand();

	m_BackPanel = new CPanelView(Bounds(), "back", B_FOLLOW_ALL_SIDES,
		B_WILL_DRAW | B_FULL_UPDATE_ON_RESIZE | B_DRAW_ON_CHILDREN, true);
	AddChild(m_BackPanel);

	m_PeopleMenu = new BPopUpMenu("To:", true, true, B_ITEMS_IN_COLUMN);
	m_PeopleMenu->SetRadioMode(false);
	BuildMenu();

	BMenuField* peopleField = new BMenuField(BRect(10, 6, 14, 22), "", NULL, m_PeopleMenu,
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	m_BackPanel->AddChild(peopleField);

	m_EmailControl = new BTextControl(BRect(48, 8, 270, 22), "email", NULL, "", new BMessage(MSG_EMAIL),
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	m_BackPanel->AddChild(m_EmailControl);

	m_SubjectControl = new BTextControl(BRect(48, 32, 270, 38), "subjectl", NULL, "",
		new BMessage(MSG_SUBJECT), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	m_BackPanel->AddChild(m_SubjectControl);
	m_SubjectControl->SetTarget(this, NULL);

	m_FileList = new CFilelistView(BRect(53, 58, 253, 160), "list");
	BScrollView* scroller = new BScrollView("scroll", m_FileList, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0, false,
		true, B_FANCY_BORDER);
	m_BackPanel->AddChild(scroller);

	m_ZipCheckBox = new BCheckBox(BRect(50, 167, 167, 177), "zipped", "Put in zip archive", NULL,
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	m_BackPanel->AddChild(m_ZipCheckBox);
	m_ZipCheckBox->SetTarget(this, NULL);
	m_ZipCheckBox->SetValue(1);

	m_SendButton = new BButton(BRect(199, 167, 271, 191), "sendb", "Send", new BMessage(MSG_SEND),
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	m_BackPanel->AddChild(m_SendButton);
	m_SendButton->SetTarget(this, NULL);

	BStringView* subjectLabel = new BStringView(BRect(6, 32, 44, 48), "text", "Subject:",
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
	m_BackPanel->AddChild(subjectLabel);
}

bool CTessoltWindow::QuitRequested()
{
	if (m_QuitAppOnClose)
		be_app->PostMessage(B_QUIT_REQUESTED);
	return true;
}

void CTessoltWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case B_SIMPLE_DATA: {
			if (!message->HasRef("refs", 0))
				break;
			// Taken at once unless an earlier drop is still coming in or this one is large;
			// what is left waits, in order, for the window to come back to it.
			int32 next = 0;
			if (m_PendingDrops.empty() && (next = TakeRefs(message, 0, false)) < 0)
				break;
			// The looper would delete the message after this call; detaching it keeps it without a
			// copy. A message that is not the current one still belongs to the caller and is
			// copied.
			BMessage* drop = CurrentMessage() == message ? DetachCurrentMessage() : NULL;
			m_PendingDrops.push_back(drop != NULL ? drop : new BMessage(*message));
			// With others already waiting, a kMsgTakeDrops is on its way and m_NextDropRef is in
			// use for the first of them.
			if (m_PendingDrops.size() == 1) {
				m_NextDropRef = next;
				PostMessage(kMsgTakeDrops);
			}
			break;
		}
		case kMsgTakeDrops:
			TakeDrops(false);
			break;
		case MSG_SEND:
			// Files dropped before the click go with it.
			TakeDrops(true);
			SendMail();
			break;
		case MSG_PERSON: {
			const char* email;
			if (message->FindString("email", 0, &email) == B_OK)
				m_EmailControl->SetText(email);
			break;
		}
		default:
			BWindow::MessageReceived(message);
			break;
	}
}

// Adds the drop's files from index on; unless all, stops after a batch. The index to go on
// from, -1 when the drop is all in.
int32 CTessoltWindow::TakeRefs(BMessage* drop, int32 index, bool all)
{
	bigtime_t start = system_time();
	entry_ref ref;
	for (int32 taken = 1; drop->FindRef("refs", index, &ref) == B_OK; taken++) {
		index++;
		AddRef(&ref);
		// The clock is read once in 64 files. A drop of 5000 files taken quickly stops at 2048 and
		// returns 2048, the next index; with exactly 2048 files HasRef() is false and it returns
		// -1.
		if (!all && taken % 64 == 0 && (taken >= kDropBatch || system_time() - start >= kDropSlice))
			return drop->HasRef("refs", index) ? index : -1;
	}
	return -1;
}

// Goes on with the pending drops, oldest first; unless all, one batch, then it comes back
// through a message of its own.
void CTessoltWindow::TakeDrops(bool all)
{
	while (!m_PendingDrops.empty()) {
		BMessage* drop = m_PendingDrops.front();
		m_NextDropRef = TakeRefs(drop, m_NextDropRef, all);
		if (m_NextDropRef >= 0) {
			PostMessage(kMsgTakeDrops);
			return;
		}
		m_PendingDrops.pop_front();
		m_NextDropRef = 0;
		delete drop;
		// Small drops count as a batch each, so many of them in a row do not hold up the window.
		if (!all && !m_PendingDrops.empty()) {
			PostMessage(kMsgTakeDrops);
			return;
		}
	}
}

void CTessoltWindow::AddRef(entry_ref* ref)
{
	BNode node(ref);
	if (node.InitCheck() != B_OK)
		return;

	CFilelistItem* item = new CFilelistItem(ref);
	// The lock nests, so this also works on the window's own thread when that already holds it.
	Looper()->Lock();
	// The item is built first because FindEqual() compares items; a file already listed keeps its
	// one row.
	bool listed = m_FileList->FindEqual(item) != NULL;
	if (listed)
		delete item;
	else
		m_FileList->AddItem(item);
	Looper()->Unlock();
}
