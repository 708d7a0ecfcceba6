/*
 * Runs one opening of a menu as a stack of windows, the root at level 0 and each open submenu one
 * level deeper. fLock guards the stack, the count of living windows, the result and the owner,
 * since windows run in their own threads. Finish takes effect once, sending kClose to the windows
 * and kDone to the owner; WindowGone then counts the windows out and wakes the waiting calls. A
 * shared_ptr must hold the session, because OpenSubmenu uses shared_from_this.
 */
#include "MenuSession.h"

#include "MenuView.h"
#include "MenuWindow.h"

#include <Message.h>
#include <Window.h>

#include <algorithm>
#include <chrono>

MenuSession::MenuSession(BMenu* root, BMessenger owner)
	: fRoot(root),
	  fOwner(owner)
{
}

MenuSession::~MenuSession()
{
}

status_t MenuSession::Open(BPoint where, float minWidth, bool highlightFirst)
{
	SetMinWidth(minWidth);
	status_t status = OpenSubmenu(0, fRoot, where, BRect(), highlightFirst);
	if (status != B_OK)
		Cancel();
	return status;
}

status_t MenuSession::OpenSubmenu(int32 level, BMenu* submenu, BPoint where, BRect beside,
	bool highlightFirst)
{
	// Opening level 1 keeps only level 0, so the new window lands at index 1 of the stack.
	CloseDeeperThan(level - 1);
	MenuWindow* window = new MenuWindow(where, beside, submenu, shared_from_this(), level,
		level == 0 ? fMinWidth : 0, highlightFirst);
	BMessenger messenger(window);
	bool done;
	{
		std::lock_guard<std::mutex> guard(fLock);
		fLevels.push_back(Level{window, messenger, submenu});
		fAlive++;
		// If the session is over by now, Finish has emptied the stack without this window, which
		// must be told to close below.
		done = fDone;
	}
	// Held across Show: once running, the window may close and delete itself at any time.
	window->Lock();
	window->Show();
	if (window->ShowStatus() != B_OK) {
		// Never shown, never running: it goes at once, and takes no keys meanwhile.
		window->Quit();
		return B_ERROR;
	}
	window->Unlock();
	// Goes through the messenger, as the window may have deleted itself once unlocked.
	if (done)
		messenger.SendMessage(MenuWindow::kClose);
	return B_OK;
}

void MenuSession::CloseDeeperThan(int32 level)
{
	std::vector<Level> closing;
	{
		std::lock_guard<std::mutex> guard(fLock);
		size_t keep = size_t(std::max(0, level + 1));
		while (fLevels.size() > keep) {
			closing.push_back(fLevels.back());
			fLevels.pop_back();
		}
	}
	// Sent with fLock released, so a send that has to wait holds up no one else.
	CloseLevels(closing);
}

void MenuSession::CloseLevels(std::vector<Level> levels)
{
	for (Level& level : levels)
		level.messenger.SendMessage(MenuWindow::kClose);
}

void MenuSession::Finish(BMenuItem* chosen)
{
	std::vector<Level> closing;
	BMessenger owner;
	{
		std::lock_guard<std::mutex> guard(fLock);
		// The first end wins: a later call neither changes the choice nor sends another kDone.
		if (fDone)
			return;
		fDone = true;
		fChosen = chosen;
		closing.swap(fLevels);
		owner = fOwner;
		fChanged.notify_all();
	}
	CloseLevels(closing);
	if (owner.IsValid()) {
		BMessage done(kDone);
		if (chosen != NULL)
			done.AddPointer("item", chosen);
		owner.SendMessage(&done);
	}
}

void MenuSession::RouteKey(const char* bytes, int32 numBytes, int32 modifiers)
{
	BMessenger deepest;
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (fLevels.empty())
			return;
		deepest = fLevels.back().messenger;
	}
	BMessage key(MenuWindow::kKey);
	key.AddString("bytes", std::string(bytes, numBytes));
	key.AddInt32("modifiers", modifiers);
	deepest.SendMessage(&key);
}

bool MenuSession::IsOpen() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return !fDone;
}

int32 MenuSession::Depth() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return int32(fLevels.size());
}

BMenu* MenuSession::MenuAtLevel(int32 level) const
{
	std::lock_guard<std::mutex> guard(fLock);
	if (level < 0 || level >= int32(fLevels.size()))
		return NULL;
	return fLevels[level].menu;
}

bool MenuSession::IsDeepest(const MenuWindow* window) const
{
	std::lock_guard<std::mutex> guard(fLock);
	return !fLevels.empty() && fLevels.back().window == window;
}

void MenuSession::WindowGone(MenuWindow* window)
{
	std::lock_guard<std::mutex> guard(fLock);
	// A level closed by CloseDeeperThan or Finish is already off the stack, but its window counts
	// in fAlive until here.
	fLevels.erase(std::remove_if(fLevels.begin(), fLevels.end(),
		[window](const Level& level) { return level.window == window; }), fLevels.end());
	fAlive--;
	fChanged.notify_all();
}

BMenuItem* MenuSession::WaitForEnd(BWindow* pumping)
{
	std::unique_lock<std::mutex> guard(fLock);
	while (!fDone || fAlive > 0) {
		if (pumping == NULL) {
			fChanged.wait(guard);
			continue;
		}
		// Waits in steps of 20 ms so that the pumping window keeps being redrawn, with the lock
		// dropped during the update.
		fChanged.wait_for(guard, std::chrono::milliseconds(20));
		guard.unlock();
		pumping->UpdateIfNeeded();
		guard.lock();
	}
	return fChosen;
}

void MenuSession::CloseAndWait()
{
	{
		std::lock_guard<std::mutex> guard(fLock);
		// With no owner, Finish sends no kDone to one that may be going away. If the session is
		// already over, only the wait is left.
		fOwner = BMessenger();
	}
	Finish(NULL);
	std::unique_lock<std::mutex> guard(fLock);
	fChanged.wait(guard, [this] { return fAlive <= 0; });
}

void MenuSession::SetMinWidth(float width)
{
	fMinWidth = width;
}
