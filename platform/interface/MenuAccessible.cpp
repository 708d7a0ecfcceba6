/*
 * Describes menu items as accessibility nodes and finds an item again from a path of child
 * indices. DescribeItems gives each item, separators too, one child node in order, so a node's
 * place equals its item's index, which is what ItemAt steps through.
 */
#include "MenuAccessible.h"

#include "AccessibleNode.h"

#include <Menu.h>
#include <MenuItem.h>

void MenuAccessible::DescribeItems(const BMenu* menu, AccessibleNode* node, int32 highlighted, bool open,
	const BMenuItem* chosen)
{
	for (int32 i = 0; i < menu->CountItems(); i++) {
		BMenuItem* item = menu->ItemAt(i);
		if (item->IsSeparator()) {
			node->AddChild(AccessibleNode::kSeparator, "").identity = item;
			continue;
		}
		BMenu* submenu = item->Submenu();
		AccessibleNode& child = node->AddChild(
			submenu != NULL ? AccessibleNode::kMenu : AccessibleNode::kMenuItem, item->Label());
		child.identity = item;
		child.frame = node->frame;
		child.Set(AccessibleNode::kEnabled, item->IsEnabled() && node->Has(AccessibleNode::kEnabled));
		child.Set(AccessibleNode::kShowing, node->Has(AccessibleNode::kShowing) && open);
		child.Set(AccessibleNode::kSelectable, true);
		child.Set(AccessibleNode::kSelected, i == highlighted || (chosen != NULL && item == chosen));
		child.Set(AccessibleNode::kFocusable, open);
		child.Set(AccessibleNode::kFocused, open && i == highlighted);
		child.Set(AccessibleNode::kChecked, item->IsMarked());
		child.actions = {"click"};
		if (submenu != NULL) {
			child.Set(AccessibleNode::kExpandable, true);
			// A submenu is described as closed, with nothing highlighted, so its items are neither
			// showing nor focusable; only chosen can be selected in it.
			DescribeItems(submenu, &child, -1, false, chosen);
		}
	}
}

BMenuItem* MenuAccessible::ItemAt(const BMenu* menu, const std::vector<int32>& path, size_t from)
{
	BMenuItem* item = NULL;
	for (size_t i = from; i < path.size(); i++) {
		if (menu == NULL)
			return NULL;
		// With from 1, {0, 2, 1} gives item 1 in the submenu of item 2.
		item = menu->ItemAt(path[i]);
		if (item == NULL)
			return NULL;
		menu = item->Submenu();
	}
	return item;
}
