/*
 * Holds a menu's items and finds them by position, label, command or mark. Beside the items it
 * keeps the sorted positions of the separators, a count of the marked items and, from the first
 * search by label on, an index of label hashes; adding and removing must keep these in step. A
 * label is indexed in its own menu and in the indexed menus above, there under the direct item
 * that leads to it. Measuring and painting are left to MenuView.
 */
#include <Menu.h>

#include "ControlLook.h"
#include "MenuImpl.h"
#include "MenuView.h"

#include <MenuItem.h>
#include <Window.h>

#include <algorithm>
#include <cstring>

// Calls f with each label of item and of the items of its submenus, depth first.
template <typename F>
static void ForEachLabel(const BMenuItem* item, F&& f)
{
	if (!item->IsSeparator())
		f(std::string_view(item->Label()));
	if (const BMenu* submenu = item->Submenu()) {
		for (int32 i = 0; i < submenu->CountItems(); i++)
			ForEachLabel(submenu->ItemAt(i), f);
	}
}

void BMenu::Impl::Count(BMenu* menu, BMenuItem* item, int32 delta)
{
	// Nothing is hashed while no menu from here up has an index, so filling a menu before its
	// first search stays cheap.
	bool indexed = false;
	for (const BMenu* above = menu; above != NULL && !indexed; above = above->Supermenu())
		indexed = above->fImpl->indexed;
	if (indexed)
		ForEachLabel(item, [&](std::string_view label) { CountLabel(menu, item, label, delta); });
}

void BMenu::Impl::CountLabel(BMenu* menu, BMenuItem* child, std::string_view label, int32 delta)
{
	uint32 hash = 0;
	bool hashed = false;
	// Climbs to the supermenus, with child as the item leading to the label at each level. For
	// File > Recent > Notes, the label counts under its own item in Recent and under the Recent
	// item in File. The step reads fSuperitem before menu itself moves up.
	for (; menu != NULL && child != NULL; child = menu->fSuperitem, menu = menu->Supermenu()) {
		if (!menu->fImpl->indexed)
			continue;
		if (!hashed) {
			hash = MenuLabelIndex::Hash(label);
			hashed = true;
		}
		menu->fImpl->labels.Add(hash, child, delta);
	}
}

void BMenu::Impl::Index(const BMenu* menu)
{
	Impl& impl = *menu->fImpl;
	if (impl.indexed)
		return;
	// From here on, labels added or removed below this menu have to be counted, or FindItem()
	// misses them.
	impl.indexed = true;
	for (BMenuItem* item : menu->fItems)
		ForEachLabel(item, [&](std::string_view label) { impl.labels.Add(MenuLabelIndex::Hash(label), item, 1); });
}

void BMenu::Impl::MoveSeparators(std::vector<int32>& separators, int32 from, int32 delta)
{
	// The list is sorted, so everything from the first entry not before from moves by the same
	// amount and the order holds.
	for (auto i = std::lower_bound(separators.begin(), separators.end(), from); i != separators.end(); ++i)
		*i += delta;
}

void BMenu::Impl::SetMarked(BMenuItem* item, bool marked)
{
	if (item->fMarked == marked)
		return;
	item->fMarked = marked;
	// An item in no menu only keeps its flag; AddItem() counts it when it joins one.
	if (item->fSuper != NULL)
		item->fSuper->fImpl->marked += marked ? 1 : -1;
}

BMenu::BMenu(const char* name, menu_layout layout)
	: BView(BRect(0, 0, 0, 0), name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW),
	  fImpl(new Impl),
	  fLayout(layout)
{
	SetViewColor(ControlLook::Panel());
}

BMenu::~BMenu()
{
	// The list is emptied and fSuper cleared first, so that an item being deleted finds no menu to
	// change.
	std::vector<BMenuItem*> items;
	items.swap(fItems);
	for (BMenuItem* item : items) {
		item->fSuper = NULL;
		delete item;
	}
}

bool BMenu::AddItem(BMenuItem* item)
{
	return AddItem(item, CountItems());
}

