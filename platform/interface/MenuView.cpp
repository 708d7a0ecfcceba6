/*
 * Shows one open menu of a MenuSession and turns pointer, keys and accessible actions into
 * highlights, submenus and a final choice. Geometry lays the menu out, keeping the result in the
 * menu's Impl, and Measure widens that layout as labels come into view; each view works on its own
 * copy. A menu taller than its view scrolls by whole items: fFirst is the top one shown, and
 * fGeometry's heights are shifted by its top to get view coordinates. Submenus are opened and
 * closed through the session, in which fLevel is this view's place.
 */
#include "MenuView.h"

#include "AccessibleNode.h"
#include "MenuAccessible.h"

#include "ControlLook.h"
#include "FontEngine.h"
#include "MenuImpl.h"
#include "MenuSession.h"

#include <AppDefs.h>
#include <InterfaceDefs.h>
#include <Menu.h>
#include <MenuItem.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Window.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const float kBorder = 2;
// Left room for the tick, in columns only; an item with a submenu gets kSubmenuRoom on its right
// in place of kRightPadding.
const float kMarkRoom = 16;
const float kSubmenuRoom = 18;
const float kRightPadding = 12;
const float kSeparatorHeight = 7;
const float kBandHeight = 12;
// In microseconds: 25 ticks a second.
const bigtime_t kScrollInterval = 40000;
const int32 kWheelItems = 3;

BFont MenuFont()
{
	return be_plain_font != NULL ? BFont(be_plain_font) : BFont();
}

// The frame, the border and the bevel of a menu's window.
void PaintBackground(BView* view)
{
	BRect bounds = view->Bounds();
	view->SetHighColor(ControlLook::Panel());
	view->FillRect(bounds);
	ControlLook::StrokeFrame(view, bounds, ControlLook::DarkShadow());
	ControlLook::DrawBevel(view, bounds.InsetByCopy(1, 1), true);
}

// Relies on the panel colour already being there: only a highlighted, enabled item fills its
// frame.
void PaintItem(BView* view, const BMenu* menu, int32 index, BRect frame, bool highlighted)
{
	BMenuItem* item = menu->ItemAt(index);
	if (item->IsSeparator()) {
		float y = std::floor((frame.top + frame.bottom) / 2);
		view->SetHighColor(ControlLook::Shadow());
		view->StrokeLine(BPoint(frame.left + 2, y), BPoint(frame.right - 2, y));
		view->SetHighColor(ControlLook::Light());
		view->StrokeLine(BPoint(frame.left + 2, y + 1), BPoint(frame.right - 2, y + 1));
		return;
	}
	bool lit = highlighted && item->IsEnabled();
	rgb_color background = lit ? ControlLook::Selection() : ControlLook::Panel();
	if (lit) {
		view->SetHighColor(background);
		view->FillRect(frame);
	}
	view->SetLowColor(background);
	rgb_color text = item->IsEnabled() ? ControlLook::Text() : ControlLook::DisabledText();
	view->SetHighColor(text);
	float baseline = ControlLook::CenteredBaseline(view, frame);
	if (item->IsMarked()) {
		// A small tick in the mark room.
		float x = frame.left + 4;
		float y = std::floor((frame.top + frame.bottom) / 2);
		// Drawn twice, one pixel apart, for a thicker tick.
		for (float d = 0; d <= 1; d++) {
			view->StrokeLine(BPoint(x, y + d - 1), BPoint(x + 2, y + 2 + d - 1));
			view->StrokeLine(BPoint(x + 2, y + 2 + d - 1), BPoint(x + 7, y - 3 + d - 1));
		}
	}
	// 8 is half of the 16 that LayOut adds to a row item's label.
	float x = menu->Layout() == B_ITEMS_IN_ROW ? frame.left + 8 : frame.left + kMarkRoom;
	view->DrawString(item->Label(), BPoint(x, baseline));
	if (item->Submenu() != NULL && menu->Layout() != B_ITEMS_IN_ROW) {
		float cx = frame.right - 8;
		float cy = std::floor((frame.top + frame.bottom) / 2);
		for (int32 c = 0; c < 4; c++)
			view->StrokeLine(BPoint(cx + c - 2, cy - 3 + c), BPoint(cx + c - 2, cy + 3 - c));
	}
	view->SetLowColor(ControlLook::Panel());
}

} // namespace

