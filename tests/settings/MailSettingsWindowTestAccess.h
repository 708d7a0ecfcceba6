/*
 * Gives tests a way to the settings window's controls, report and change state through static
 * calls that keep nothing themselves. The window stays the owner of what the pointers lead to, and
 * the lookup tests make these calls inside RunOnWindow.
 */
#pragma once

#include "MailSettingsWindow.h"
#include "ReportView.h"

#include <MenuField.h>
#include <TextControl.h>

#include <string>
#include <vector>

// Reads the settings window's members for tests.
struct MailSettingsWindowTestAccess {
	// Names match exactly, case included, and an unknown one gives nullptr. Callers such as
	// FieldText use the result at once, so a new name needs its line here first.
	static BTextControl* Field(CMailSettingsWindow* w, const std::string& name)
	{
		if (name == "name") return w->m_NameControl;
		if (name == "address") return w->m_AddressControl;
		if (name == "password") return w->m_PasswordControl;
		if (name == "server") return w->m_ServerControl;
		if (name == "port") return w->m_PortControl;
		if (name == "login") return w->m_LoginControl;
		if (name == "cafile") return w->m_CaFileControl;
		return nullptr;
	}
	static BMenuField* Security(CMailSettingsWindow* w) { return w->m_SecurityField; }
	static std::string SecurityValue(CMailSettingsWindow* w) { return w->Security(); }
	static void SetSecurity(CMailSettingsWindow* w, const char* value) { w->SetSecurity(value); }
	static CReportView* Report(CMailSettingsWindow* w) { return w->m_Report; }
	static BButton* TestButton(CMailSettingsWindow* w) { return w->m_TestButton; }
	static BButton* SaveButton(CMailSettingsWindow* w) { return w->m_SaveButton; }
	static BButton* TrustButton(CMailSettingsWindow* w) { return w->m_TrustButton; }
	static bool HasChanges(CMailSettingsWindow* w) { return w->HasChanges(); }
};
