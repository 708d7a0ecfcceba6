/*
 * Runs a window that edits the mail settings: typed text and worker results arrive as messages in
 * MessageReceived, which hands each to the method for that step. Lookup, server test and save each
 * run on a thread that gets a task from the heap and posts its answer back, so the fields are
 * touched in the window's own thread. A lookup answer counts if its number is still the current
 * one, while m_Testing and m_Saving keep a second test or save from starting. A save that worked
 * sets m_Closing and posts a quit request, and QuitRequested then lets the window go without
 * asking.
 */
#include "MailSettingsWindow.h"

#include "PanelView.h"
#include "ReportView.h"

#include <AppDefs.h>
#include <Alert.h>
#include <Application.h>
#include <Button.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <MailHost.h>
#include <MessageRunner.h>
#include <OS.h>
#include <PopUpMenu.h>
#include <ServerCheck.h>
#include <ServerDiscovery.h>
#include <StringView.h>
#include <TextControl.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// kMsgServerFound, kMsgTestDone and kMsgSaveDone carry the answers of the worker threads;
// kMsgAddressPaused and kMsgCheckFile come from message runners, the rest from the controls.
enum : uint32 {
	kMsgAddressEdited = 'made',
	kMsgAddressDone = 'madn',
	kMsgAddressPaused = 'mapz',
	kMsgServerEdited = 'msve',
	kMsgLoginEdited = 'mlge',
	kMsgSecurity = 'msec',
	kMsgServerFound = 'mfnd',
	kMsgTest = 'mtst',
	kMsgTestDone = 'mtdn',
	kMsgTrust = 'mtru',
	kMsgSave = 'msav',
	kMsgSaveDone = 'msdn',
	kMsgCancel = 'mcan',
	kMsgCheckFile = 'mchk',
};

// How often the settings file is looked at for changes made elsewhere.
const bigtime_t kWatchInterval = 1000000;

// A lookup starts this long after the last key typed into the address.
const bigtime_t kTypingPause = 800000;

// Sizes in pixels. A field is 18 high in a row of 26, which leaves 8 between two fields; kDivider
// is the width kept for the labels, so that the fields line up.
const float kWidth = 380;
const float kHeight = 500;
const float kMargin = 10;
const float kDivider = 106;
const float kRow = 26;

// The value is what the settings file holds, the label what the menu shows.
struct SecurityChoice {
	const char* value;
	const char* label;
};

// The menu lists them in this order. SetSecurity compares the item count with 3 to see whether the
// extra choice is still to be added, so a change to this list needs that number changed too.
const SecurityChoice kSecurityChoices[] = {
	{"starttls", "STARTTLS"},
	{"tls", "TLS"},
	{"none", "None"},
};
const SecurityChoice kTryStartTls = {"try-starttls", "STARTTLS when offered"};

// An edited or done of 0 means that the field sends no such message. The parent owns the field
// from AddChild on, so the pointer returned is for use, not for deleting.
BTextControl* MakeField(BView* parent, float top, float right, const char* name,
	const char* label, uint32 edited, uint32 done = 0)
{
	BTextControl* field = new BTextControl(BRect(kMargin, top, right, top + 18), name, label,
		"", done != 0 ? new BMessage(done) : NULL);
	field->SetDivider(kDivider);
	field->SetAlignment(B_ALIGN_RIGHT, B_ALIGN_LEFT);
	if (edited != 0)
		field->SetModificationMessage(new BMessage(edited));
	parent->AddChild(field);
	return field;
}

// The lookup that needs the network, on a thread of its own.
struct LookupTask {
	// A messenger instead of a window pointer: if the window closes before the answer is ready,
	// sending fails and nothing reaches into a deleted window.
	BMessenger target;
	std::string address;
	// The value of m_Lookup when the lookup began. It comes back in the answer, where ServerFound
	// compares it with the current one.
	int32 lookup;
};

