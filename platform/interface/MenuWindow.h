#pragma once

#include <Window.h>

#include <memory>

class BMenu;
class MenuSession;
class MenuView;

// The undecorated pop-up window that shows one level of an open menu.
class MenuWindow : public BWindow {
public:
	MenuWindow(BPoint where, BMenu* menu, std::shared_ptr<MenuSession> session, int32 level,
		float minWidth, bool highlightFirst);
	virtual ~MenuWindow();

	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	virtual void MessageReceived(BMessage* message);
	virtual bool QuitRequested();

	MenuView* View() const { return fView; }
	int32 Level() const { return fLevel; }

	enum : uint32 {
		kClose = 'mcls', // close this window
		kKey = 'mkey',   // a key routed from another window: "bytes"
	};

private:
	std::shared_ptr<MenuSession> fSession;
	MenuView* fView;
	int32 fLevel;
};