MenuView::MenuView(BMenu* menu, std::shared_ptr<MenuSession> session, int32 level,
	MenuGeometry geometry, float height)
	: BView(BRect(0, 0, geometry.Bounds().Width(), std::min(height, geometry.Bounds().Height())),
		"menu", B_FOLLOW_ALL_SIDES, B_WILL_DRAW),
	  fMenu(menu),
	  fSession(session),
	  fLevel(level),
	  fGeometry(std::move(geometry))
{
	SetViewColor(ControlLook::Panel());
	SetLowColor(ControlLook::Panel());
	// Set before fMaxFirst is computed, since AreaTop and AreaBottom depend on it.
	fScrolls = height < fGeometry.Bounds().Height() && menu->Layout() != B_ITEMS_IN_ROW
		&& fGeometry.CountItems() > 0;
	if (fScrolls)
		fMaxFirst = FirstShowing(fGeometry.CountItems() - 1);
}

MenuView::~MenuView()
{
}

float MenuView::ScrollBandHeight()
{
	return kBandHeight;
}

std::vector<BRect> MenuView::Layout(const BMenu* menu, float minWidth, BRect* bounds)
{
	MenuGeometry geometry = Geometry(menu, minWidth);
	*bounds = geometry.Bounds();
	return geometry.Frames();
}

MenuGeometry MenuView::Geometry(const BMenu* menu, float minWidth, float shown)
{
	// A long menu opens again and again unchanged: its layout is kept.
	BMenu::Impl::Laid& laid = menu->fImpl->laid;
	BFont font = MenuFont();
	// Another least width or font makes the kept layout useless, as does a change that cleared
	// valid.
	if (!laid.valid || laid.minWidth != minWidth || !(laid.font == font)) {
		laid.geometry = LayOut(menu, font, minWidth);
		laid.minWidth = minWidth;
		laid.font = font;
		laid.content = 0;
		laid.measured.clear();
		// A row leaves measured empty, which makes Measure do nothing: LayOut has measured all its
		// labels.
		if (menu->Layout() != B_ITEMS_IN_ROW)
			laid.measured.assign(menu->CountItems(), false);
		laid.valid = true;
	}
	// Only items that begin above shown are measured. With tops at 2, 20 and 38 and shown 30,
	// FirstFrom gives 2, so items 0 and 1 are.
	Measure(menu, 0, laid.geometry.FirstFrom(shown) - 1);
	return laid.geometry;
}

// Returns the new width when the layout had to grow, else 0. A plain item's label 80.4 wide needs
// 16 + 81 + 12 = 109, and 113 with both borders: a layout 100 wide grows to 113.
float MenuView::Measure(const BMenu* menu, int32 first, int32 last)
{
	BMenu::Impl::Laid& laid = menu->fImpl->laid;
	// The layout may have been invalidated while the menu is on screen; it is made anew at the
	// next call of Geometry.
	if (!laid.valid || laid.measured.empty())
		return 0;
	first = std::max(first, int32(0));
	last = std::min(last, int32(laid.measured.size()) - 1);
	// The face is found once for all labels, not once for each.
	std::shared_ptr<BFont::Renderer> renderer;
	float content = laid.content;
	for (int32 i = first; i <= last; i++) {
		if (laid.measured[i])
			continue;
		laid.measured[i] = true;
		BMenuItem* item = menu->ItemAt(i);
		if (item->IsSeparator())
			continue;
		if (renderer == nullptr)
			renderer = laid.font.GetRenderer();
		const char* label = item->Label();
		float width = renderer != nullptr ? renderer->Width(label, int32(strlen(label)))
			: laid.font.StringWidth(label);
		content = std::max(content, kMarkRoom + std::ceil(width)
			+ (item->Submenu() != NULL ? kSubmenuRoom : kRightPadding));
	}
	laid.content = content;
	float width = std::max({content + 2 * kBorder, laid.minWidth + 1, 40.0f});
	if (width <= laid.geometry.Bounds().Width() + 1)
		return 0;
	laid.geometry.SetWidth(width);
	return width;
}