// Tries the sources in turn and stops at the first that finds a server: DNS records, then the mail
// hosts, then guesses. Name servers that gave no answer (kNoAnswer) end the search after the first
// step, and the window then reports that instead of a domain without a server.
status_t RunLookup(void* data)
{
	LookupTask* task = static_cast<LookupTask*>(data);
	std::string domain = ServerDiscovery::DomainOf(task->address);
	SubmissionServer server;
	if (!ServerDiscovery::FromDnsRecords(domain, &server)
		&& server.source != SubmissionServer::kNoAnswer
		&& !ServerDiscovery::FromMailHosts(domain, &server))
		ServerDiscovery::FromGuesses(domain, &server);
	BMessage found(kMsgServerFound);
	found.AddInt32("lookup", task->lookup);
	found.AddString("domain", domain.c_str());
	found.AddInt32("source", server.source);
	found.AddString("host", server.host.c_str());
	found.AddInt32("port", server.port);
	found.AddString("security", server.security.c_str());
	found.AddString("note", server.note.c_str());
	task->target.SendMessage(&found);
	delete task;
	return B_OK;
}

// Holds its own copy of the settings, so typing in the window during the test does not change what
// is tested.
struct TestTask {
	BMessenger target;
	MailSettings settings;
};

// Runs the check and sends back its status and findings. The thread owns the task and deletes it
// after the answer is sent.
status_t RunTest(void* data)
{
	TestTask* task = static_cast<TestTask*>(data);
	ServerCheck check(task->settings);
	status_t status = check.Run();
	BMessage done(kMsgTestDone);
	done.AddInt32("status", status);
	if (check.CertificateRefused()) {
		// The trust value names server, port and fingerprint. With no port in the settings, the
		// default for the security is put in, so that the value still names a definite port.
		std::string port = task->settings.Get("port");
		if (port.empty())
			port = MailSettings::DefaultPort(task->settings.Get("security"));
		done.AddString("trust", MailSettings::TrustValue(task->settings.Get("server"), port,
			check.RefusedCertificate().fingerprint).c_str());
	}
	// Each finding adds one entry under each of the three names, so index i of good, note and text
	// belongs to the same finding. TestDone relies on that.
	for (const ServerCheck::Finding& finding : check.Findings()) {
		done.AddBool("good", finding.good);
		done.AddBool("note", finding.note);
		done.AddString("text", finding.text.c_str());
	}
	task->target.SendMessage(&done);
	delete task;
	return B_OK;
}

struct SaveTask {
	BMessenger target;
	MailSettings settings;
};

// Where the password goes, the keyring may ask the user first: the window answers meanwhile.
status_t RunSave(void* data)
{
	// The task goes back inside the answer as a pointer, because SaveDone needs the settings as
	// they are after Save. Once the message is sent the window owns the task; if sending fails it
	// is deleted here.
	SaveTask* task = static_cast<SaveTask*>(data);
	std::string error;
	status_t status = task->settings.Save(&error);
	BMessage done(kMsgSaveDone);
	done.AddInt32("status", status);
	done.AddString("error", error.c_str());
	done.AddPointer("task", task);
	if (task->target.SendMessage(&done) != B_OK)
		delete task;
	return B_OK;
}

} // namespace

CMailSettingsWindow::CMailSettingsWindow()
	: BWindow(BRect(0, 0, kWidth - 1, kHeight - 1), "Mail settings", B_TITLED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_CLOSE_ON_ESCAPE)
{
	CenterIn(screen_frame());
	Build();
}

CMailSettingsWindow::CMailSettingsWindow(BRect over)
	: BWindow(BRect(0, 0, kWidth - 1, kHeight - 1), "Mail settings", B_TITLED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_CLOSE_ON_ESCAPE)
{
	CenterIn(over);
	Build();
}

// Deleting the runners stops their messages. m_PauseRunner may be NULL here, which delete allows.
CMailSettingsWindow::~CMailSettingsWindow()
{
	delete m_PauseRunner;
	delete m_WatchRunner;
}

