// BMenu::FindItem, which the People scan calls once per grouped person, against a plain
// depth-first search, through random changes of a menu tree; and a large People folder.

#include "TestHome.h"
#include "WindowTestAccess.h"

#include <Menu.h>
#include <MenuItem.h>
#include <Message.h>
#include <PopUpMenu.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The reference answer: an item is tried before the items of its submenu, and those before the
// next item beside it. Separators are passed over, so a search for the empty label finds only a
// real item.
BMenuItem* SlowFind(BMenu* menu, const std::string& label)
{
	for (int32 i = 0; i < menu->CountItems(); i++) {
		BMenuItem* item = menu->ItemAt(i);
		if (!item->IsSeparator() && label == item->Label())
			return item;
		if (item->Submenu() != NULL) {
			if (BMenuItem* found = SlowFind(item->Submenu(), label))
				return found;
		}
	}
	return NULL;
}

// Lists the tree in the same order as the search, with menu itself first, so menus is never empty
// and one can always be picked from it.
void Collect(BMenu* menu, std::vector<BMenu*>* menus, std::vector<BMenuItem*>* items)
{
	menus->push_back(menu);
	for (int32 i = 0; i < menu->CountItems(); i++) {
		BMenuItem* item = menu->ItemAt(i);
		items->push_back(item);
		if (item->Submenu() != NULL)
			Collect(item->Submenu(), menus, items);
	}
}

} // namespace

TEST(MenuFind, FirstMatchDepthFirstThroughRandomChanges)
{
	const char* const labels[] = {"a", "b", "c", "d", "e", ""};
	std::mt19937 random(7);
	// n must be above 0, so the steps below check for an empty menu or list first. The fixed seed
	// repeats the same changes on each run.
	auto pick = [&](size_t n) { return size_t(random() % n); };
	for (int round = 0; round < 20; round++) {
		// A menu keeps its index from its first search on: each round begins searching later,
		// on a larger tree.
		const int firstSearch = round * 15;
		BPopUpMenu top("To:");
		std::vector<BMenuItem*> detached; // items taken out, with their submenus
		for (int step = 0; step < 300; step++) {
			std::vector<BMenu*> menus;
			std::vector<BMenuItem*> items;
			Collect(&top, &menus, &items);
			BMenu* menu = menus[pick(menus.size())];
			int32 at = int32(pick(menu->CountItems() + 1));
			switch (pick(7)) {
				case 0:
				case 1:
					menu->AddItem(new BMenuItem(labels[pick(6)], new BMessage('test')), at);
					break;
				case 2:
				{
					BMenu* submenu = new BMenu(labels[pick(6)]);
					for (int32 i = int32(pick(3)); i > 0; i--)
						submenu->AddItem(new BMenuItem(labels[pick(6)], NULL));
					menu->AddItem(submenu, at);
					break;
				}
				case 3:
					menu->AddSeparatorItem();
					break;
				case 4:
					// The item leaves with its whole submenu and belongs to detached until it is
					// added again or deleted.
					if (menu->CountItems() > 0)
						detached.push_back(menu->RemoveItem(int32(pick(menu->CountItems()))));
					break;
				case 5:
					if (!items.empty())
						items[pick(items.size())]->SetLabel(labels[pick(6)]);
					break;
				case 6:
					// An item taken out earlier comes back somewhere else, or goes for good.
					if (!detached.empty()) {
						// menu was reached from top, so it cannot lie inside this detached item,
						// and adding the item makes no loop.
						BMenuItem* item = detached.back();
						detached.pop_back();
						if (pick(2) == 0 || !menu->AddItem(item, at))
							delete item;
					}
					break;
			}
			// Round 0 searches after every step, round 19 only from step 285 on.
			if (step < firstSearch)
				continue;
			for (const char* label : labels)
				ASSERT_EQ(top.FindItem(label), SlowFind(&top, label)) << "round " << round << " step " << step << " '" << label << "'";
			// menus was gathered before this step's change. Its pointers still hold, as a step
			// deletes only items detached earlier, which the walk from top did not reach; a
			// submenu just cut off may be among them.
			for (BMenu* m : menus) {
				if (m != &top && m->Superitem() != NULL && m->Supermenu() != NULL) {
					ASSERT_EQ(m->FindItem("a"), SlowFind(m, "a"));
				}
			}
		}
		for (BMenuItem* item : detached)
			delete item;
	}
}

