/*
 * Keeps a vertical list of rows the caller owns, and draws, scrolls and selects them. Each item
 * sits beside its height, taken when it is added; the row tops are summed from these heights on
 * demand and serve drawing, hit testing and scrolling alike. Adding and removing change items,
 * heights, total and tops together, then the scroll bar, and only then repaint. Mouse and keys end
 * in the selecting methods, which repaint the rows that changed, call SelectionChanged() and then
 * send the selection message. The selected state lives in the items themselves, so finding the
 * selection means walking the list.
 */
#include <AppDefs.h>

#include "AccessibleNode.h"
#include <ListItem.h>
#include <ListView.h>

#include "ControlLook.h"
#include "ViewInput.h"

#include <ListItem.h>
#include <Message.h>
#include <ScrollBar.h>
#include <ScrollView.h>
#include <Window.h>

#include <algorithm>
#include <cmath>

BListView::BListView(BRect frame, const char* name, list_view_type type, uint32 resizingMode,
	uint32 flags)
	: BView(frame, name, resizingMode, flags),
	  fType(type)
{
	SetViewColor(ControlLook::Light());
	SetLowColor(ControlLook::Light());
}

BListView::~BListView()
{
	delete fSelectionMessage;
}

bool BListView::AddItem(BListItem* item)
{
	return AddItem(item, CountItems());
}

bool BListView::AddItem(BListItem* item, int32 index)
{
	// An index equal to the count appends; anything beyond is refused.
	if (item == NULL || index < 0 || index > CountItems())
		return false;
	fItems.insert(fItems.begin() + index, item);
	// The anchor stands for a row, not a place: with the anchor at 3, an insert at 1 or at 3 moves
	// it to 4.
	if (fAnchor >= index)
		fAnchor++;
	// The list's copy of its font: a new one would look the default font up for every row.
	GetFont(&fItemFont);
	item->Update(this, &fItemFont);
	// TopOf() relies on fHeights matching fItems entry by entry, so the height goes in before the
	// tops are marked as changed.
	fHeights.insert(fHeights.begin() + index, item->Height());
	fContent += item->Height();
	TopsChangedFrom(index);
	UpdateScrollBar();
	// The rows above keep their place: only the new one and those it moves down are drawn again,
	// nothing when it is added below what is shown.
	BRect bounds = Bounds();
	Invalidate(BRect(bounds.left, ItemFrame(index).top, bounds.right, bounds.bottom));
	return true;
}

bool BListView::RemoveItem(BListItem* item)
{
	int32 index = IndexOf(item);
	return index >= 0 && RemoveItem(index) != NULL;
}

BListItem* BListView::RemoveItem(int32 index)
{
	if (index < 0 || index >= CountItems())
		return NULL;
	BListItem* item = fItems[index];
	fItems.erase(fItems.begin() + index);
	// Takes off the height recorded at insertion, not item->Height(), which may have changed
	// since; fContent has to stay the sum of fHeights.
	fContent -= fHeights[index];
	fHeights.erase(fHeights.begin() + index);
	TopsChangedFrom(index);
	bool wasSelected = item->IsSelected();
	item->Deselect();
	// With no anchor (-1), the next Shift click selects just the clicked row.
	if (fAnchor == index)
		fAnchor = -1;
	else if (fAnchor > index)
		fAnchor--;
	UpdateScrollBar();
	Invalidate();
	// The hook runs last, when the list is consistent again. A removal sends no selection message.
	if (wasSelected)
		SelectionChanged();
	return item;
}

bool BListView::RemoveItems(int32 index, int32 count)
{
	if (index < 0 || count < 0 || index + count > CountItems())
		return false;
	// The rows below move up after each removal, so the index stays the same: RemoveItems(2, 3)
	// takes out the former rows 2, 3 and 4.
	for (int32 i = 0; i < count; i++)
		RemoveItem(index);
	return true;
}

BListItem* BListView::ItemAt(int32 index) const
{
	if (index < 0 || index >= CountItems())
		return NULL;
	return fItems[index];
}

BListItem* BListView::FirstItem() const
{
	return ItemAt(0);
}

BListItem* BListView::LastItem() const
{
	return ItemAt(CountItems() - 1);
}

int32 BListView::IndexOf(BListItem* item) const
{
	auto found = std::find(fItems.begin(), fItems.end(), item);
	return found == fItems.end() ? -1 : int32(found - fItems.begin());
}

int32 BListView::IndexOf(BPoint point) const
{
	// Only y decides. Past this test there is a first row, whose top of 0 is not below the point,
	// so the search finds a row.
	if (point.y < 0 || point.y >= fContent || IsEmpty())
		return -1;
	// Brings fTops up to date to its end, which the binary search needs; later searches reuse it
	// until rows change.
	TopOf(CountItems() - 1);
	// The last row starting at or above the point; rows of no height are passed over.
	auto after = std::upper_bound(fTops.begin(), fTops.end(), double(point.y));
	return int32(after - fTops.begin()) - 1;
}

