#pragma once

#include "MenuGeometry.h"

#include <View.h>

#include <cmath>
#include <memory>
#include <vector>

class BFont;
class BMenu;
class BMenuItem;
class BMessageRunner;
class MenuSession;

// Shows the items of one menu inside its pop-up window and takes the pointer and the keys there.
// A menu taller than its window scrolls: a band with an arrow at the top and at the bottom,
// scrolling while the pointer rests on it, with the wheel, and to keep the lit item in view.
// Only the items in view are drawn.
class MenuView : public BView {
public:
	// geometry from Geometry; height is the window's, at most the menu's.
	MenuView(BMenu* menu, std::shared_ptr<MenuSession> session, int32 level,
		MenuGeometry geometry, float height);
	virtual ~MenuView();

	// Where each item of a menu lies, and the size of all, for the plain font.
	static std::vector<BRect> Layout(const BMenu* menu, float minWidth, BRect* bounds);
	// The same kept in the menu; of a column, only the labels of items beginning above shown
	// are measured now (the rest by Measure).
	static MenuGeometry Geometry(const BMenu* menu, float minWidth, float shown = INFINITY);
	// Measures the labels of items first to last not measured yet: the menu's new width when
	// one of them widens it, else 0.
	static float Measure(const BMenu* menu, int32 first, int32 last);
	// Paints all of a menu's items with one of them highlighted (or -1).
	static void Paint(BView* view, const BMenu* menu, const std::vector<BRect>& frames,
		int32 highlighted);
	// The height of each scroll band.
	static float ScrollBandHeight();

	virtual void DetachedFromWindow();
	virtual void Draw(BRect updateRect);
	virtual void MouseDown(BPoint where);
	virtual void MouseUp(BPoint where);
	virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
	virtual void KeyDown(const char* bytes, int32 numBytes);
	virtual void MessageReceived(BMessage* message);
	virtual void DescribeAccessible(AccessibleNode* node, AccessibleNames* names);
	virtual void DoAccessibleAction(const AccessibleAction& action);

	BMenu* Menu() const { return fMenu; }
	int32 Highlighted() const { return fHighlighted; }
	// Lights an item (or none, -1) and scrolls it into view.
	void SetHighlighted(int32 index);
	// Highlights the first item that can be chosen.
	void HighlightFirst();

	bool Scrolls() const { return fScrolls; }
	// The items shown whole, first to last (last < first when none is).
	int32 FirstShown() const { return fFirst; }
	int32 LastShown() const;
	// Where an item is shown now, in the view; invalid when it is scrolled out of view.
	BRect ItemFrame(int32 index) const;
	// Scrolls so that first is the top item shown (kept within the menu).
	void ScrollToItem(int32 first);

	enum : uint32 { kScrollTick = 'mstk' };

private:
	static MenuGeometry LayOut(const BMenu* menu, const BFont& font, float minWidth);
	void Widen(float width);
	float AreaTop() const;
	float AreaBottom() const;
	int32 FirstShowing(int32 index) const; // the least first item that shows index whole
	int32 ItemAt(BPoint where) const;
	int32 BandAt(BPoint where) const; // -1 top, 1 bottom, 0 neither
	bool Selectable(int32 index) const;
	void ScrollIntoView(int32 index);
	void ScrollItems(int32 items);
	void RestOn(int32 band);
	void DrawBand(BRect band, bool up, bool enabled);
	void OpenSubmenu(int32 index, bool highlightFirst);
	void Choose(int32 index);

	BMenu* fMenu;
	std::shared_ptr<MenuSession> fSession;
	int32 fLevel;
	MenuGeometry fGeometry; // in the menu as a whole
	bool fScrolls = false;
	int32 fFirst = 0;
	int32 fMaxFirst = 0;
	int32 fHighlighted = -1;
	bool fSawDown = false;     // a press inside this menu
	bool fPointerSeen = false; // where the pointer was first seen here
	BPoint fFirstPointer;
	int32 fRestingBand = 0;
	int32 fTicks = 0;
	std::unique_ptr<BMessageRunner> fScroller;
};