bool BMenu::AddItem(BMenuItem* item, int32 index)
{
	// An item belongs to one menu at a time. When refused, it stays with the caller.
	if (item == NULL || index < 0 || index > CountItems() || item->fSuper != NULL)
		return false;
	fItems.insert(fItems.begin() + index, item);
	item->fSuper = this;
	// Later separators make room before a new one goes in: {2, 5} with a separator added at 2
	// becomes {3, 6}, then {2, 3, 6}.
	Impl::MoveSeparators(fImpl->separators, index, 1);
	if (item->IsSeparator()) {
		auto& separators = fImpl->separators;
		separators.insert(std::lower_bound(separators.begin(), separators.end(), index), index);
	}
	Impl::Count(this, item, 1);
	fImpl->laid.valid = false;
	if (item->fMarked) {
		fImpl->marked++;
		// In radio mode the item added last keeps its mark and the others lose theirs.
		if (fRadioMode && fImpl->marked > 1) {
			for (BMenuItem* other : fItems) {
				if (other != item)
					Impl::SetMarked(other, false);
			}
		}
	}
	Invalidate();
	return true;
}

bool BMenu::AddItem(BMenu* submenu)
{
	return AddItem(submenu, CountItems());
}

bool BMenu::AddItem(BMenu* submenu, int32 index)
{
	if (submenu == NULL || index < 0 || index > CountItems() || submenu->fSuperitem != NULL)
		return false;
	BMenuItem* item = new BMenuItem(submenu);
	if (!AddItem(item, index)) {
		// Parts the submenu from its item before deleting that, so the caller still has the
		// submenu after a refusal.
		item->fSubmenu = NULL;
		submenu->fSuperitem = NULL;
		delete item;
		return false;
	}
	return true;
}

bool BMenu::AddSeparatorItem()
{
	return AddItem(new BSeparatorItem());
}

bool BMenu::RemoveItem(BMenuItem* item)
{
	int32 index = IndexOf(item);
	return index >= 0 && RemoveItem(index) != NULL;
}

BMenuItem* BMenu::RemoveItem(int32 index)
{
	if (index < 0 || index >= CountItems())
		return NULL;
	BMenuItem* item = fItems[index];
	fItems.erase(fItems.begin() + index);
	if (item->IsSeparator()) {
		auto& separators = fImpl->separators;
		// The removed entry goes before the others move down: {2, 5} without item 2 becomes {5},
		// then {4}.
		separators.erase(std::lower_bound(separators.begin(), separators.end(), index));
	}
	Impl::MoveSeparators(fImpl->separators, index, -1);
	if (item->fMarked)
		fImpl->marked--;
	item->fSuper = NULL;
	// Starts from this menu, as the item's own link to it is already cleared.
	Impl::Count(this, item, -1);
	fImpl->laid.valid = false;
	Invalidate();
	return item;
}

int32 BMenu::CountItems() const
{
	return int32(fItems.size());
}

BMenuItem* BMenu::ItemAt(int32 index) const
{
	if (index < 0 || index >= CountItems())
		return NULL;
	return fItems[index];
}

BMenu* BMenu::SubmenuAt(int32 index) const
{
	BMenuItem* item = ItemAt(index);
	return item != NULL ? item->Submenu() : NULL;
}

int32 BMenu::IndexOf(BMenuItem* item) const
{
	auto found = std::find(fItems.begin(), fItems.end(), item);
	return found == fItems.end() ? -1 : int32(found - fItems.begin());
}

int32 BMenu::IndexOf(BMenu* submenu) const
{
	for (int32 i = 0; i < CountItems(); i++) {
		if (submenu != NULL && fItems[i]->Submenu() == submenu)
			return i;
	}
	return -1;
}

