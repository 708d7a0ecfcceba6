#pragma once

#include <View.h>

#include <memory>
#include <string>

class BMenu;
class BMenuItem;
class MenuSession;

// A label and a button that opens a menu; the button shows the menu's title or, with label
// from marked on, its marked item's label. The field owns the menu.
class BMenuField : public BView {
public:
	BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual ~BMenuField();

	BMenu* Menu() const;
	const char* Label() const;
	void SetLabel(const char* label);
	void SetDivider(float divider);
	float Divider() const;
	void SetEnabled(bool on);
	bool IsEnabled() const;
	// The text the button shows now.
	const char* MenuLabel() const;

	virtual void AttachedToWindow();
	virtual void Draw(BRect updateRect);
	virtual void MouseDown(BPoint where);
	virtual void KeyDown(const char* bytes, int32 numBytes);
	virtual void MakeFocus(bool focus = true);
	virtual void GetPreferredSize(float* width, float* height);
	virtual void MessageReceived(BMessage* message);
	virtual void DescribeAccessible(AccessibleNode* node, AccessibleNames* names);
	virtual void DoAccessibleAction(const AccessibleAction& action);

	// Opens the menu beside the field and handles it until it closes (as a click does).
	void OpenMenu();
	bool IsMenuOpen() const;

private:
	void ChoiceMade(BMenuItem* item);
	// The marked item, else the one chosen last while still in the menu.
	BMenuItem* Chosen() const;
	float ButtonWidth() const;

	std::shared_ptr<MenuSession> fSession;
	bool fOpenedByKey = false;
	BMenuItem* fChosen = NULL; // compared, never followed: the menu may have dropped it
	BMenu* fMenu;
	std::string fLabel;
	float fDivider = 0;
	bool fEnabled = true;
};