// Shared by both constructors. The members are set first, since Fill and the message handlers read
// them; then the views are made, the fields filled from the file and the timer for watching it
// started.
void CMailSettingsWindow::Build()
{
	m_QuitAppOnClose = false;
	m_PauseRunner = NULL;
	m_WatchRunner = NULL;
	m_Closing = false;
	m_Saving = false;
	m_Lookup = 0;
	m_ServerEdited = false;
	m_LoginFollowsAddress = true;
	m_Testing = false;

	m_BackPanel = new CPanelView(Bounds(), "back", B_FOLLOW_ALL_SIDES, B_WILL_DRAW, true);
	AddChild(m_BackPanel);
	float right = kWidth - 1 - kMargin;
	float top = kMargin;

	m_NameControl = MakeField(m_BackPanel, top, right, "name", "Name:", 0);
	top += kRow;
	m_AddressControl = MakeField(m_BackPanel, top, right, "address", "Address:",
		kMsgAddressEdited, kMsgAddressDone);
	top += kRow;
	m_PasswordControl = MakeField(m_BackPanel, top, right, "password", "Password:", 0);
	m_PasswordControl->HideTyping(true);
	// Takes the same row as the password field and starts hidden. m_TokenShown records which of
	// the two is visible, and ShowSecretField swaps them.
	m_TokenCommandControl = MakeField(m_BackPanel, top, right, "password-command",
		"Token command:", 0);
	m_TokenCommandControl->Hide();
	m_TokenShown = false;
	top += kRow + 8;

	// Server and port share a row: right is 380 - 1 - 10 = 369, so the port starts at 291 and the
	// server field ends at 283, 8 before it.
	float portLeft = right - 78;
	m_ServerControl = MakeField(m_BackPanel, top, portLeft - 8, "server", "Server:",
		kMsgServerEdited);
	m_PortControl = new BTextControl(BRect(portLeft, top, right, top + 18), "port", "Port:", "",
		NULL);
	m_PortControl->SetModificationMessage(new BMessage(kMsgServerEdited));
	m_PortControl->SetDivider(std::ceil(m_PortControl->StringWidth("Port:")) + 8);
	m_BackPanel->AddChild(m_PortControl);
	top += kRow;

	m_SecurityMenu = new BPopUpMenu("security");
	const char* label = "Security:";
	float labelWidth = std::ceil(m_BackPanel->StringWidth(label));
	// The menu field is placed by the end of its label, to line up with the text fields. With a
	// label 50 wide it starts at 10 + 106 - 4 - 50 = 62, so the label ends at 112 and the menu
	// begins at 118.
	float fieldLeft = kMargin + kDivider - 4 - labelWidth;
	m_SecurityField = new BMenuField(BRect(fieldLeft, top, fieldLeft + labelWidth + 4 + 120, top + 18),
		"security", label, m_SecurityMenu);
	m_SecurityField->SetDivider(labelWidth + 4 + 2);
	m_BackPanel->AddChild(m_SecurityField);
	top += kRow;

	m_LoginControl = MakeField(m_BackPanel, top, right, "login", "Login:", kMsgLoginEdited);
	top += kRow;
	m_CaFileControl = MakeField(m_BackPanel, top, right, "cafile", "CA file:", 0);
	top += kRow + 6;

	// The buttons are placed from the bottom, at 500 - 10 - 24 = 466, and the report takes what is
	// left between the CA file row and 456. A further row of fields makes the report smaller and
	// moves no button.
	float buttonTop = kHeight - kMargin - 24;
	m_Report = new CReportView(BRect(kMargin, top, right, buttonTop - 10), "report");
	m_BackPanel->AddChild(m_Report);

	m_TestButton = new BButton(BRect(kMargin, buttonTop, kMargin + 75, buttonTop + 23), "test",
		"Test", new BMessage(kMsgTest));
	m_BackPanel->AddChild(m_TestButton);
	m_TrustButton = new BButton(BRect(kMargin + 83, buttonTop, kMargin + 190, buttonTop + 23),
		"trust", "Trust certificate", new BMessage(kMsgTrust));
	m_BackPanel->AddChild(m_TrustButton);
	m_TrustButton->Hide();
	BButton* cancel = new BButton(BRect(right - 160, buttonTop, right - 85, buttonTop + 23),
		"cancel", "Cancel", new BMessage(kMsgCancel));
	m_BackPanel->AddChild(cancel);
	m_SaveButton = new BButton(BRect(right - 75, buttonTop, right, buttonTop + 23), "save", "Save",
		new BMessage(kMsgSave));
	m_BackPanel->AddChild(m_SaveButton);
	SetDefaultButton(m_SaveButton);

	// The items have to be there before Fill, which marks one of them through SetSecurity.
	for (const SecurityChoice& choice : kSecurityChoices) {
		BMessage* message = new BMessage(kMsgSecurity);
		message->AddString("security", choice.value);
		m_SecurityMenu->AddItem(new BMenuItem(choice.label, message));
	}
	Fill();
	BMessage check(kMsgCheckFile);
	m_WatchRunner = new BMessageRunner(BMessenger(this), &check, kWatchInterval);
	// The first thing missing takes the focus.
	if (m_AddressControl->Text()[0] == '\0')
		m_AddressControl->MakeFocus(true);
	else if (m_ServerControl->Text()[0] == '\0')
		m_ServerControl->MakeFocus(true);
	else
		m_NameControl->MakeFocus(true);
	// An address without a server: the lookup starts at once.
	if (!m_ServerEdited)
		LookUpServer();
}