// Where each item lies; a column as narrow as it may be, until its labels are measured.
MenuGeometry MenuView::LayOut(const BMenu* menu, const BFont& font, float minWidth)
{
	font_height height;
	font.GetHeight(&height);
	float itemHeight = std::ceil(height.ascent) + std::ceil(height.descent) + 3;
	int32 count = menu->CountItems();
	if (menu->Layout() != B_ITEMS_IN_ROW) {
		return MenuGeometry::Column(count, menu->fImpl->separators, itemHeight, kSeparatorHeight,
			kBorder, std::max({2 * kBorder, minWidth + 1, 40.0f}));
	}
	std::vector<BRect> frames;
	frames.reserve(count);
	float x = kBorder;
	for (int32 i = 0; i < count; i++) {
		BMenuItem* item = menu->ItemAt(i);
		float width = item->IsSeparator() ? kSeparatorHeight
			: std::ceil(font.StringWidth(item->Label())) + 16;
		frames.push_back(BRect(x, kBorder, x + width - 1, kBorder + itemHeight - 1));
		x += width;
	}
	// x is now one past the last item, so x + kBorder is the full width in pixels, and the right
	// edge one less.
	BRect bounds(0, 0, std::max(x + kBorder, minWidth + 1) - 1, itemHeight + 2 * kBorder - 1);
	return MenuGeometry::Row(std::move(frames), bounds);
}

void MenuView::Paint(BView* view, const BMenu* menu, const std::vector<BRect>& frames, int32 highlighted)
{
	PaintBackground(view);
	BFont font = MenuFont();
	view->SetFont(&font);
	for (int32 i = 0; i < menu->CountItems() && i < int32(frames.size()); i++)
		PaintItem(view, menu, i, frames[i], i == highlighted);
}

// #pragma mark - geometry

float MenuView::AreaTop() const
{
	return kBorder + (fScrolls ? kBandHeight : 0);
}

float MenuView::AreaBottom() const
{
	// The last pixel row for items: a scrolling view whose bottom is 199 has them from 14 to 185.
	return Bounds().bottom - kBorder - (fScrolls ? kBandHeight : 0);
}

int32 MenuView::LastShown() const
{
	if (!fScrolls)
		return fGeometry.CountItems() - 1;
	// Counts only items wholly in view. With items 18 high, no separators, an area from 14 to 185
	// and fFirst 2, whose top is 38, the limit is 171 + 38 = 209, so item 10, ending at 199, is
	// the last.
	return fGeometry.LastUntil(AreaBottom() - AreaTop() + fGeometry.ItemFrame(fFirst).top);
}

int32 MenuView::FirstShowing(int32 index) const
{
	// The smallest first item that still lets index be seen whole. In a view with an area from 14
	// to 185, an item 10 ending at 199 makes least 28, so item 2, starting at 38, comes first.
	float least = fGeometry.ItemFrame(index).bottom - (AreaBottom() - AreaTop());
	return std::min(fGeometry.FirstFrom(least), index);
}

// In view coordinates. An item scrolled out of view gets an invalid rectangle, as IsValid tells.
BRect MenuView::ItemFrame(int32 index) const
{
	if (index < 0 || index >= fGeometry.CountItems())
		return BRect();
	if (!fScrolls)
		return fGeometry.ItemFrame(index);
	if (index < fFirst || index > LastShown())
		return BRect();
	return fGeometry.ItemFrame(index).OffsetByCopy(0, AreaTop() - fGeometry.ItemFrame(fFirst).top);
}

