#pragma once

#include <SupportDefs.h>

#include <vector>

class BMenu;
class BMenuItem;
struct AccessibleNode;

// A menu's items as a screen reader sees them: menu items, separators, and submenus holding
// their own items.
class MenuAccessible {
public:
	// Adds the items of menu to node; the one at highlighted (or none, -1) is selected, and
	// focused when the menu is open on screen. So is chosen, in menu or a submenu.
	static void DescribeItems(const BMenu* menu, AccessibleNode* node, int32 highlighted, bool open,
		const BMenuItem* chosen = NULL);
	// The item path[from], path[from + 1]... leads to through the submenus, or NULL.
	static BMenuItem* ItemAt(const BMenu* menu, const std::vector<int32>& path, size_t from);
};