TEST(MenuFind, ALargePeopleFolderGivesItsGroupsAndPeopleInScanOrder)
{
	TestHome home;
	std::filesystem::create_directories(home / "people");
	const int count = 3000;
	// Odd numbers get no group; even ones go round 40 groups: p0 and p80 are in g0, p2 in g1.
	for (int i = 0; i < count; i++) {
		std::string path = home.MakeFile("people/p" + std::to_string(i));
		std::string email = "p" + std::to_string(i) + "@example.org";
		// The extra byte stores the string's ending zero with the value.
		ASSERT_TRUE(TestHome::SetAttribute(path, "META:email", std::string(email.c_str(), email.size() + 1)));
		if (i % 2 == 0) {
			std::string group = "g" + std::to_string(i / 2 % 40);
			ASSERT_TRUE(TestHome::SetAttribute(path, "META:group", std::string(group.c_str(), group.size() + 1)));
		}
	}
	// What the scan must make of the folder in the order it hands out its entries.
	std::vector<std::string> groups;          // newest first
	std::map<std::string, std::vector<std::string>> members;
	std::vector<std::string> ungrouped;
	// The folder hands its entries out in the byte order of their names.
	std::vector<std::string> names;
	DIR* dir = opendir((home / "people").c_str());
	ASSERT_NE(dir, nullptr);
	while (struct dirent* entry = readdir(dir)) {
		if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
			names.push_back(entry->d_name);
	}
	closedir(dir);
	std::sort(names.begin(), names.end());
	// By bytes p10 comes before p2: p0, p1, p10 and p100 meet g0, no group, g5 and g10, so groups
	// then reads g10, g5, g0.
	for (const std::string& name : names) {
		int i = std::stoi(name.substr(1));
		if (i % 2 != 0) {
			ungrouped.push_back(name);
			continue;
		}
		std::string group = "g" + std::to_string(i / 2 % 40);
		// Tested before the name is added: an empty list means the group is new and goes to the
		// front.
		if (members[group].empty())
			groups.insert(groups.begin(), group);
		members[group].push_back(name);
	}

	CTessoltWindow* window = new CTessoltWindow();
	BPopUpMenu* menu = TessoltWindowTestAccess::PeopleMenu(window);
	// 40 groups, one separator and 1500 people without a group make 1541.
	ASSERT_EQ(menu->CountItems(), int32(groups.size() + 1 + ungrouped.size()));
	for (size_t g = 0; g < groups.size(); g++) {
		BMenuItem* item = menu->ItemAt(int32(g));
		ASSERT_NE(item->Submenu(), nullptr);
		EXPECT_EQ(item->Label(), groups[g]);
		const std::vector<std::string>& names = members[groups[g]];
		ASSERT_EQ(item->Submenu()->CountItems(), int32(names.size()));
		for (size_t p = 0; p < names.size(); p++)
			EXPECT_EQ(item->Submenu()->ItemAt(int32(p))->Label(), names[p]);
	}
	EXPECT_TRUE(menu->ItemAt(int32(groups.size()))->IsSeparator());
	for (size_t p = 0; p < ungrouped.size(); p++)
		EXPECT_EQ(menu->ItemAt(int32(groups.size() + 1 + p))->Label(), ungrouped[p]);
	// Quit needs the window locked and frees it, so no delete follows.
	window->Lock();
	window->Quit();
}