int32 MenuView::ItemAt(BPoint where) const
{
	if (fMenu->Layout() == B_ITEMS_IN_ROW) {
		for (int32 i = 0; i < fGeometry.CountItems(); i++) {
			if (fGeometry.ItemFrame(i).Contains(where))
				return i;
		}
		return -1;
	}
	if (!fScrolls) {
		int32 index = fGeometry.ItemAtHeight(where.y);
		return index >= 0 && fGeometry.ItemFrame(index).Contains(where) ? index : -1;
	}
	if (where.y < AreaTop() || where.y > AreaBottom())
		return -1;
	int32 index = fGeometry.ItemAtHeight(where.y - AreaTop() + fGeometry.ItemFrame(fFirst).top);
	// An item only partly in the area is not drawn, so it cannot be hit either.
	if (index < fFirst || index > LastShown() || !ItemFrame(index).Contains(where))
		return -1;
	return index;
}

// The sign is also the way to scroll: -1 up, 1 down, 0 for no band.
int32 MenuView::BandAt(BPoint where) const
{
	if (!fScrolls || !Bounds().Contains(where))
		return 0;
	if (where.y < AreaTop())
		return -1;
	if (where.y > AreaBottom())
		return 1;
	return 0;
}

// #pragma mark - scrolling

void MenuView::ScrollToItem(int32 first)
{
	first = std::clamp(first, int32(0), fMaxFirst);
	if (!fScrolls || first == fFirst)
		return;
	// Set before measuring, because LastShown starts from it.
	fFirst = first;
	Invalidate();
	if (float width = Measure(fMenu, fFirst, LastShown()))
		Widen(width);
	// A submenu would be left beside an item that has moved.
	fSession->CloseDeeperThan(fLevel);
}

// A label come into view is wider than the menu: the menu and its window grow to hold it,
// staying on the screen.
void MenuView::Widen(float width)
{
	// Measure has widened only the menu's kept layout; this view has its own copy.
	fGeometry.SetWidth(width);
	BWindow* window = Window();
	if (window == NULL) {
		ResizeTo(width - 1, Bounds().Height());
		return;
	}
	window->ResizeTo(width - 1, window->Bounds().Height());
	ResizeTo(width - 1, Bounds().Height());
	BRect frame = window->Frame();
	BRect screen = screen_frame();
	// A window 160 wide whose right edge passes a screen ending at 799 moves to 639, but not past
	// the screen's left edge.
	if (screen.IsValid() && frame.right > screen.right)
		window->MoveTo(std::max(screen.left, screen.right - frame.Width()), frame.top);
}

void MenuView::ScrollItems(int32 items)
{
	ScrollToItem(fFirst + items);
}

void MenuView::ScrollIntoView(int32 index)
{
	if (!fScrolls || index < 0 || index >= fGeometry.CountItems())
		return;
	if (index < fFirst) {
		// Separators just above it come along, and so the menu's top above its first item.
		int32 first = index;
		while (first > 0 && fMenu->ItemAt(first - 1)->IsSeparator())
			first--;
		ScrollToItem(first);
	} else if (index > LastShown())
		ScrollToItem(FirstShowing(index));
}

// Called on pointer moves, so staying on the same band must leave the runner and fTicks alone, or
// the scrolling would not speed up. A stopped runner starts again once there is room to scroll.
void MenuView::RestOn(int32 band)
{
	bool canScroll = (band < 0 && fFirst > 0) || (band > 0 && fFirst < fMaxFirst);
	if (band == fRestingBand && (fScroller != nullptr || !canScroll))
		return;
	fRestingBand = band;
	fTicks = 0;
	fScroller.reset();
	if (canScroll) {
		BMessage tick(kScrollTick);
		fScroller = std::make_unique<BMessageRunner>(BMessenger(this), &tick, kScrollInterval);
	}
}

void MenuView::DetachedFromWindow()
{
	// No more ticks may be sent to a view that has left its window.
	fScroller.reset();
	BView::DetachedFromWindow();
}

