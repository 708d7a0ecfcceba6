#include "MenuView.h"

#include "ControlLook.h"
#include "MenuSession.h"

#include <Menu.h>
#include <MenuItem.h>
#include <Window.h>

#include <algorithm>
#include <cmath>

namespace {

const float kBorder = 2;
const float kMarkRoom = 16;
const float kSubmenuRoom = 18;
const float kRightPadding = 12;
const float kSeparatorHeight = 7;

BFont MenuFont()
{
	return be_plain_font != NULL ? BFont(be_plain_font) : BFont();
}

} // namespace

MenuView::MenuView(BMenu* menu, std::shared_ptr<MenuSession> session, int32 level, float minWidth)
	: BView(BRect(0, 0, 0, 0), "menu", B_FOLLOW_ALL_SIDES, B_WILL_DRAW),
	  fMenu(menu),
	  fSession(session),
	  fLevel(level)
{
	BRect bounds;
	fFrames = Layout(menu, minWidth, &bounds);
	ResizeTo(bounds.Width(), bounds.Height());
	SetViewColor(ControlLook::Panel());
	SetLowColor(ControlLook::Panel());
}

MenuView::~MenuView()
{
}

std::vector<BRect> MenuView::Layout(const BMenu* menu, float minWidth, BRect* bounds)
{
	BFont font = MenuFont();
	font_height height;
	font.GetHeight(&height);
	float itemHeight = std::ceil(height.ascent) + std::ceil(height.descent) + 3;
	std::vector<BRect> frames;
	int32 count = menu->CountItems();
	bool row = menu->Layout() == B_ITEMS_IN_ROW;

	if (row) {
		float x = kBorder;
		for (int32 i = 0; i < count; i++) {
			BMenuItem* item = menu->ItemAt(i);
			float width = item->IsSeparator() ? kSeparatorHeight
				: std::ceil(font.StringWidth(item->Label())) + 16;
			frames.push_back(BRect(x, kBorder, x + width - 1, kBorder + itemHeight - 1));
			x += width;
		}
		*bounds = BRect(0, 0, std::max(x + kBorder, minWidth + 1) - 1, itemHeight + 2 * kBorder - 1);
		return frames;
	}

	float content = 0;
	for (int32 i = 0; i < count; i++) {
		BMenuItem* item = menu->ItemAt(i);
		if (item->IsSeparator())
			continue;
		float width = kMarkRoom + std::ceil(font.StringWidth(item->Label()))
			+ (item->Submenu() != NULL ? kSubmenuRoom : kRightPadding);
		content = std::max(content, width);
	}
	float width = std::max({content + 2 * kBorder, minWidth + 1, 40.0f});
	float y = kBorder;
	for (int32 i = 0; i < count; i++) {
		float h = menu->ItemAt(i)->IsSeparator() ? kSeparatorHeight : itemHeight;
		frames.push_back(BRect(kBorder, y, width - 1 - kBorder, y + h - 1));
		y += h;
	}
	if (count == 0)
		y += 4;
	*bounds = BRect(0, 0, width - 1, y + kBorder - 1);
	return frames;
}

void MenuView::Paint(BView* view, const BMenu* menu, const std::vector<BRect>& frames, int32 highlighted)
{
	BRect bounds = view->Bounds();
	view->SetHighColor(ControlLook::Panel());
	view->FillRect(bounds);
	ControlLook::StrokeFrame(view, bounds, ControlLook::DarkShadow());
	ControlLook::DrawBevel(view, bounds.InsetByCopy(1, 1), true);
	BFont font = MenuFont();
	view->SetFont(&font);

	for (int32 i = 0; i < menu->CountItems() && i < int32(frames.size()); i++) {
		BMenuItem* item = menu->ItemAt(i);
		BRect frame = frames[i];
		if (item->IsSeparator()) {
			float y = std::floor((frame.top + frame.bottom) / 2);
			view->SetHighColor(ControlLook::Shadow());
			view->StrokeLine(BPoint(frame.left + 2, y), BPoint(frame.right - 2, y));
			view->SetHighColor(ControlLook::Light());
			view->StrokeLine(BPoint(frame.left + 2, y + 1), BPoint(frame.right - 2, y + 1));
			continue;
		}
		bool lit = i == highlighted && item->IsEnabled();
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
			for (float d = 0; d <= 1; d++) {
				view->StrokeLine(BPoint(x, y + d - 1), BPoint(x + 2, y + 2 + d - 1));
				view->StrokeLine(BPoint(x + 2, y + 2 + d - 1), BPoint(x + 7, y - 3 + d - 1));
			}
		}
		float x = menu->Layout() == B_ITEMS_IN_ROW ? frame.left + 8 : frame.left + kMarkRoom;
		view->DrawString(item->Label(), BPoint(x, baseline));
		if (item->Submenu() != NULL && menu->Layout() != B_ITEMS_IN_ROW) {
			float cx = frame.right - 8;
			float cy = std::floor((frame.top + frame.bottom) / 2);
			for (int32 c = 0; c < 4; c++)
				view->StrokeLine(BPoint(cx + c - 2, cy - 3 + c), BPoint(cx + c - 2, cy + 3 - c));
		}
	}
	view->SetLowColor(ControlLook::Panel());
}