void CMailSettingsWindow::Fill()
{
	std::string error;
	// The stamp is taken before the file is read. If another program writes in between, the next
	// check sees a different stamp and reads the file again; taken afterwards, the stamp would
	// hide that change.
	m_FileStamp = MailSettings::Stamp(MailSettings::DefaultPath());
	if (m_Settings.Load(&error) != B_OK)
		m_Report->Add(CReportView::kBad, error);

	ShowSecretField(m_Settings);
	if (m_Settings.WherePassword() == MailSettings::kPasswordCommand && !m_Settings.UsesOAuth2())
		m_Report->Add(CReportView::kNote, "The password comes from the password-command of "
			"the settings.");
	// m_Loaded keeps what the fields show of the file. Changed compares against it later, so it
	// has to hold the shown values, defaults included, and not the raw ones.
	m_Loaded = Shown(m_Settings);
	for (const auto& [key, text] : m_Loaded)
		SetFieldText(key, text);
	// Filled from the account, the name is the user's to keep or change.
	if (m_Loaded["name"].empty())
		m_NameControl->SetText(MailHost::FullUserName().c_str());

	std::string address = m_Settings.Get("address");
	std::string login = m_Settings.Get("login");
	// A login that is empty or equal to the address is taken as not chosen by hand, so it goes on
	// changing along with the address.
	m_LoginFollowsAddress = login.empty() || login == address;
	// A server in the file counts as set by hand, which keeps the lookup from replacing it.
	m_ServerEdited = m_Settings.Has("server");
	if (m_ServerEdited)
		m_LookedUpDomain = ServerDiscovery::DomainOf(address);

	if (!m_Settings.Has("server") && address.empty()) {
		m_Report->Add(CReportView::kNote, "Type your e-mail address: the server for sending "
			"is looked up from it. Test tries the settings before you save them.");
	}
}

// Called when the settings are loaded and again when the file changes. Hide and Show calls nest in
// a view, so they are made when the kind of secret changes and not on each call; a second Hide
// would need a second Show.
void CMailSettingsWindow::ShowSecretField(const MailSettings& settings)
{
	bool token = settings.UsesOAuth2();
	if (token != m_TokenShown) {
		m_TokenShown = token;
		(token ? m_PasswordControl : m_TokenCommandControl)->Hide();
		(token ? m_TokenCommandControl : m_PasswordControl)->Show();
	}
	// A password that a program of the user's gives is no one's to show or change here.
	m_PasswordControl->SetEnabled(settings.WherePassword() != MailSettings::kPasswordCommand);
}

