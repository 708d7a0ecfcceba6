#pragma once

#include <Window.h>

#include <deque>

class BButton;
class BCheckBox;
class BPopUpMenu;
class BTextControl;
class CFilelistView;
class CPanelView;
struct entry_ref;

#define ZIP_BUFFER_SIZE 640

enum : uint32 {
	MSG_SEND = 'bsnd',
	MSG_EMAIL = 'emil',
	MSG_SUBJECT = 'subj',
	MSG_PERSON = 'mper',
};

// The composition window: a recipient, a subject and the files to send.
class CTessoltWindow : public BWindow {
public:
	CTessoltWindow();
	CTessoltWindow(float left, float top);
	virtual ~CTessoltWindow();

	virtual void MessageReceived(BMessage* message);
	virtual bool QuitRequested();

	void Build();
	void BuildMenu();
	void AddRef(entry_ref* ref);

	bool m_QuitAppOnClose;

private:
	friend struct TessoltWindowTestAccess;

	void SendMail();
	void ResetZipCommand();
	void AppendToZipCommand(const char* text);
	int32 TakeRefs(BMessage* drop, int32 index, bool all);
	void TakeDrops(bool all);

	// Drops whose files are still being added, oldest first, and the next index in the first.
	std::deque<BMessage*> m_PendingDrops;
	int32 m_NextDropRef = 0;

	char* m_ZipCommand;
	char* m_ZipPath;
	BTextControl* m_EmailControl;
	BTextControl* m_SubjectControl;
	CFilelistView* m_FileList;
	BCheckBox* m_ZipCheckBox;
	BButton* m_SendButton;
	BPopUpMenu* m_PeopleMenu;
	CPanelView* m_BackPanel;
};