void MenuView::AttachedToWindow()
{
	BView::AttachedToWindow();
}

void MenuView::Draw(BRect)
{
	Paint(this, fMenu, fFrames, fHighlighted);
}

int32 MenuView::ItemAt(BPoint where) const
{
	for (int32 i = 0; i < int32(fFrames.size()); i++) {
		if (fFrames[i].Contains(where))
			return i;
	}
	return -1;
}

bool MenuView::Selectable(int32 index) const
{
	BMenuItem* item = fMenu->ItemAt(index);
	return item != NULL && !item->IsSeparator() && item->IsEnabled();
}

void MenuView::SetHighlighted(int32 index)
{
	if (index == fHighlighted)
		return;
	if (fHighlighted >= 0 && fHighlighted < int32(fFrames.size()))
		Invalidate(fFrames[fHighlighted]);
	fHighlighted = index;
	if (index >= 0 && index < int32(fFrames.size()))
		Invalidate(fFrames[index]);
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
			char down = B_DOWN_ARROW;
			fSession->RouteKey(&down, 1, 0);
		}
		return;
	}
	BRect subBounds;
	Layout(item->Submenu(), 0, &subBounds);
	BPoint where = ConvertToScreen(BPoint(Bounds().right - 1, fFrames[index].top - kBorder));
	BRect screen = screen_frame();
	if (screen.IsValid() && where.x + subBounds.Width() > screen.right)
		where.x = ConvertToScreen(BPoint(Bounds().left + 1, 0)).x - subBounds.Width() - 1;
	fSession->OpenSubmenu(fLevel + 1, item->Submenu(), where, highlightFirst);
}

void MenuView::Choose(int32 index)
{
	if (!Selectable(index))
		return;
	fSession->Finish(fMenu->ItemAt(index));
}

void MenuView::MouseDown(BPoint where)
{
	fSawDown = true;
	if (fMenu->CountItems() == 0) {
		fSession->Cancel();
		return;
	}
	int32 index = ItemAt(where);
	fPressed = index;
	if (index >= 0 && Selectable(index)) {
		SetHighlighted(index);
		if (fMenu->ItemAt(index)->Submenu() != NULL)
			OpenSubmenu(index, false);
	}
}

void MenuView::MouseUp(BPoint where)
{
	int32 index = ItemAt(where);
	fSawDown = false;
	fPressed = -1;
	if (index >= 0 && Selectable(index) && fMenu->ItemAt(index)->Submenu() == NULL)
		Choose(index);
}

void MenuView::MouseMoved(BPoint where, uint32, const BMessage*)
{
	if (!Bounds().Contains(where))
		return;
	int32 index = ItemAt(where);
	if (index < 0 || index == fHighlighted)
		return;
	if (!Selectable(index)) {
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
	auto step = [&](int32 from, int32 direction) {
		for (int32 n = 0; n < count; n++) {
			from = (from + direction + count) % count;
			if (Selectable(from))
				return from;
		}
		return int32(-1);
	};
	switch (uint8(bytes[0])) {
		case B_UP_ARROW:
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
			break;
		case B_END:
			SetHighlighted(step(0, -1));
			break;
		case B_RIGHT_ARROW:
			if (fHighlighted >= 0 && fMenu->ItemAt(fHighlighted)->Submenu() != NULL)
				OpenSubmenu(fHighlighted, true);
			break;
		case B_LEFT_ARROW:
			if (fLevel > 0)
				fSession->CloseDeeperThan(fLevel - 1);
			break;
		case B_ENTER:
		case '\r':
		case B_SPACE:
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
