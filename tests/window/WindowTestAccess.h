/*
 * Opens private members of CTessoltWindow to tests, through the friend declaration in that class.
 * The path and the command come back as copies that outlive the window; the pointers end with it.
 */
#pragma once

#include "TessoltWindow.h"

#include <string>

// Reads the window's members for tests.
struct TessoltWindowTestAccess {
	static std::string ZipPath(CTessoltWindow* w) { return w->m_ZipPath; }
	static std::string ZipCommand(CTessoltWindow* w) { return w->m_ZipCommand; }
	static BPopUpMenu* PeopleMenu(CTessoltWindow* w) { return w->m_PeopleMenu; }
	static CFilelistView* FileList(CTessoltWindow* w) { return w->m_FileList; }
	static BTextControl* Email(CTessoltWindow* w) { return w->m_EmailControl; }
	static BTextControl* Subject(CTessoltWindow* w) { return w->m_SubjectControl; }
	static BCheckBox* ZipCheckBox(CTessoltWindow* w) { return w->m_ZipCheckBox; }
	static BButton* SendButton(CTessoltWindow* w) { return w->m_SendButton; }
	static CPanelView* BackPanel(CTessoltWindow* w) { return w->m_BackPanel; }
	// Skips the step that MSG_SEND takes first, so drops still pending are left out.
	static void Send(CTessoltWindow* w) { w->SendMail(); }
};