// Decides in turn: a running save refuses, m_Closing or no changes lets the window go, and
// otherwise the user is asked. After Save in the alert the window stays open until SaveDone sends
// a new quit request, and if the save fails it stays with its fields.
bool CMailSettingsWindow::QuitRequested()
{
	// The save under way closes the window when it is done.
	if (m_Saving)
		return false;
	if (!m_Closing && HasChanges()) {
		// A call from a thread other than the window's comes from the application quitting, and no
		// alert is opened for it here.
		if (find_thread(NULL) != Thread()) {
			// The application is quitting as another window closed: this one keeps it
			// running with what was typed, and ends it when it closes.
			m_QuitAppOnClose = true;
			Activate();
			return false;
		}
		BAlert* alert = new BAlert("", "Save the changes to the mail settings?", "Cancel",
			"Don't save", "Save", B_WIDTH_AS_USUAL, B_WARNING_ALERT);
		// Button 0 is Cancel, so Escape in the alert keeps the window open.
		alert->SetShortcut(0, B_ESCAPE);
		int32 choice = alert->Go();
		if (choice == 0)
			return false;
		// Closes once they are saved.
		if (choice == 2) {
			StartSave();
			return false;
		}
	}
	if (m_QuitAppOnClose)
		be_app->PostMessage(B_QUIT_REQUESTED);
	return true;
}

void CMailSettingsWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kMsgAddressEdited: {
			if (m_LoginFollowsAddress)
				m_LoginControl->SetText(m_AddressControl->Text());
			// Each edit replaces the timer, which fires once (count 1) after 0.8 seconds. Keys
			// typed 0.3 seconds apart keep pushing it back, and the lookup starts 0.8 seconds
			// after the last.
			delete m_PauseRunner;
			BMessage paused(kMsgAddressPaused);
			m_PauseRunner = new BMessageRunner(BMessenger(this), &paused, kTypingPause, 1);
			break;
		}
		case kMsgAddressPaused:
		case kMsgAddressDone:
			delete m_PauseRunner;
			// Reset because the next edit and the destructor delete this pointer again.
			m_PauseRunner = NULL;
			LookUpServer();
			break;
		case kMsgServerEdited:
			// An emptied server field is looked up again from the address.
			m_ServerEdited = m_ServerControl->Text()[0] != '\0';
			// Forgetting the domain lets LookUpServer look up the same address again; otherwise it
			// would return as already done.
			if (!m_ServerEdited)
				m_LookedUpDomain.clear();
			break;
		case kMsgLoginEdited:
			m_LoginFollowsAddress = false;
			break;
		case kMsgSecurity: {
			const char* security = NULL;
			if (message->FindString("security", &security) == B_OK)
				SecurityChosen(security);
			break;
		}
		case kMsgServerFound:
			ServerFound(message);
			break;
		case kMsgTest:
			StartTest();
			break;
		case kMsgTestDone:
			TestDone(message);
			break;
		case kMsgTrust:
			TrustCertificate();
			break;
		case kMsgSave:
			StartSave();
			break;
		case kMsgSaveDone:
			SaveDone(message);
			break;
		case kMsgCancel:
			// Set before the request is posted, so that QuitRequested does not ask about the
			// changes being dropped.
			m_Closing = true;
			PostMessage(B_QUIT_REQUESTED);
			break;
		case kMsgCheckFile:
			FollowFile();
			break;
		default:
			BWindow::MessageReceived(message);
			break;
	}
}

