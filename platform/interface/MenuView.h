#pragma once

#include <View.h>

#include <memory>
#include <vector>

class BMenu;
class BMenuItem;
class MenuSession;

// Shows the items of one menu inside its pop-up window and takes the pointer and the keys there.
class MenuView : public BView {
public:
	MenuView(BMenu* menu, std::shared_ptr<MenuSession> session, int32 level, float minWidth);
	virtual ~MenuView();

	// Where each item of a menu lies, and the size of all, for the plain font.
	static std::vector<BRect> Layout(const BMenu* menu, float minWidth, BRect* bounds);
	// Paints a menu's items with one of them highlighted (or -1).
	static void Paint(BView* view, const BMenu* menu, const std::vector<BRect>& frames,
		int32 highlighted);

	virtual void AttachedToWindow();
	virtual void Draw(BRect updateRect);
	virtual void MouseDown(BPoint where);
	virtual void MouseUp(BPoint where);
	virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
	virtual void KeyDown(const char* bytes, int32 numBytes);

	BMenu* Menu() const { return fMenu; }
	int32 Highlighted() const { return fHighlighted; }
	void SetHighlighted(int32 index);
	// Highlights the first item that can be chosen.
	void HighlightFirst();

private:
	int32 ItemAt(BPoint where) const;
	bool Selectable(int32 index) const;
	void OpenSubmenu(int32 index, bool highlightFirst);
	void Choose(int32 index);

	BMenu* fMenu;
	std::shared_ptr<MenuSession> fSession;
	int32 fLevel;
	std::vector<BRect> fFrames;
	int32 fHighlighted = -1;
	int32 fPressed = -1;
	bool fSawDown = false;
};
