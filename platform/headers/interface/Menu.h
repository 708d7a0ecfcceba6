#pragma once

#include <View.h>

#include <memory>
#include <vector>

class BMenuItem;
class BWindow;

enum menu_layout {
	B_ITEMS_IN_ROW = 0,
	B_ITEMS_IN_COLUMN,
	B_ITEMS_IN_MATRIX,
};

// A list of items, shown in a pop-up window of its own when opened.
class BMenu : public BView {
public:
	BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
	virtual ~BMenu(); // deletes its items (and so their submenus)

	bool AddItem(BMenuItem* item);
	bool AddItem(BMenuItem* item, int32 index);
	bool AddItem(BMenu* submenu);
	bool AddItem(BMenu* submenu, int32 index);
	bool AddSeparatorItem();
	bool RemoveItem(BMenuItem* item);
	BMenuItem* RemoveItem(int32 index);
	int32 CountItems() const;
	BMenuItem* ItemAt(int32 index) const;
	BMenu* SubmenuAt(int32 index) const;
	int32 IndexOf(BMenuItem* item) const;
	int32 IndexOf(BMenu* submenu) const;
	// The first item, in this menu or any submenu, depth first, whose label equals the text.
	BMenuItem* FindItem(const char* label) const;
	BMenuItem* FindItem(uint32 command) const;
	BMenuItem* FindMarked() const;
	BMenuItem* Superitem() const; // the item that opens this menu, or NULL
	BMenu* Supermenu() const;

	virtual void SetRadioMode(bool on);
	bool IsRadioMode() const;
	virtual void SetLabelFromMarked(bool on);
	bool IsLabelFromMarked() const;
	menu_layout Layout() const;
	virtual status_t SetTargetForItems(BHandler* target);

	virtual void AttachedToWindow();
	virtual void Draw(BRect updateRect);
	virtual void MouseDown(BPoint where);
	virtual void MouseUp(BPoint where);
	virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
	virtual void KeyDown(const char* bytes, int32 numBytes);
	virtual void GetPreferredSize(float* width, float* height);

	// The window whose controls own the menu: chosen items without a target go there.
	BWindow* TargetWindow() const;

protected:
	friend class BMenuItem;
	friend class BMenuField;
	friend class MenuView;
	friend class BPopUpMenu;
	void SetTargetWindow(BWindow* window);

private:
	struct Impl;
	std::unique_ptr<Impl> fImpl;
	std::vector<BMenuItem*> fItems;
	menu_layout fLayout;
	bool fRadioMode = false;
	bool fLabelFromMarked = false;
	BMenuItem* fSuperitem = nullptr;
	BWindow* fTargetWindow = nullptr;
};
