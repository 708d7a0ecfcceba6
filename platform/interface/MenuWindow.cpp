/*
 * Fits one level of an open menu onto the screen and runs its window. Place lays the menu out and
 * picks the frame before the window exists; the view then takes over that geometry. Input that
 * concerns the whole open menu, such as a press outside or the loss of activation, goes to the
 * shared session instead of being settled here.
 */
#include "MenuWindow.h"

#include "AccessibleNode.h"
#include <Menu.h>

#include "MenuSession.h"
#include "MenuView.h"

#include <AppDefs.h>
#include <Message.h>
#include <OS.h>

#include <algorithm>
#include <string>

MenuWindow::Placed MenuWindow::Place(BPoint where, BRect beside, BMenu* menu, float minWidth)
{
	Placed placed;
	// No taller than the screen: what lies below is measured when scrolled to.
	BRect screen = screen_frame();
	placed.geometry = MenuView::Geometry(menu, minWidth, screen.IsValid() ? screen.Height() : INFINITY);
	float width = placed.geometry.Bounds().Width(), height = placed.geometry.Bounds().Height();
	if (screen.IsValid())
		height = std::min(height, screen.Height());
	BRect frame(where.x, where.y, where.x + width, where.y + height);
	if (screen.IsValid()) {
		// A submenu flips to the left of its parent: with beside.left 700 and width 200 it spans
		// 499 to 699. A top menu slides just far enough.
		if (frame.right > screen.right) {
			if (beside.IsValid())
				frame.OffsetTo(beside.left - width - 1, frame.top);
			else
				frame.OffsetBy(screen.right - frame.right, 0);
		}
		// Tested after the right edge, so a menu wider than the screen keeps its left edge in
		// view.
		if (frame.left < screen.left)
			frame.OffsetBy(screen.left - frame.left, 0);
		if (frame.bottom > screen.bottom)
			frame.OffsetBy(0, screen.bottom - frame.bottom);
		if (frame.top < screen.top)
			frame.OffsetBy(0, screen.top - frame.top);
	}
	placed.frame = frame;
	return placed;
}

// Place has to run first because the base class needs the finished frame at construction.
MenuWindow::MenuWindow(BPoint where, BRect beside, BMenu* menu, std::shared_ptr<MenuSession> session,
	int32 level, float minWidth, bool highlightFirst)
	: MenuWindow(Place(where, beside, menu, minWidth), menu, session, level, highlightFirst)
{
}

MenuWindow::MenuWindow(Placed placed, BMenu* menu, std::shared_ptr<MenuSession> session, int32 level,
	bool highlightFirst)
	: BWindow(placed.frame, "", B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
		B_NOT_MOVABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE | B_NOT_RESIZABLE
			| B_WILL_ACCEPT_FIRST_CLICK),
	  fSession(session),
	  fLevel(level)
{
	fView = new MenuView(menu, session, level, std::move(placed.geometry), placed.frame.Height());
	AddChild(fView);
	fView->MakeFocus(true);
	if (highlightFirst)
		fView->HighlightFirst();
}

MenuWindow::~MenuWindow()
{
	// The shared pointer is released only after this body, so the session is still alive for the
	// call.
	fSession->WindowGone(this);
}

void MenuWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	switch (message->what) {
		case B_MOUSE_DOWN: {
			BPoint where;
			if (message->FindPoint("where", &where) == B_OK && !Bounds().Contains(where)) {
				fSession->Cancel();
				return;
			}
			break;
		}
		case B_KEY_DOWN: {
			// A key reaching a shallower window is handed to the session and not dispatched here.
			if (!fSession->IsDeepest(this)) {
				std::string bytes;
				int32 modifiers = 0;
				message->FindString("bytes", &bytes);
				message->FindInt32("modifiers", &modifiers);
				fSession->RouteKey(bytes.data(), int32(bytes.size()), modifiers);
				return;
			}
			break;
		}
		case B_WINDOW_ACTIVATED: {
			// A message without the field counts as deactivation.
			bool active = false;
			message->FindBool("active", &active);
			// The display takes the focus from every pop-up at once when it goes elsewhere.
			if (!active)
				fSession->Cancel();
			break;
		}
		default:
			break;
	}
	BWindow::DispatchMessage(message, handler);
}

void MenuWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		// Quits directly, since QuitRequested would cancel the whole session. Quit deletes the
		// window, so no member may be used afterwards.
		case kClose:
			Quit();
			return;
		case kKey: {
			std::string bytes;
			if (message->FindString("bytes", &bytes) == B_OK && !bytes.empty())
				fView->KeyDown(bytes.data(), int32(bytes.size()));
			return;
		}
		default:
			BWindow::MessageReceived(message);
	}
}

bool MenuWindow::QuitRequested()
{
	fSession->Cancel();
	return true;
}

void MenuWindow::DescribeAccessible(AccessibleNode* node)
{
	BWindow::DescribeAccessible(node);
	node->role = AccessibleNode::kWindow;
	BMenu* menu = fView != NULL ? fView->Menu() : NULL;
	node->name = menu != NULL && menu->Name() != NULL ? menu->Name() : "";
}
