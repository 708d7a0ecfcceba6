/*
 * Holds one entry of a menu: its label, state, message and perhaps a submenu, which it owns.
 * Changes are passed up to the menu holding the item, which redraws, and label or mark changes
 * also update the records in BMenu::Impl. Invoke sends a copy of the message to the item's own
 * target or else to the menu's target window.
 */
#include <MenuItem.h>

#include "MenuImpl.h"

#include <Menu.h>
#include <Message.h>
#include <OS.h>
#include <Window.h>

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers)
	: BInvoker(message, NULL, NULL),
	  fLabel(label != NULL ? label : ""),
	  fShortcut(shortcut),
	  fModifiers(modifiers)
{
}

BMenuItem::BMenuItem(BMenu* submenu, BMessage* message)
	: BInvoker(message, NULL, NULL),
	  fSubmenu(submenu)
{
	if (submenu != NULL) {
		fLabel = submenu->Name() != NULL ? submenu->Name() : "";
		submenu->fSuperitem = this;
	}
}

BMenuItem::BMenuItem(bool separator)
	: fSeparator(separator)
{
	if (separator)
		fEnabled = false;
}

BMenuItem::~BMenuItem()
{
	if (fSuper != NULL)
		fSuper->RemoveItem(this);
	if (fSubmenu != NULL) {
		// Cut first, so that nothing in the submenu's destruction can reach this dying item.
		fSubmenu->fSuperitem = NULL;
		delete fSubmenu;
	}
}

void BMenuItem::SetLabel(const char* label)
{
	// Kept to take the old label's count out of the index below.
	std::string old = fLabel;
	fLabel = label != NULL ? label : "";
	if (fSuper != NULL) {
		if (!fSeparator) {
			BMenu::Impl::CountLabel(fSuper, this, old, -1);
			BMenu::Impl::CountLabel(fSuper, this, fLabel, 1);
		}
		// A menu's width comes from its labels, so the kept layout no longer holds.
		fSuper->fImpl->laid.valid = false;
		fSuper->Invalidate();
	}
}

const char* BMenuItem::Label() const
{
	return fLabel.c_str();
}

BMenu* BMenuItem::Submenu() const
{
	return fSubmenu;
}

BMenu* BMenuItem::Menu() const
{
	return fSuper;
}

void BMenuItem::SetEnabled(bool enabled)
{
	if (fSeparator)
		return;
	fEnabled = enabled;
	if (fSuper != NULL)
		fSuper->Invalidate();
}

bool BMenuItem::IsEnabled() const
{
	return fEnabled;
}

void BMenuItem::SetMarked(bool marked)
{
	if (fSeparator)
		return;
	// Only marking clears the others, so a radio menu may end up with none marked; the count saves
	// the walk when none is.
	if (marked && fSuper != NULL && fSuper->IsRadioMode() && fSuper->fImpl->marked > 0) {
		for (int32 i = 0; i < fSuper->CountItems(); i++)
			BMenu::Impl::SetMarked(fSuper->ItemAt(i), false);
	}
	BMenu::Impl::SetMarked(this, marked);
	if (fSuper != NULL)
		fSuper->Invalidate();
}

bool BMenuItem::IsMarked() const
{
	return fMarked;
}

char BMenuItem::Shortcut(uint32* modifiers) const
{
	if (modifiers != NULL)
		*modifiers = fModifiers;
	return fShortcut;
}

bool BMenuItem::IsSeparator() const
{
	return fSeparator;
}

status_t BMenuItem::Invoke(BMessage* message)
{
	if (message == NULL)
		message = Message();
	if (message == NULL)
		return B_BAD_VALUE;
	// The stored message stays as it was, so the added fields do not pile up from one call to the
	// next.
	BMessage copy(*message);
	copy.AddInt64("when", system_time());
	copy.AddPointer("source", this);
	if (fSuper != NULL)
		copy.AddInt32("index", fSuper->IndexOf(this));
	if (Target() != NULL || Messenger().IsValid())
		return BInvoker::Invoke(&copy);
	BWindow* window = fSuper != NULL ? fSuper->TargetWindow() : NULL;
	if (window == NULL)
		return B_BAD_VALUE;
	return BMessenger(window).SendMessage(&copy);
}

BSeparatorItem::BSeparatorItem()
	: BMenuItem(true)
{
}

BSeparatorItem::~BSeparatorItem()
{
}
