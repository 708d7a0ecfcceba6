#include <Menu.h>

#include "ControlLook.h"
#include "MenuImpl.h"
#include "MenuView.h"

#include <MenuItem.h>
#include <Window.h>

#include <algorithm>
#include <cstring>

BMenu::Impl::Holder* BMenu::Impl::Holders::Find(BMenuItem* child)
{
	if (first.child == child)
		return &first;
	for (Holder& holder : more) {
		if (holder.child == child)
			return &holder;
	}
	return NULL;
}

int32 BMenu::Impl::Holders::Count() const
{
	int32 count = first.count;
	for (const Holder& holder : more)
		count += holder.count;
	return count;
}

void BMenu::Impl::Count(BMenu* menu, BMenuItem* item, int32 delta)
{
	if (!item->IsSeparator())
		CountLabel(menu, item, item->Label(), delta);
	if (item->Submenu() != NULL) {
		for (const auto& [label, holders] : item->Submenu()->fImpl->labels)
			CountLabel(menu, item, label, holders.Count() * delta);
	}
}

void BMenu::Impl::CountLabel(BMenu* menu, BMenuItem* child, const std::string& label, int32 delta)
{
	while (menu != NULL && child != NULL) {
		auto& labels = menu->fImpl->labels;
		auto [entry, added] = labels.try_emplace(label);
		Holders& holders = entry->second;
		Holder* holder = added ? &holders.first : holders.Find(child);
		if (holder == NULL) {
			holders.more.push_back(Holder{child, 0});
			holder = &holders.more.back();
		}
		holder->child = child;
		holder->count += delta;
		if (holder->count <= 0) {
			if (holders.more.empty()) {
				labels.erase(entry);
			} else {
				*holder = holders.more.back();
				holders.more.pop_back();
			}
		}
		child = menu->fSuperitem;
		menu = menu->Supermenu();
	}
}

void BMenu::Impl::MoveSeparators(std::vector<int32>& separators, int32 from, int32 delta)
{
	for (auto i = std::lower_bound(separators.begin(), separators.end(), from); i != separators.end(); ++i)
		*i += delta;
}

void BMenu::Impl::SetMarked(BMenuItem* item, bool marked)
{
	if (item->fMarked == marked)
		return;
	item->fMarked = marked;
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
	if (item == NULL || index < 0 || index > CountItems() || item->fSuper != NULL)
		return false;
	fItems.insert(fItems.begin() + index, item);
	item->fSuper = this;
	Impl::MoveSeparators(fImpl->separators, index, 1);
	if (item->IsSeparator()) {
		auto& separators = fImpl->separators;
		separators.insert(std::lower_bound(separators.begin(), separators.end(), index), index);
	}
	Impl::Count(this, item, 1);
	fImpl->laid.valid = false;
	if (item->fMarked) {
		fImpl->marked++;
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
		separators.erase(std::lower_bound(separators.begin(), separators.end(), index));
	}
	Impl::MoveSeparators(fImpl->separators, index, -1);
	if (item->fMarked)
		fImpl->marked--;
	item->fSuper = NULL;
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
	std::string key = label;
	auto entry = fImpl->labels.find(key);
	if (entry == fImpl->labels.end())
		return NULL;
	// The first item, in the menu's order, that holds the label.
	Impl::Holders& holders = entry->second;
	BMenuItem* child = holders.first.child;
	if (!holders.more.empty()) {
		for (BMenuItem* item : fItems) {
			if (holders.Find(item) != NULL) {
				child = item;
				break;
			}
		}
	}
	if (!child->IsSeparator() && child->fLabel == key)
		return child;
	return child->Submenu() != NULL ? child->Submenu()->FindItem(label) : NULL;
}

BMenuItem* BMenu::FindItem(uint32 command) const
{
	for (BMenuItem* item : fItems) {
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
	BMenu* super = Supermenu();
	return super != NULL ? super->TargetWindow() : NULL;
}

void BMenu::SetTargetWindow(BWindow* window)
{
	fTargetWindow = window;
}