// The index must be that of a listed row; it is not checked. Tops are summed only as far as asked:
// heights 20, 15, 20 give 0, 20, 35, and asking for row 1 leaves the third for later.
double BListView::TopOf(int32 index) const
{
	for (; fTopsValid <= size_t(index); fTopsValid++) {
		size_t i = fTopsValid;
		fTops[i] = i == 0 ? 0 : fTops[i - 1] + fHeights[i - 1];
	}
	return fTops[index];
}

// To be called after fItems and fHeights have changed, with the first row affected. Tops before it
// stay valid; TopOf() sums the rest again.
void BListView::TopsChangedFrom(int32 index)
{
	fTops.resize(fItems.size());
	fTopsValid = std::min(fTopsValid, size_t(index));
	// Drops any rounding left from adding and subtracting heights. MakeEmpty() depends on this
	// too, as it does not reset fContent itself.
	if (fItems.empty())
		fContent = 0;
}

int32 BListView::CountItems() const
{
	return int32(fItems.size());
}

bool BListView::IsEmpty() const
{
	return fItems.empty();
}

void BListView::MakeEmpty()
{
	// Asked before the items go, since the selection is found through them.
	bool hadSelection = CurrentSelection() >= 0;
	for (BListItem* item : fItems)
		item->Deselect();
	fItems.clear();
	fHeights.clear();
	TopsChangedFrom(0);
	fAnchor = -1;
	UpdateScrollBar();
	Invalidate();
	if (hadSelection)
		SelectionChanged();
}

void BListView::Select(int32 index, bool extend)
{
	BListItem* item = ItemAt(index);
	if (item == NULL)
		return;
	bool changed = false;
	// A single selection list ignores extend, so the other rows are cleared there in either case.
	if (!extend || fType == B_SINGLE_SELECTION_LIST) {
		for (int32 i = 0; i < CountItems(); i++) {
			if (i != index && fItems[i]->IsSelected()) {
				fItems[i]->Deselect();
				InvalidateItem(i);
				changed = true;
			}
		}
	}
	if (!item->IsSelected()) {
		item->Select();
		InvalidateItem(index);
		changed = true;
	}
	// The anchor moves even if the row was selected already; the hook and the message need a real
	// change.
	fAnchor = index;
	if (changed) {
		SelectionChanged();
		if (fSelectionMessage != NULL)
			Invoke(fSelectionMessage);
	}
}

void BListView::Deselect(int32 index)
{
	BListItem* item = ItemAt(index);
	if (item == NULL || !item->IsSelected())
		return;
	item->Deselect();
	InvalidateItem(index);
	SelectionChanged();
	if (fSelectionMessage != NULL)
		Invoke(fSelectionMessage);
}

void BListView::DeselectAll()
{
	bool changed = false;
	for (int32 i = 0; i < CountItems(); i++) {
		if (fItems[i]->IsSelected()) {
			fItems[i]->Deselect();
			InvalidateItem(i);
			changed = true;
		}
	}
	if (changed) {
		SelectionChanged();
		if (fSelectionMessage != NULL)
			Invoke(fSelectionMessage);
	}
}

int32 BListView::CurrentSelection(int32 index) const
{
	// Counts off selected rows: with 1, 4 and 6 selected, index 0 gives 1, index 2 gives 6 and
	// index 3 gives -1.
	for (int32 i = 0; i < CountItems(); i++) {
		if (fItems[i]->IsSelected() && index-- == 0)
			return i;
	}
	return -1;
}

bool BListView::IsItemSelected(int32 index) const
{
	BListItem* item = ItemAt(index);
	return item != NULL && item->IsSelected();
}

void BListView::SelectionChanged()
{
}

void BListView::SetSelectionMessage(BMessage* message)
{
	// The list owns its message, so setting the same one again must not delete it.
	if (message == fSelectionMessage)
		return;
	delete fSelectionMessage;
	fSelectionMessage = message;
}

void BListView::SetInvocationMessage(BMessage* message)
{
	SetMessage(message);
}

BMessage* BListView::SelectionMessage() const
{
	return fSelectionMessage;
}

list_view_type BListView::ListType() const
{
	return fType;
}

BRect BListView::ItemFrame(int32 index) const
{
	BRect bounds = Bounds();
	bool listed = index >= 0 && index < CountItems();
	// A row at 20 of height 15 spans 20 to 34, both included. An index outside the list gives a
	// frame whose bottom is above its top: at 0 for a negative index, else at the end of the
	// content.
	float top = listed ? float(TopOf(index)) : index < 0 ? 0 : float(fContent);
	float height = listed ? fHeights[index] : 0;
	return BRect(bounds.left, top, bounds.right, top + height - 1);
}

