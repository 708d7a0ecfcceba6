#pragma once

#include "MenuGeometry.h"

#include <Window.h>

#include <memory>
#include <vector>

class BMenu;
class MenuSession;
class MenuView;

// The undecorated pop-up window that shows one level of an open menu. It is never taller than
// the screen and is kept on it; a menu taller than that scrolls in it.
class MenuWindow : public BWindow {
public:
	// where: the wished top-left corner on screen. beside: for a submenu, the frame of the
	// window it opens from (it goes to that window's left when it does not fit on the right);
	// an invalid rectangle for the top menu, which slides to stay on screen.
	MenuWindow(BPoint where, BRect beside, BMenu* menu, std::shared_ptr<MenuSession> session,
		int32 level, float minWidth, bool highlightFirst);
	virtual ~MenuWindow();

	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	virtual void MessageReceived(BMessage* message);
	virtual bool QuitRequested();
	virtual void DescribeAccessible(AccessibleNode* node);

	MenuView* View() const { return fView; }
	int32 Level() const { return fLevel; }

	enum : uint32 {
		kClose = 'mcls', // close this window
		kKey = 'mkey',   // a key routed from another window: "bytes"
	};

private:
	// The menu laid out once, and where its window goes.
	struct Placed {
		MenuGeometry geometry;
		BRect frame;
	};
	static Placed Place(BPoint where, BRect beside, BMenu* menu, float minWidth);
	MenuWindow(Placed placed, BMenu* menu, std::shared_ptr<MenuSession> session, int32 level,
		bool highlightFirst);

	std::shared_ptr<MenuSession> fSession;
	MenuView* fView;
	int32 fLevel;
};
