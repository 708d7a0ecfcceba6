/*
 * Declares a list view that is also an invoker: a double click or Enter sends the invocation
 * message, while Select() and Deselect() send the selection message when they change something.
 * The list holds plain pointers, so an item must stay alive for as long as it is listed. Row
 * positions come from heights taken when items are added.
 */
#pragma once

#include <Invoker.h>
#include <View.h>

#include <vector>

class BListItem;

enum list_view_type {
	B_SINGLE_SELECTION_LIST,
	B_MULTIPLE_SELECTION_LIST,
};

// A vertical list of items. The view never deletes its items.
class BListView : public BView, public BInvoker {
public:
	BListView(BRect frame, const char* name, list_view_type type = B_SINGLE_SELECTION_LIST,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
	virtual ~BListView();

	virtual bool AddItem(BListItem* item); // appends and sizes it (BListItem::Update)
	virtual bool AddItem(BListItem* item, int32 index);
	virtual bool RemoveItem(BListItem* item);
	virtual BListItem* RemoveItem(int32 index);
	virtual bool RemoveItems(int32 index, int32 count);
	BListItem* ItemAt(int32 index) const; // NULL past the end
	BListItem* FirstItem() const;
	BListItem* LastItem() const;
	int32 IndexOf(BListItem* item) const;
	int32 IndexOf(BPoint point) const;
	int32 CountItems() const;
	bool IsEmpty() const;
	virtual void MakeEmpty();

	void Select(int32 index, bool extend = false);
	void Deselect(int32 index);
	void DeselectAll();
	// The selected row number index, counted from 0, or -1; ask with rising numbers until -1 to
	// visit them all.
	int32 CurrentSelection(int32 index = 0) const;
	bool IsItemSelected(int32 index) const;
	virtual void SelectionChanged();
	virtual void SetSelectionMessage(BMessage* message);
	virtual void SetInvocationMessage(BMessage* message);
	BMessage* SelectionMessage() const;
	list_view_type ListType() const;

	BRect ItemFrame(int32 index) const;
	void InvalidateItem(int32 index);
	void ScrollToSelection();

	virtual void AttachedToWindow();
	virtual void Draw(BRect updateRect);
	virtual void MouseDown(BPoint where);
	virtual void KeyDown(const char* bytes, int32 numBytes);
	virtual void FrameResized(float newWidth, float newHeight);
	virtual void MakeFocus(bool focus = true);
	virtual void MessageReceived(BMessage* message);
	virtual void ScrollTo(BPoint where);
	using BView::ScrollTo;
	virtual void DescribeAccessible(AccessibleNode* node, AccessibleNames* names);

private:
	void UpdateScrollBar();
	// Rows' tops from the heights that Update gave; valid below fTopsValid.
	double TopOf(int32 index) const;
	void TopsChangedFrom(int32 index);

	std::vector<BListItem*> fItems;
	// One entry for each item, in the order of fItems.
	std::vector<float> fHeights;
	// Filled in by const methods on demand, hence mutable.
	mutable std::vector<double> fTops;
	mutable size_t fTopsValid = 0;
	// The sum of fHeights, where the last row ends.
	double fContent = 0;
	BFont fItemFont;
	list_view_type fType;
	// Owned; deleted when replaced.
	BMessage* fSelectionMessage = nullptr;
	// The row a Shift click extends from, -1 for none.
	int32 fAnchor = -1;
};