void BListView::InvalidateItem(int32 index)
{
	if (index >= 0 && index < CountItems())
		Invalidate(ItemFrame(index));
}

void BListView::ScrollToSelection()
{
	int32 index = CurrentSelection();
	if (index < 0)
		return;
	BRect frame = ItemFrame(index);
	BRect bounds = Bounds();
	// Scrolls no further than needed: with 100 pixels shown (Height() is 99), a row ending at 139
	// puts the top at 40.
	if (frame.top < bounds.top)
		ScrollTo(BPoint(bounds.left, frame.top));
	else if (frame.bottom > bounds.bottom)
		ScrollTo(BPoint(bounds.left, frame.bottom - bounds.Height()));
}

void BListView::AttachedToWindow()
{
	BView::AttachedToWindow();
	// A target set before attaching is kept.
	if (Target() == NULL)
		SetTarget(Window());
	UpdateScrollBar();
}

void BListView::Draw(BRect updateRect)
{
	BRect bounds = Bounds();
	// Only the rows from the one above the update on are looked at.
	int32 first = IndexOf(BPoint(0, std::max(0.0f, std::floor(updateRect.top) - 1)));
	// No row is found when the update starts below the last one or the list is empty; then only
	// the background is left to fill.
	if (first < 0)
		first = updateRect.top < 0 ? 0 : CountItems();
	float bottom = std::min(updateRect.bottom, bounds.bottom);
	for (int32 i = first; i < CountItems(); i++) {
		float top = float(TopOf(i));
		if (top > bottom)
			break;
		BRect frame(bounds.left, top, bounds.right, top + fHeights[i] - 1);
		// Passes over the extra row above the update, and rows of no height, whose frame is
		// invalid.
		if (frame.bottom < updateRect.top || !frame.IsValid())
			continue;
		// Set again for each row, since the DrawItem() before may have left other colors.
		SetLowColor(ViewColor());
		SetHighColor(ControlLook::Text());
		fItems[i]->DrawItem(this, frame, true);
	}
	float content = float(fContent);
	if (content <= bounds.bottom) {
		SetHighColor(ViewColor());
		FillRect(BRect(bounds.left, std::max(content, bounds.top), bounds.right, bounds.bottom));
	}
}

void BListView::MouseDown(BPoint where)
{
	if ((Flags() & B_NAVIGABLE) != 0 && !IsFocus())
		MakeFocus(true);
	int32 index = IndexOf(where);
	if (index < 0) {
		// A click below the rows clears a single selection but leaves a multiple one alone.
		if (fType == B_SINGLE_SELECTION_LIST)
			DeselectAll();
		return;
	}
	uint32 modifiers = ViewInput::Modifiers(this);
	if (ViewInput::Clicks(this) >= 2 && IsItemSelected(index)) {
		Invoke();
		return;
	}
	if (fType == B_MULTIPLE_SELECTION_LIST && (modifiers & (B_CONTROL_KEY | B_COMMAND_KEY)) != 0) {
		if (IsItemSelected(index))
			Deselect(index);
		else
			Select(index, true);
	} else if (fType == B_MULTIPLE_SELECTION_LIST && (modifiers & B_SHIFT_KEY) != 0 && fAnchor >= 0) {
		// Each Select() moves the anchor, so it is put back: with the anchor at 2, a Shift click
		// on 5 selects 2 to 5, and one on 0 after that selects 0 to 2.
		int32 anchor = fAnchor;
		DeselectAll();
		for (int32 i = std::min(anchor, index); i <= std::max(anchor, index); i++)
			Select(i, true);
		fAnchor = anchor;
	} else {
		Select(index);
	}
}

void BListView::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes <= 0 || IsEmpty()) {
		BView::KeyDown(bytes, numBytes);
		return;
	}
	// When several rows are selected, the keys start from the first of them and leave only the
	// target selected.
	int32 current = CurrentSelection();
	int32 last = CountItems() - 1;
	int32 target = -1;
	float page = std::max(1.0f, Bounds().Height() + 1);
	switch (uint8(bytes[0])) {
		case B_UP_ARROW:
			target = current < 0 ? last : std::max(0, current - 1);
			break;
		case B_DOWN_ARROW:
			target = current < 0 ? 0 : std::min(last, current + 1);
			break;
		case B_HOME:
			target = 0;
			break;
		case B_END:
			target = last;
			break;
		case B_PAGE_UP:
			// With rows 20 high and a page of 100, row 7 (top 140) leads to the point 40, row 2.
			// Near the start the point is held at 0.
			target = IndexOf(BPoint(0, std::max(0.0f, ItemFrame(std::max(current, 0)).top - page)));
			if (target < 0)
				target = 0;
			break;
		case B_PAGE_DOWN:
			target = IndexOf(BPoint(0, ItemFrame(std::max(current, 0)).top + page));
			if (target < 0)
				target = last;
			break;
		case B_ENTER:
		case '\r':
			if (current >= 0)
				Invoke();
			return;
		default:
			BView::KeyDown(bytes, numBytes);
			return;
	}
	Select(target);
	ScrollToSelection();
}

