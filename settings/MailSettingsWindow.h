#pragma once

#include <MailSettings.h>
#include <Window.h>

#include <map>
#include <string>

class BButton;
class BMenuField;
class BMessageRunner;
class BPopUpMenu;
class BTextControl;
class CPanelView;
class CReportView;

enum : uint32 {
	MSG_MAIL_SETTINGS_SAVED = 'msav',
};

// The mail settings: the sender, the password, and the server mail is submitted to, which
// is looked up from the address. Test tries them on the server; Save stores them. What the
// window does not show, and the fields nobody changed, are the settings file's as it is at
// that moment: a field left alone follows the file when another program changes it.
class CMailSettingsWindow : public BWindow {
public:
	CMailSettingsWindow();
	// Centred over another window's frame.
	explicit CMailSettingsWindow(BRect over);
	virtual ~CMailSettingsWindow();

	virtual void MessageReceived(BMessage* message);
	virtual bool QuitRequested();

	bool m_QuitAppOnClose;

private:
	friend struct MailSettingsWindowTestAccess;

	void Build();
	void Fill();
	// The password field, or the token command's for OAuth2 settings.
	void ShowSecretField(const MailSettings& settings);
	// The fields as the window shows the settings.
	std::map<std::string, std::string> Shown(const MailSettings& settings);
	std::string FieldText(const std::string& key) const;
	void SetFieldText(const std::string& key, const std::string& text);
	// The field differs from the settings file as the window last read it.
	bool Changed(const std::string& key) const;
	bool HasChanges() const;
	// Reads the settings file again when it changed, into the fields nobody changed.
	void FollowFile();
	// Writes the settings; false (with the reason in the report) when they are not written,
	// or when the report has something to read first: the keyring refused the password,
	// which went into the file.
	// Checks the fields and saves them on a thread of its own, as the keyring may first ask
	// the user; the window closes once they are saved. False when nothing is being saved.
	bool StartSave();
	void SaveDone(BMessage* message);
	void LookUpServer();
	void ServerFound(BMessage* message);
	void SecurityChosen(const char* security);
	void SetSecurity(const std::string& security);
	std::string Security() const;
	// The settings file as it is now with the fields that changed on it; false (with the
	// field focused) when one is wrong. forSave leaves out a password shown as it was loaded.
	bool Gather(MailSettings* settings, bool forSave);
	void StartTest();
	void TestDone(BMessage* message);
	// Keeps the certificate the last test was refused for as trusted for its server.
	void TrustCertificate();

	MailSettings m_Settings;
	// What each field showed of the file, and which version of the file that was.
	std::map<std::string, std::string> m_Loaded;
	std::string m_FileStamp;
	BMessageRunner* m_WatchRunner;
	BTextControl* m_NameControl;
	BTextControl* m_AddressControl;
	BTextControl* m_PasswordControl;
	// In the password's place where the login takes an OAuth2 token: the program printing it.
	BTextControl* m_TokenCommandControl;
	bool m_TokenShown;
	BTextControl* m_ServerControl;
	BTextControl* m_PortControl;
	BMenuField* m_SecurityField;
	BPopUpMenu* m_SecurityMenu;
	BTextControl* m_LoginControl;
	BTextControl* m_CaFileControl;
	BButton* m_TrustButton;
	CReportView* m_Report;
	BButton* m_TestButton;
	BButton* m_SaveButton;
	CPanelView* m_BackPanel;
	BMessageRunner* m_PauseRunner;

	// The domain the server was last looked up for, and the lookup under way.
	std::string m_LookedUpDomain;
	std::string m_FoundServer;
	int32 m_Lookup;
	// Set once the user changes the server, port or security by hand: lookups keep off then.
	bool m_ServerEdited;
	// The login follows the address until the user types one of its own.
	bool m_LoginFollowsAddress;
	bool m_Testing;
	// The trusted-certificate the last test offers, and the one Trust certificate set.
	std::string m_OfferedTrust;
	std::string m_Trust;
	// Set when the window goes without asking: its settings were saved, or Cancel was pressed.
	bool m_Closing;
	bool m_Saving;
};