// Does nothing without a domain, for the domain looked up last, or when the server was set by
// hand. The provider table needs no network and is asked right here; a miss there starts the
// thread.
void CMailSettingsWindow::LookUpServer()
{
	std::string domain = ServerDiscovery::DomainOf(m_AddressControl->Text());
	if (domain.empty() || domain == m_LookedUpDomain || m_ServerEdited)
		return;
	m_LookedUpDomain = domain;
	// Makes answers still on their way stale: if lookup 3 is running and the domain changes, this
	// becomes 4 and the answer numbered 3 is dropped.
	m_Lookup++;
	m_Report->Clear();

	SubmissionServer server;
	if (ServerDiscovery::FromProviderTable(domain, &server)) {
		// Built with the same fields as the thread's answer, so that ServerFound handles both in
		// one way.
		BMessage found(kMsgServerFound);
		found.AddInt32("lookup", m_Lookup);
		found.AddString("domain", domain.c_str());
		found.AddInt32("source", server.source);
		found.AddString("host", server.host.c_str());
		found.AddInt32("port", server.port);
		found.AddString("security", server.security.c_str());
		found.AddString("note", server.note.c_str());
		ServerFound(&found);
		return;
	}

	m_Report->Add(CReportView::kNote, "Looking for the mail server of " + domain + "\u2026");
	LookupTask* task = new LookupTask{BMessenger(this), m_AddressControl->Text(), m_Lookup};
	thread_id thread = spawn_thread(RunLookup, "server lookup", B_NORMAL_PRIORITY, task);
	if (thread < 0 || resume_thread(thread) != B_OK) {
		// The thread did not run, so the task is still owned here.
		delete task;
		m_Report->Clear();
		m_Report->Add(CReportView::kBad, "The mail server could not be looked up.");
	}
}

// Takes the answer of the provider table and of the lookup thread alike, and fills server, port
// and security from it.
void CMailSettingsWindow::ServerFound(BMessage* message)
{
	// Counting starts at 0 and goes up, so a message without a number does not match with -1.
	int32 lookup = -1;
	message->FindInt32("lookup", &lookup);
	// An answer for an address since changed, or after the user set the server by hand.
	if (lookup != m_Lookup || m_ServerEdited)
		return;
	const char* domain = message->FindString("domain");
	const char* host = message->FindString("host");
	const char* security = message->FindString("security");
	const char* note = message->FindString("note");
	int32 source = SubmissionServer::kNotFound;
	int32 port = 0;
	message->FindInt32("source", &source);
	message->FindInt32("port", &port);
	std::string name = domain != NULL ? domain : "";

	m_Report->Clear();
	if (source == SubmissionServer::kNotFound || source == SubmissionServer::kNoAnswer
		|| host == NULL || host[0] == '\0') {
		// A server found for an earlier address is no server for this one.
		if (!m_FoundServer.empty() && m_FoundServer == m_ServerControl->Text()) {
			m_ServerControl->SetText("");
			m_PortControl->SetText("");
		}
		m_FoundServer.clear();
		m_Report->Add(CReportView::kBad, (source == SubmissionServer::kNoAnswer
			? "The name servers did not answer, so no mail server could be looked up for "
			: "No mail server was found for ") + name + ". Enter "
			"the server for sending mail (SMTP) that your provider names.");
		return;
	}
	m_ServerControl->SetText(host);
	// Remembered so that a later lookup that finds nothing clears the field if it still holds this
	// host, and leaves it alone if it holds another.
	m_FoundServer = host;
	m_PortControl->SetText(std::to_string(port).c_str());
	SetSecurity(security != NULL ? security : "starttls");

	std::string where = std::string(host) + ", port " + std::to_string(port);
	switch (source) {
		case SubmissionServer::kProviderTable:
			m_Report->Add(CReportView::kGood, "Addresses at " + name + " send through " + where
				+ ".");
			break;
		case SubmissionServer::kDnsRecord:
			m_Report->Add(CReportView::kGood, "The domain " + name + " names " + where
				+ " as its server for sending mail.");
			break;
		case SubmissionServer::kMailHost:
			m_Report->Add(CReportView::kGood, "The mail of " + name + " is kept by a large "
				"provider, which takes mail for sending at " + where + ".");
			break;
		default:
			// The remaining source is a guess, where a port that answers proves little, so this is
			// a note and not a good result.
			m_Report->Add(CReportView::kNote, std::string(host) + " takes connections on port "
				+ std::to_string(port) + ": it may be the server for sending mail. Test tells.");
			break;
	}
	if (note != NULL && note[0] != '\0')
		m_Report->Add(CReportView::kNote, note);
}