BMenuItem* BMenu::FindItem(const char* label) const
{
	if (label == NULL)
		return NULL;
	std::string_view key = label;
	Impl::Index(this);
	// The items that may hold the label; the first of them, in the menu's order, that does.
	const int32 kHeld = 8;
	BMenuItem* held[kHeld];
	int32 count = fImpl->labels.Find(MenuLabelIndex::Hash(key), held, kHeld);
	auto holds = [&](BMenuItem* item) -> BMenuItem* {
		if (!item->IsSeparator() && item->fLabel == key)
			return item;
		return item->Submenu() != NULL ? item->Submenu()->FindItem(label) : NULL;
	};
	// A lone candidate is still compared, because different labels can share a hash.
	if (count == 1)
		return holds(held[0]);
	if (count == 0)
		return NULL;
	// The candidates need not be in menu order, so the items are walked instead. With more than
	// kHeld of them the array is incomplete, and each item is tried until one matches.
	for (BMenuItem* item : fItems) {
		if (count <= kHeld && std::find(held, held + count, item) == held + count)
			continue;
		if (BMenuItem* found = holds(item))
			return found;
	}
	return NULL;
}

BMenuItem* BMenu::FindItem(uint32 command) const
{
	for (BMenuItem* item : fItems) {
		// An item without a message cannot match, whatever Command() gives, but its submenu is
		// still searched.
		if (item->Message() != NULL && item->Command() == command)
			return item;
		if (item->Submenu() != NULL) {
			BMenuItem* found = item->Submenu()->FindItem(command);
			if (found != NULL)
				return found;
		}
	}
	return NULL;
}

BMenuItem* BMenu::FindMarked() const
{
	// Spares the walk when nothing is marked. The count covers this menu's own items, not those of
	// submenus.
	if (fImpl->marked == 0)
		return NULL;
	for (BMenuItem* item : fItems) {
		if (item->IsMarked())
			return item;
	}
	return NULL;
}

BMenuItem* BMenu::Superitem() const
{
	return fSuperitem;
}

BMenu* BMenu::Supermenu() const
{
	return fSuperitem != NULL ? fSuperitem->Menu() : NULL;
}

void BMenu::SetRadioMode(bool on)
{
	fRadioMode = on;
	if (on && fImpl->marked > 1) {
		// The first marked item keeps its mark: marks on 1, 3 and 4 leave only 1.
		BMenuItem* marked = FindMarked();
		for (BMenuItem* item : fItems) {
			if (item != marked)
				Impl::SetMarked(item, false);
		}
	}
}

bool BMenu::IsRadioMode() const
{
	return fRadioMode;
}

void BMenu::SetLabelFromMarked(bool on)
{
	fLabelFromMarked = on;
}

bool BMenu::IsLabelFromMarked() const
{
	return fLabelFromMarked;
}

menu_layout BMenu::Layout() const
{
	return fLayout;
}

status_t BMenu::SetTargetForItems(BHandler* target)
{
	// Goes on after a failure, so the remaining items still get the target; the last failure is
	// what the caller sees.
	status_t result = B_OK;
	for (BMenuItem* item : fItems) {
		status_t status = item->SetTarget(target);
		if (status != B_OK)
			result = status;
	}
	return result;
}

void BMenu::AttachedToWindow()
{
	BView::AttachedToWindow();
}

void BMenu::Draw(BRect)
{
	BRect bounds;
	std::vector<BRect> frames = MenuView::Layout(this, Bounds().Width(), &bounds);
	MenuView::Paint(this, this, frames, fImpl->highlighted);
}

void BMenu::MouseDown(BPoint where)
{
	BView::MouseDown(where);
}

void BMenu::MouseUp(BPoint where)
{
	BView::MouseUp(where);
}

void BMenu::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage)
{
	BView::MouseMoved(where, transit, dragMessage);
}

void BMenu::KeyDown(const char* bytes, int32 numBytes)
{
	BView::KeyDown(bytes, numBytes);
}

void BMenu::GetPreferredSize(float* width, float* height)
{
	BRect bounds = MenuView::Geometry(this, 0).Bounds();
	if (width != NULL)
		*width = bounds.Width();
	if (height != NULL)
		*height = bounds.Height();
}

BWindow* BMenu::TargetWindow() const
{
	if (fTargetWindow != NULL)
		return fTargetWindow;
	// The nearest menu upwards with a window of its own decides; NULL if there is none up to the
	// root.
	BMenu* super = Supermenu();
	return super != NULL ? super->TargetWindow() : NULL;
}

void BMenu::SetTargetWindow(BWindow* window)
{
	fTargetWindow = window;
}