void BListView::FrameResized(float newWidth, float newHeight)
{
	BView::FrameResized(newWidth, newHeight);
	for (BListItem* item : fItems)
		item->SetWidth(newWidth);
	UpdateScrollBar();
	Invalidate();
}

void BListView::MakeFocus(bool focus)
{
	// Also called on the view losing the focus after the window has moved it on.
	if (focus && IsFocus())
		return;
	BView::MakeFocus(focus);
	if (dynamic_cast<BScrollView*>(Parent()) != NULL)
		Parent()->Invalidate();
	Invalidate();
}

void BListView::MessageReceived(BMessage* message)
{
	if (message->what == B_MOUSE_WHEEL_CHANGED) {
		float dy = 0;
		message->FindFloat("be:wheel_delta_y", &dy);
		float step = IsEmpty() ? 17 : fItems[0]->Height();
		BRect bounds = Bounds();
		// Three rows for each unit of the wheel; ScrollTo() holds the result within the content.
		ScrollTo(BPoint(bounds.left, bounds.top + dy * step * 3));
		return;
	}
	BView::MessageReceived(message);
}

void BListView::ScrollTo(BPoint where)
{
	// The furthest top shows the end of the content at the bottom edge: 400 of content with 100
	// visible scrolls up to 300, and content shorter than the view stays at 0.
	float content = float(fContent);
	float maximum = std::max(0.0f, content - (Bounds().Height() + 1));
	where.y = std::clamp(std::round(where.y), 0.0f, maximum);
	where.x = std::max(0.0f, where.x);
	if (where != Bounds().LeftTop()) {
		BView::ScrollTo(where);
		Invalidate();
	}
	// Done even when the view did not move, so that the bar agrees with the clamped position.
	// Comparing first ends the exchange if the bar scrolls the list in turn.
	BScrollBar* bar = BScrollBar::ForTarget(this, B_VERTICAL);
	if (bar != NULL && bar->Value() != where.y)
		bar->SetValue(where.y);
}

void BListView::UpdateScrollBar()
{
	float content = float(fContent);
	float visible = Bounds().Height() + 1;
	float maximum = std::max(0.0f, content - visible);
	BScrollBar* bar = BScrollBar::ForTarget(this, B_VERTICAL);
	if (bar != NULL) {
		float step = IsEmpty() ? 17 : fItems[0]->Height();
		// A page step leaves one row in sight: rows of 20 with 100 visible give 80.
		bar->SetSteps(step, std::max(step, visible - step));
		bar->SetRange(0, maximum);
		bar->SetProportion(content > 0 ? std::min(1.0f, visible / content) : 1.0f);
	}
	// After removals, or in a taller view, the old position can lie past the new end.
	if (Bounds().top > maximum)
		ScrollTo(BPoint(Bounds().left, maximum));
}

void BListView::DescribeAccessible(AccessibleNode* node, AccessibleNames* names)
{
	node->role = AccessibleNode::kList;
	node->Set(AccessibleNode::kMultiSelectable, fType == B_MULTIPLE_SELECTION_LIST);
	BRect visible = Bounds();
	// Rows scrolled out of sight are described too; kShowing tells them apart.
	for (int32 i = 0; i < CountItems(); i++) {
		BListItem* item = ItemAt(i);
		BRect frame = ItemFrame(i);
		// A row is named by the text it draws.
		const std::string* known = names->Find(item);
		std::string name;
		if (known != NULL)
			name = *known;
		else {
			for (const std::string& string : RecordStrings([&] { item->DrawItem(this, frame, true); })) {
				if (!name.empty() && !string.empty())
					name += ' ';
				name += string;
			}
		}
		// Kept by item, so a name found again later spares drawing the row just to read its
		// strings.
		names->Keep(item, name);
		AccessibleNode& row = node->AddChild(AccessibleNode::kListItem, name);
		row.identity = item;
		row.frame = ConvertToScreen(frame);
		row.Set(AccessibleNode::kEnabled, item->IsEnabled());
		row.Set(AccessibleNode::kSelectable, true);
		row.Set(AccessibleNode::kSelected, item->IsSelected());
		row.Set(AccessibleNode::kShowing, node->Has(AccessibleNode::kShowing) && frame.Intersects(visible));
	}
}
