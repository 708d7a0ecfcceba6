// The settings window's fields against the settings file: what they show of it, which of them
// changed, and the settings they make on the file as it is now.
#include "MailSettingsWindow.h"

#include "ReportView.h"

#include <MenuField.h>
#include <ServerDiscovery.h>
#include <TextControl.h>

namespace {

// The order has to match the arrays of controls in FieldText and SetFieldText, which are read with
// the same index. Security has NULL at its place there, as it is a menu; a new key needs an entry
// at the same position in both.
const char* const kFieldKeys[] = {"name", "address", "password", "server", "port", "security",
	"login", "cafile", "password-command"};

// Cuts spaces at both ends and leaves tabs and inner spaces. For two spaces, "a b" and one more
// space, start is 2 and the last character is at 4, so 4 - 2 + 1 = 3 characters are kept.
std::string Trimmed(const std::string& text)
{
	size_t start = text.find_first_not_of(' ');
	if (start == std::string::npos)
		return "";
	return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

} // namespace

// Gives the values as the fields display them, defaults filled in, so that a default on screen
// does not count as a change.
std::map<std::string, std::string> CMailSettingsWindow::Shown(const MailSettings& settings)
{
	std::map<std::string, std::string> shown;
	for (const char* key : {"name", "address", "server", "login", "cafile", "password-command"})
		shown[key] = settings.Get(key);
	std::string security = settings.Get("security");
	if (security.empty())
		security = "starttls";
	shown["security"] = security;
	// A missing port shows as the default if there is a server; without one the field stays empty.
	std::string port = settings.Get("port");
	if (port.empty() && settings.Has("server"))
		port = MailSettings::DefaultPort(security);
	shown["port"] = port;

	std::string password;
	MailSettings::PasswordPlace place = settings.WherePassword();
	// A password that comes from a command is not fetched for display. One that cannot be read
	// leaves the field empty and puts the reason into the report.
	if (place != MailSettings::kPasswordCommand && place != MailSettings::kNoPassword) {
		std::string error;
		bool lasting = false;
		if (settings.Password(&password, &error, &lasting) != B_OK)
			m_Report->Add(CReportView::kBad, error);
	}
	shown["password"] = password;
	return shown;
}

std::string CMailSettingsWindow::FieldText(const std::string& key) const
{
	if (key == "security")
		return Security();
	BTextControl* fields[] = {m_NameControl, m_AddressControl, m_PasswordControl,
		m_ServerControl, m_PortControl, NULL, m_LoginControl, m_CaFileControl,
		m_TokenCommandControl};
	for (size_t i = 0; i < sizeof(fields) / sizeof(fields[0]); i++) {
		if (key == kFieldKeys[i] && fields[i] != NULL)
			return fields[i]->Text();
	}
	return "";
}

void CMailSettingsWindow::SetFieldText(const std::string& key, const std::string& text)
{
	if (key == "security") {
		SetSecurity(text);
		return;
	}
	BTextControl* fields[] = {m_NameControl, m_AddressControl, m_PasswordControl,
		m_ServerControl, m_PortControl, NULL, m_LoginControl, m_CaFileControl,
		m_TokenCommandControl};
	for (size_t i = 0; i < sizeof(fields) / sizeof(fields[0]); i++) {
		if (key == kFieldKeys[i] && fields[i] != NULL)
			fields[i]->SetText(text.c_str());
	}
}

// A key missing from m_Loaded compares as empty text.
bool CMailSettingsWindow::Changed(const std::string& key) const
{
	auto loaded = m_Loaded.find(key);
	return FieldText(key) != (loaded != m_Loaded.end() ? loaded->second : "");
}

bool CMailSettingsWindow::HasChanges() const
{
	for (const char* key : kFieldKeys) {
		if (Changed(key))
			return true;
	}
	// An accepted certificate has no field, so it is counted here.
	return !m_Trust.empty();
}

void CMailSettingsWindow::FollowFile()
{
	// The file the save under way writes is taken in once it is done.
	if (m_Saving)
		return;
	std::string stamp = MailSettings::Stamp(MailSettings::DefaultPath());
	if (stamp == m_FileStamp)
		return;
	MailSettings settings;
	std::string error;
	// A file caught half written, or wrong, is looked at again at the next change.
	if (settings.Load(&error) != B_OK)
		return;
	// Moves on after a load that worked. After a failed one the old stamp stays, so the next check
	// tries the file again.
	m_FileStamp = stamp;
	std::map<std::string, std::string> shown = Shown(settings);
	// An edited field keeps its text and its old m_Loaded entry, so it still counts as changed.
	// The others take the new value in both places; updating one alone would make them look
	// edited.
	for (const char* key : kFieldKeys) {
		if (Changed(key))
			continue;
		SetFieldText(key, shown[key]);
		m_Loaded[key] = shown[key];
	}
	ShowSecretField(settings);
	if (!Changed("server")) {
		m_ServerEdited = settings.Has("server");
		if (m_ServerEdited)
			m_LookedUpDomain = ServerDiscovery::DomainOf(FieldText("address"));
	}
	if (!Changed("login"))
		m_LoginFollowsAddress = shown["login"].empty() || shown["login"] == FieldText("address");
	m_Settings = settings;
}

// Starts from the file as it is now and puts the changed fields on top, so what another program
// wrote under other keys is kept.
bool CMailSettingsWindow::Gather(MailSettings* settings, bool forSave)
{
	std::string error;
	if (settings->Load(&error) != B_OK) {
		m_Report->Clear();
		m_Report->Add(CReportView::kBad, error);
		return false;
	}
	struct Field {
		const char* key;
		BTextControl* control;
	} fields[] = {
		{"name", m_NameControl},
		{"address", m_AddressControl},
		{"server", m_ServerControl},
		{"port", m_PortControl},
		{"login", m_LoginControl},
		{"cafile", m_CaFileControl},
		{"password-command", m_TokenCommandControl},
		{"password", m_PasswordControl},
	};
	for (const Field& field : fields) {
		std::string value = field.control->Text();
		bool password = field.control == m_PasswordControl;
		// The name filled from the account is kept as if typed.
		bool write = Changed(field.key)
			|| (field.key == std::string("name") && !settings->Has("name") && !value.empty())
			|| (password && !forSave && !value.empty());
		// A password kept elsewhere stays where it is unless it was changed.
		if (!write || (password && !m_PasswordControl->IsEnabled()))
			continue;
		status_t status;
		// A field left blank removes its key. The other values are trimmed, but a password is
		// taken as typed, since spaces may be part of it: three spaces are a password, yet no
		// server.
		if (password ? value.empty() : Trimmed(value).empty()) {
			status = settings->Unset(field.key, &error);
		} else {
			status = settings->Set(field.key, password ? value : Trimmed(value), &error);
		}
		if (status != B_OK) {
			m_Report->Clear();
			m_Report->Add(CReportView::kBad, error);
			field.control->MakeFocus(true);
			return false;
		}
	}
	if (!m_Trust.empty())
		settings->Set("trusted-certificate", m_Trust, &error);
	bool server = !Trimmed(m_ServerControl->Text()).empty();
	// A change to one of the three writes the security shown and the smtp transport together, even
	// where the security is just the default on display.
	if (Changed("server") || Changed("security") || Changed("port")) {
		if (server) {
			settings->Set("security", Security(), &error);
			settings->Set("transport", "smtp", &error);
		} else {
			// Without a server the security goes too. The transport is removed if it is smtp;
			// another value there was not set by this window and stays.
			settings->Unset("security", &error);
			if (settings->Get("transport") == "smtp")
				settings->Unset("transport", &error);
		}
	}
	return true;
}
