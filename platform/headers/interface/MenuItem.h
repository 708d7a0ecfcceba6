#pragma once

#include <Invoker.h>

#include <string>

class BMenu;
class BMessage;

// An item of a menu: a label and a message, or a label that opens a submenu.
class BMenuItem : public BInvoker {
public:
	BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
	BMenuItem(BMenu* submenu, BMessage* message = NULL); // labelled with the submenu's name; owns it
	virtual ~BMenuItem();

	virtual void SetLabel(const char* label);
	const char* Label() const;
	BMenu* Submenu() const;
	BMenu* Menu() const; // the menu that holds the item
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const;
	virtual void SetMarked(bool marked);
	bool IsMarked() const;
	char Shortcut(uint32* modifiers = NULL) const;
	bool IsSeparator() const;

	// The menu's window is the default target of an item that has none.
	virtual status_t Invoke(BMessage* message = NULL);

protected:
	explicit BMenuItem(bool separator);

private:
	friend class BMenu;
	std::string fLabel;
	BMenu* fSubmenu = nullptr;
	BMenu* fSuper = nullptr;
	char fShortcut = 0;
	uint32 fModifiers = 0;
	bool fEnabled = true;
	bool fMarked = false;
	bool fSeparator = false;
};

class BSeparatorItem : public BMenuItem {
public:
	BSeparatorItem();
	virtual ~BSeparatorItem();
};