void CMailSettingsWindow::SetSecurity(const std::string& security)
{
	// Offered only to settings that have it already.
	if (security == kTryStartTls.value && m_SecurityMenu->CountItems() == 3) {
		BMessage* message = new BMessage(kMsgSecurity);
		message->AddString("security", kTryStartTls.value);
		m_SecurityMenu->AddItem(new BMenuItem(kTryStartTls.label, message));
	}
	// Each item is set or cleared, so a value that no item has leaves nothing marked, and Security
	// then answers starttls.
	for (int32 i = 0; i < m_SecurityMenu->CountItems(); i++) {
		BMenuItem* item = m_SecurityMenu->ItemAt(i);
		const char* value = item->Message() != NULL ? item->Message()->FindString("security") : NULL;
		item->SetMarked(value != NULL && security == value);
	}
	m_SecurityField->Invalidate();
}

// Reads the value from the marked item's message, since the label is text for the user and not
// what the file holds.
std::string CMailSettingsWindow::Security() const
{
	BMenuItem* marked = m_SecurityMenu->FindMarked();
	const char* value = marked != NULL && marked->Message() != NULL
		? marked->Message()->FindString("security") : NULL;
	return value != NULL ? value : "starttls";
}

// Picking TLS or STARTTLS moves the port along with it unless another port was typed.
void CMailSettingsWindow::SecurityChosen(const char* security)
{
	// Choosing the security counts as setting the server by hand, so a lookup answer that arrives
	// later does not undo the choice.
	m_ServerEdited = true;
	// An empty port, 465 or 587 gives way to the default of the new choice; a typed 2525 stays.
	std::string port = m_PortControl->Text();
	if (port.empty() || port == "465" || port == "587")
		m_PortControl->SetText(MailSettings::DefaultPort(security).c_str());
}

// Tests what the fields show now, saved or not. Gather is called with forSave false, so the shown
// password is used even if nobody changed it.
void CMailSettingsWindow::StartTest()
{
	if (m_Testing)
		return;
	MailSettings settings;
	if (!Gather(&settings, false))
		return;
	m_Report->Clear();
	if (settings.Get("server").empty()) {
		m_Report->Add(CReportView::kBad, "Enter the server to test first.");
		m_ServerControl->MakeFocus(true);
		return;
	}
	TestTask* task = new TestTask{BMessenger(this), settings};
	thread_id thread = spawn_thread(RunTest, "server test", B_NORMAL_PRIORITY, task);
	if (thread < 0 || resume_thread(thread) != B_OK) {
		delete task;
		m_Report->Add(CReportView::kBad, "The test could not be started.");
		return;
	}
	// Set once the thread has started, as TestDone is what clears it again. The answer waits in
	// the window's queue until this method is through.
	m_Testing = true;
	m_TestButton->SetEnabled(false);
	m_Report->Add(CReportView::kNote, "Testing " + settings.Get("server") + "\u2026");
}

bool CMailSettingsWindow::StartSave()
{
	if (m_Saving)
		return true;
	SaveTask* task = new SaveTask{BMessenger(this), MailSettings()};
	if (!Gather(&task->settings, true)) {
		delete task;
		return false;
	}
	std::string reason, hint;
	// Settings without a server may be saved as they are. With one, a transport that cannot be
	// resolved is reported here, before anything is written.
	if (!task->settings.Get("server").empty()
		&& task->settings.ResolveTransport(&reason, &hint) == MailSettings::kNoTransport) {
		// The hint follows the reason as a sentence of its own, so it gets a capital. The cast to
		// unsigned char is needed because toupper is undefined for negative values.
		if (!hint.empty())
			hint[0] = (char)toupper((unsigned char)hint[0]);
		m_Report->Clear();
		m_Report->Add(CReportView::kBad, reason + (hint.empty() ? "" : " " + hint + "."));
		delete task;
		return false;
	}
	thread_id thread = spawn_thread(RunSave, "settings save", B_NORMAL_PRIORITY, task);
	if (thread < 0 || resume_thread(thread) != B_OK) {
		delete task;
		m_Report->Clear();
		m_Report->Add(CReportView::kBad, "The settings could not be saved.");
		return false;
	}
	// Until SaveDone clears it, this keeps the window from closing and FollowFile from reading the
	// file while it is being written.
	m_Saving = true;
	m_SaveButton->SetEnabled(false);
	return true;
}

