#pragma once

#include <Menu.h>

class BPopUpMenu : public BMenu {
public:
	BPopUpMenu(const char* title, bool radioMode = true, bool labelFromMarked = true,
		menu_layout layout = B_ITEMS_IN_COLUMN);
	virtual ~BPopUpMenu();

	// Opens the menu at a screen point and waits until it closes; the chosen item (already
	// invoked unless autoInvoke is false), or NULL.
	BMenuItem* Go(BPoint where, bool deliversMessage = false, bool openAnyway = false,
		bool async = false);
	void SetAsyncAutoDestruct(bool on);
};
