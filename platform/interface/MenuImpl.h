#pragma once

#include <Font.h>
#include "MenuGeometry.h"
#include "MenuLabelIndex.h"
#include <Menu.h>
#include <Rect.h>

#include <string>
#include <string_view>
#include <vector>

// What a menu keeps beside its items. labels tells, for each label found in the menu or in
// any of its submenus (separators left out), which of the menu's own items hold it: FindItem
// goes straight to the match. A menu is indexed at its first FindItem of a label and kept so
// from then on; the others (most menus, and the submenus of a People scan) keep nothing.
struct BMenu::Impl {
	int32 highlighted = -1;
	bool indexed = false;
	MenuLabelIndex labels;
	int32 marked = 0; // of the menu's own items
	std::vector<int32> separators; // the indices of the separators, in order

	// The last layout, kept until an item comes, goes or is labelled anew. A column's labels
	// are measured as they are shown: its width is that of the widest label measured so far.
	struct Laid {
		bool valid = false;
		float minWidth = 0;
		BFont font;
		MenuGeometry geometry;
		std::vector<bool> measured; // of each item of a column
		float content = 0;          // the widest item measured, with its rooms
	};
	Laid laid;

	// The separators at from and after it move by delta places.
	static void MoveSeparators(std::vector<int32>& separators, int32 from, int32 delta);
	// Marks or unmarks an item, keeping its menu's count.
	static void SetMarked(BMenuItem* item, bool marked);

	// An item of menu, with its submenu's items, joins (delta 1) or leaves (delta -1) it.
	static void Count(BMenu* menu, BMenuItem* item, int32 delta);
	// The count of label under child, an item of menu, changes there and in every indexed menu
	// above.
	static void CountLabel(BMenu* menu, BMenuItem* child, std::string_view label, int32 delta);
	// Indexes the menu if it is not yet.
	static void Index(const BMenu* menu);
};