void CMailSettingsWindow::SaveDone(BMessage* message)
{
	m_Saving = false;
	m_SaveButton->SetEnabled(true);
	SaveTask* task = NULL;
	if (message->FindPointer("task", reinterpret_cast<void**>(&task)) != B_OK || task == NULL)
		return;
	// Frees the task on each way out from here. settings refers into it, so it has to live to the
	// end of the method.
	std::unique_ptr<SaveTask> owned(task);
	const MailSettings& settings = task->settings;
	int32 status = B_ERROR;
	message->FindInt32("status", &status);
	if (status != B_OK) {
		m_Report->Clear();
		const char* error = message->FindString("error");
		m_Report->Add(CReportView::kBad, error != NULL ? error : "The settings could not be saved.");
		return;
	}
	// The saved settings become the state that changes are measured against. The new stamp keeps
	// the next check from taking the window's own write for one made elsewhere.
	m_Settings = settings;
	m_Loaded = Shown(settings);
	m_Trust.clear();
	m_FileStamp = MailSettings::Stamp(MailSettings::DefaultPath());
	// The window stays open here so that the note can be read; on the usual path below it closes.
	if (settings.StoreRefused()) {
		m_Report->Clear();
		m_Report->Add(CReportView::kNote, "The settings are saved. The password is kept in "
			"the settings file " + settings.Path() + ", which only you can read, as the "
			"keyring did not take it: " + settings.StoreFault() + ".");
		return;
	}
	m_Closing = true;
	PostMessage(B_QUIT_REQUESTED);
}

void CMailSettingsWindow::TestDone(BMessage* message)
{
	m_Testing = false;
	m_TestButton->SetEnabled(true);
	m_Report->Clear();
	bool good = false;
	bool note = false;
	const char* text = NULL;
	// Walks the three lists side by side and ends at the first index missing from one of them. A
	// finding that is neither good nor a note is shown as bad.
	for (int32 i = 0; message->FindBool("good", i, &good) == B_OK
			&& message->FindBool("note", i, &note) == B_OK
			&& message->FindString("text", i, &text) == B_OK; i++)
		m_Report->Add(good ? CReportView::kGood : note ? CReportView::kNote : CReportView::kBad, text);
	int32 status = B_ERROR;
	message->FindInt32("status", &status);
	if (status == B_OK)
		m_Report->Add(CReportView::kNote, "Mail can be sent with these settings. Save keeps them.");
	const char* trust = message->FindString("trust");
	// Replaced after each test, so the button offers the certificate of the latest one and goes
	// away when there is none to offer.
	m_OfferedTrust = trust != NULL ? trust : "";
	if (m_OfferedTrust.empty() && !m_TrustButton->IsHidden())
		m_TrustButton->Hide();
	else if (!m_OfferedTrust.empty() && m_TrustButton->IsHidden())
		m_TrustButton->Show();
}

void CMailSettingsWindow::TrustCertificate()
{
	if (m_OfferedTrust.empty() || m_Testing)
		return;
	// Has to be set before StartTest, whose call to Gather puts it into the settings tried. It
	// stays until a save succeeds and counts as an unsaved change until then.
	m_Trust = m_OfferedTrust;
	m_OfferedTrust.clear();
	m_TrustButton->Hide();
	// Tried at once: the report says whether the server goes on with it.
	StartTest();
}