void MenuView::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kScrollTick: {
			// A tick sent before the runner stopped may still arrive.
			if (fRestingBand == 0 || fScroller == nullptr)
				return;
			// Resting longer goes faster.
			int32 step = std::min(int32(5), 1 + fTicks / 8);
			// The first 8 ticks move one item, the next 8 two, and from the 33rd on five.
			fTicks++;
			ScrollItems(step * fRestingBand);
			if ((fRestingBand < 0 && fFirst == 0) || (fRestingBand > 0 && fFirst == fMaxFirst))
				fScroller.reset();
			return;
		}
		case B_MOUSE_WHEEL_CHANGED: {
			float dy = 0;
			message->FindFloat("be:wheel_delta_y", &dy);
			// A delta of 1 moves three items; 0.1 rounds to 0 and is raised to one.
			int32 items = int32(std::lround(dy * kWheelItems));
			if (items == 0 && dy != 0)
				items = dy > 0 ? 1 : -1;
			ScrollItems(items);
			return;
		}
		default:
			BView::MessageReceived(message);
	}
}

// #pragma mark - drawing

void MenuView::DrawBand(BRect band, bool up, bool enabled)
{
	SetHighColor(ControlLook::Panel());
	FillRect(band);
	// A small triangle, pointing the way the menu scrolls.
	SetHighColor(enabled ? ControlLook::Text() : ControlLook::DisabledText());
	float cx = std::floor((band.left + band.right) / 2);
	float cy = std::floor((band.top + band.bottom) / 2);
	for (int32 row = 0; row < 4; row++) {
		float y = up ? cy - 2 + row : cy + 1 - row;
		StrokeLine(BPoint(cx - row, y), BPoint(cx + row, y));
	}
}

void MenuView::Draw(BRect update)
{
	PaintBackground(this);
	BFont font = MenuFont();
	SetFont(&font);
	int32 last = LastShown();
	for (int32 i = fFirst; i <= last; i++) {
		BRect frame = ItemFrame(i);
		if (frame.top > update.bottom)
			break;
		if (frame.bottom >= update.top)
			PaintItem(this, fMenu, i, frame, i == fHighlighted);
	}
	if (fScrolls) {
		BRect bounds = Bounds();
		DrawBand(BRect(kBorder, kBorder, bounds.right - kBorder, AreaTop() - 1), true, fFirst > 0);
		DrawBand(BRect(kBorder, AreaBottom() + 1, bounds.right - kBorder, bounds.bottom - kBorder), false,
			fFirst < fMaxFirst);
	}
}

// #pragma mark - input

bool MenuView::Selectable(int32 index) const
{
	BMenuItem* item = fMenu->ItemAt(index);
	return item != NULL && !item->IsSeparator() && item->IsEnabled();
}

void MenuView::SetHighlighted(int32 index)
{
	if (index == fHighlighted)
		return;
	// Taken before scrolling, which may move the items; the new frame is taken after it.
	BRect old = ItemFrame(fHighlighted);
	if (old.IsValid())
		Invalidate(old);
	fHighlighted = index;
	ScrollIntoView(index);
	BRect now = ItemFrame(index);
	if (now.IsValid())
		Invalidate(now);
}

void MenuView::HighlightFirst()
{
	for (int32 i = 0; i < fMenu->CountItems(); i++) {
		if (Selectable(i)) {
			SetHighlighted(i);
			return;
		}
	}
}

void MenuView::OpenSubmenu(int32 index, bool highlightFirst)
{
	BMenuItem* item = fMenu->ItemAt(index);
	if (item == NULL || item->Submenu() == NULL)
		return;
	if (fSession->MenuAtLevel(fLevel + 1) == item->Submenu()) {
		if (highlightFirst) {
			// Already open: move the keys into it.
			fSession->CloseDeeperThan(fLevel + 1);
			// This submenu is now the deepest window, so the key goes there; with nothing
			// highlighted in it, its first choice lights up.
			char down = B_DOWN_ARROW;
			fSession->RouteKey(&down, 1, 0);
		}
		return;
	}
	BRect frame = ItemFrame(index);
	if (!frame.IsValid())
		return;
	// Beside the item, its first item level with it; the window keeps it on screen.
	BPoint where = ConvertToScreen(BPoint(Bounds().right - 1, frame.top - kBorder));
	fSession->OpenSubmenu(fLevel + 1, item->Submenu(), where, ConvertToScreen(Bounds()), highlightFirst);
}

