/*
 * Runs a menu at a screen point through a MenuSession, then either returns at once for an async
 * call or waits for the session to end and hands back the item it yields.
 */
#include <PopUpMenu.h>

#include "MenuSession.h"

#include <MenuItem.h>
#include <OS.h>
#include <Window.h>

BPopUpMenu::BPopUpMenu(const char* title, bool radioMode, bool labelFromMarked, menu_layout layout)
	: BMenu(title, layout)
{
	SetRadioMode(radioMode);
	SetLabelFromMarked(labelFromMarked);
}

BPopUpMenu::~BPopUpMenu()
{
}

BMenuItem* BPopUpMenu::Go(BPoint where, bool deliversMessage, bool openAnyway, bool async)
{
	if (CountItems() == 0 && !openAnyway)
		return NULL;
	BWindow* caller = dynamic_cast<BWindow*>(BLooper::LooperForThread(find_thread(NULL)));
	// A target window set earlier is kept; otherwise the window whose thread makes the call is
	// used, which is NULL on a thread that runs no window.
	if (TargetWindow() == NULL)
		SetTargetWindow(caller);
	auto session = std::make_shared<MenuSession>(this, BMessenger());
	session->Open(where, 0, false);
	if (async)
		return NULL;
	BMenuItem* chosen = session->WaitForEnd(caller);
	if (chosen != NULL && deliversMessage)
		chosen->Invoke();
	return chosen;
}

void BPopUpMenu::SetAsyncAutoDestruct(bool)
{
}
