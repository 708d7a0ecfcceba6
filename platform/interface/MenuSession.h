#pragma once

#include <Messenger.h>
#include <Point.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class BMenu;
class BMenuItem;
class BWindow;
class MenuWindow;

// One opening of a menu: the chain of pop-up windows from the top menu to the deepest open
// submenu, and how it ended. Shared by the windows' threads.
class MenuSession : public std::enable_shared_from_this<MenuSession> {
public:
	// owner: told with kDone ("item": the chosen BMenuItem*, or none) when the session ends;
	// may be empty, then WaitForEnd gives the result.
	MenuSession(BMenu* root, BMessenger owner);
	~MenuSession();

	enum : uint32 { kDone = 'mdon' };

	// Shows the top menu with its top-left corner at a screen point. When the display refuses
	// its window, the session ends at once with nothing chosen: B_ERROR.
	status_t Open(BPoint where, float minWidth, bool highlightFirst);
	// Shows the submenu of an item of the menu at level - 1, closing what lay deeper; beside is
	// the screen frame of the window it opens from. B_ERROR when the display refuses its window.
	status_t OpenSubmenu(int32 level, BMenu* submenu, BPoint where, BRect beside, bool highlightFirst);
	// Closes every window deeper than level.
	void CloseDeeperThan(int32 level);
	// Ends the session: every window closes; chosen may be NULL.
	void Finish(BMenuItem* chosen);
	void Cancel() { Finish(NULL); }
	// Sends a key to the deepest open window.
	void RouteKey(const char* bytes, int32 numBytes, int32 modifiers);

	bool IsOpen() const;
	int32 Depth() const;
	// A window of the session closed on its thread.
	void WindowGone(MenuWindow* window);

	// Waits until the session has ended and every window is gone; on a window's thread that
	// window keeps redrawing meanwhile. The chosen item or NULL.
	BMenuItem* WaitForEnd(BWindow* pumping);
	// Ends the session and waits until its windows are gone.
	void CloseAndWait();

	BMenu* Root() const { return fRoot; }
	BMenu* MenuAtLevel(int32 level) const;
	bool IsDeepest(const MenuWindow* window) const;
	// The least width of the top menu's window.
	void SetMinWidth(float width);

private:
	struct Level {
		MenuWindow* window;
		BMessenger messenger;
		BMenu* menu;
	};
	void CloseLevels(std::vector<Level> levels);

	BMenu* fRoot;
	BMessenger fOwner;
	mutable std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<Level> fLevels;
	float fMinWidth = 0;
	int32 fAlive = 0; // windows made and not yet gone
	bool fDone = false;
	BMenuItem* fChosen = nullptr;
};