void MenuView::Choose(int32 index)
{
	if (!Selectable(index))
		return;
	// The item is not invoked here; the session hands it to whoever opened the menu.
	fSession->Finish(fMenu->ItemAt(index));
}

void MenuView::MouseDown(BPoint where)
{
	// Lets the release count as a choice even without a drag.
	fSawDown = true;
	if (fMenu->CountItems() == 0) {
		fSession->Cancel();
		return;
	}
	if (int32 band = BandAt(where)) {
		ScrollItems(band);
		return;
	}
	int32 index = ItemAt(where);
	if (index >= 0 && Selectable(index)) {
		SetHighlighted(index);
		if (fMenu->ItemAt(index)->Submenu() != NULL)
			OpenSubmenu(index, false);
	}
}

void MenuView::MouseUp(BPoint where)
{
	// The release of the click that opened the menu, come here because the menu opened under
	// the pointer, chooses nothing; a release after a drag across the menu does.
	bool dragged = fSawDown || (fPointerSeen && where != fFirstPointer);
	fSawDown = false;
	if (!dragged) {
		// From here on a release at another point counts as a drag.
		fPointerSeen = true;
		fFirstPointer = where;
		return;
	}
	int32 index = ItemAt(where);
	if (index >= 0 && Selectable(index) && fMenu->ItemAt(index)->Submenu() == NULL)
		Choose(index);
}

void MenuView::MouseMoved(BPoint where, uint32 transit, const BMessage*)
{
	if (!fPointerSeen) {
		fPointerSeen = true;
		fFirstPointer = where;
	}
	if (transit == B_EXITED_VIEW || transit == B_OUTSIDE_VIEW || !Bounds().Contains(where)) {
		// The highlight and any submenu stay, so the pointer can cross into the submenu's window.
		RestOn(0);
		return;
	}
	int32 band = BandAt(where);
	RestOn(band);
	if (band != 0)
		return;
	int32 index = ItemAt(where);
	if (index < 0 || index == fHighlighted)
		return;
	if (!Selectable(index)) {
		// Crossing a separator changes nothing; a disabled item clears the highlight and closes
		// submenus.
		if (fMenu->ItemAt(index) != NULL && fMenu->ItemAt(index)->IsSeparator())
			return;
		SetHighlighted(-1);
		fSession->CloseDeeperThan(fLevel);
		return;
	}
	SetHighlighted(index);
	if (fMenu->ItemAt(index)->Submenu() != NULL)
		OpenSubmenu(index, false);
	else
		fSession->CloseDeeperThan(fLevel);
}

void MenuView::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes <= 0)
		return;
	int32 count = fMenu->CountItems();
	// Goes round the ends: with 5 items, up from 0 is (0 - 1 + 5) % 5 = 4. It tries each item
	// once, the starting one last, and gives -1 when none can be chosen or the menu is empty.
	auto step = [&](int32 from, int32 direction) {
		for (int32 n = 0; n < count; n++) {
			from = (from + direction + count) % count;
			if (Selectable(from))
				return from;
		}
		return int32(-1);
	};
	// The nearest item that can be chosen from index on, the given way first.
	auto nearest = [&](int32 index, int32 direction) {
		// Needs count > 0, or the clamp's bounds would cross. With 10 items, 12 is held to 9; if
		// that is disabled, the search down ends and the one up can find 8.
		for (int32 way : {direction, -direction}) {
			for (int32 i = std::clamp(index, int32(0), count - 1); i >= 0 && i < count; i += way) {
				if (Selectable(i))
					return i;
			}
		}
		return int32(-1);
	};
	switch (uint8(bytes[0])) {
		case B_UP_ARROW:
			// With no highlight, up starts from the first item and so wraps to the last.
			if (count > 0)
				SetHighlighted(step(fHighlighted < 0 ? 0 : fHighlighted, -1));
			fSession->CloseDeeperThan(fLevel);
			break;
		case B_DOWN_ARROW:
			if (count > 0)
				SetHighlighted(step(fHighlighted < 0 ? count - 1 : fHighlighted, 1));
			fSession->CloseDeeperThan(fLevel);
			break;
		case B_HOME:
			SetHighlighted(step(count - 1, 1));
			fSession->CloseDeeperThan(fLevel);
			break;
		case B_END:
			SetHighlighted(step(0, -1));
			fSession->CloseDeeperThan(fLevel);
			break;
		case B_PAGE_UP:
		case B_PAGE_DOWN: {
			if (count == 0)
				break;
			int32 direction = uint8(bytes[0]) == B_PAGE_UP ? -1 : 1;
			// One less than the items in view, so that one of them stays in sight: 2 to 10 shown
			// gives 8.
			int32 page = std::max(int32(1), LastShown() - fFirst);
			int32 from = fHighlighted < 0 ? fFirst : fHighlighted;
			SetHighlighted(nearest(from + direction * page, direction));
			fSession->CloseDeeperThan(fLevel);
			break;
		}
		case B_RIGHT_ARROW:
			if (fHighlighted >= 0 && fMenu->ItemAt(fHighlighted)->Submenu() != NULL)
				OpenSubmenu(fHighlighted, true);
			break;
		case B_LEFT_ARROW:
			// Closes this view's own window and any deeper one; the top menu ignores the key.
			if (fLevel > 0)
				fSession->CloseDeeperThan(fLevel - 1);
			break;
		case B_ENTER:
		case '\r':
		case B_SPACE:
			// An empty menu has nothing to choose, so the key just closes it.
			if (count == 0) {
				fSession->Cancel();
				break;
			}
			if (fHighlighted < 0)
				break;
			if (fMenu->ItemAt(fHighlighted)->Submenu() != NULL)
				OpenSubmenu(fHighlighted, true);
			else
				Choose(fHighlighted);
			break;
		case B_ESCAPE:
			if (fLevel > 0)
				fSession->CloseDeeperThan(fLevel - 1);
			else
				fSession->Cancel();
			break;
		default:
			break;
	}
}

void MenuView::DescribeAccessible(AccessibleNode* node, AccessibleNames*)
{
	node->role = AccessibleNode::kMenu;
	node->name = fMenu->Name() != NULL ? fMenu->Name() : "";
	node->Set(AccessibleNode::kFocusable, false);
	MenuAccessible::DescribeItems(fMenu, node, fHighlighted, true);
	// Children match item indices because separators get nodes too. DescribeItems gave the items
	// the whole menu's frame; here they get their own, and those scrolled out are not showing.
	for (int32 i = 0; i < int32(node->children.size()); i++) {
		BRect frame = ItemFrame(i);
		AccessibleNode& item = node->children[i];
		item.frame = frame.IsValid() ? ConvertToScreen(frame) : BRect();
		item.Set(AccessibleNode::kShowing, frame.IsValid());
		item.Set(AccessibleNode::kExpanded, item.Has(AccessibleNode::kExpandable)
			&& fSession->MenuAtLevel(fLevel + 1) == fMenu->SubmenuAt(i));
	}
}

void MenuView::DoAccessibleAction(const AccessibleAction& action)
{
	if (action.path.size() != 1 || action.name != "click")
		return;
	int32 index = action.path[0];
	BMenuItem* item = fMenu->ItemAt(index);
	if (item == NULL || !Selectable(index))
		return;
	// Scrolls the item into view first; OpenSubmenu needs a valid frame.
	SetHighlighted(index);
	if (item->Submenu() != NULL)
		OpenSubmenu(index, true);
	else
		Choose(index);
}
