/*
 * Draws a labelled pop-up button and runs its menu through a MenuSession. A click, a key or an
 * accessibility action leads to OpenMenu, which replaces the last session with a new one; while
 * that is open, keys that reach the field are passed on to it. The session reports its end with a
 * kDone message, and ChoiceMade then checks, marks and invokes the item. An accessible click on an
 * item goes straight to ChoiceMade without a session. fSession stays set after a menu closes, so
 * IsMenuOpen asks the session itself.
 */
#include <MenuField.h>

#include "AccessibleNode.h"
#include "MenuAccessible.h"

#include "ControlLook.h"
#include "MenuSession.h"

#include <Menu.h>
#include <MenuItem.h>
#include <Message.h>
#include <Window.h>

#include <algorithm>
#include <cmath>

namespace {

const float kTextInset = 5;
const float kArrowWidth = 5;

// Searches the menu and its submenus, depth first. wanted is only compared, so it may point to an
// item that has since been deleted.
bool Holds(const BMenu* menu, const BMenuItem* wanted)
{
	for (int32 i = 0; i < menu->CountItems(); i++) {
		BMenuItem* item = menu->ItemAt(i);
		if (item == wanted || (item->Submenu() != NULL && Holds(item->Submenu(), wanted)))
			return true;
	}
	return false;
}

} // namespace

BMenuField::BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
	uint32 resizingMode, uint32 flags)
	: BView(frame, name, resizingMode, flags),
	  fMenu(menu),
	  fLabel(label != NULL ? label : "")
{
	// A label 41.3 wide puts the button at 42 + 6 = 48; without a label the divider stays 0.
	if (!fLabel.empty())
		fDivider = std::ceil(StringWidth(fLabel.c_str())) + 6;
}

BMenuField::~BMenuField()
{
	// The session's windows work on fMenu from their own threads, so they must be gone before it
	// is deleted.
	if (fSession != NULL)
		fSession->CloseAndWait();
	delete fMenu;
}

BMenu* BMenuField::Menu() const
{
	return fMenu;
}

const char* BMenuField::Label() const
{
	return fLabel.empty() ? NULL : fLabel.c_str();
}

void BMenuField::SetLabel(const char* label)
{
	// The divider is left as it was; SetDivider makes room for a longer label.
	fLabel = label != NULL ? label : "";
	Invalidate();
}

void BMenuField::SetDivider(float divider)
{
	fDivider = std::max(0.0f, divider);
	Invalidate();
}

float BMenuField::Divider() const
{
	return fDivider;
}

void BMenuField::SetEnabled(bool on)
{
	if (on == fEnabled)
		return;
	fEnabled = on;
	// A disabled field must not leave its menu up to be chosen from.
	if (!on && IsMenuOpen())
		fSession->Cancel();
	Invalidate();
}

bool BMenuField::IsEnabled() const
{
	return fEnabled;
}

const char* BMenuField::MenuLabel() const
{
	if (fMenu == NULL)
		return "";
	if (fMenu->IsLabelFromMarked()) {
		BMenuItem* marked = fMenu->FindMarked();
		if (marked != NULL)
			return marked->Label();
	}
	return fMenu->Name() != NULL ? fMenu->Name() : "";
}

float BMenuField::ButtonWidth() const
{
	// Inset, text, inset, arrow, inset: text 60.2 wide gives 5 + 61 + 5 + 5 + 5 = 81 pixels.
	return kTextInset + std::ceil(StringWidth(MenuLabel())) + kTextInset + kArrowWidth + kTextInset;
}

void BMenuField::AttachedToWindow()
{
	if (Parent() != NULL) {
		SetViewColor(Parent()->ViewColor());
		SetLowColor(Parent()->ViewColor());
	}
	// Items with no target of their own send their messages to this window.
	if (fMenu != NULL)
		fMenu->SetTargetWindow(Window());
	float width, height;
	GetPreferredSize(&width, &height);
	BRect bounds = Bounds();
	// The field grows to its preferred size here but does not shrink to it.
	if (bounds.Width() < width || bounds.Height() < height)
		ResizeTo(std::max(bounds.Width(), width), std::max(bounds.Height(), height));
	BView::AttachedToWindow();
}

void BMenuField::Draw(BRect)
{
	BRect bounds = Bounds();
	SetHighColor(ViewColor());
	FillRect(bounds);
	rgb_color textColor = fEnabled ? ControlLook::Text() : ControlLook::DisabledText();
	float baseline = ControlLook::CenteredBaseline(this, bounds);
	if (!fLabel.empty()) {
		SetHighColor(textColor);
		SetLowColor(ViewColor());
		DrawString(fLabel.c_str(), BPoint(bounds.left, baseline));
	}

	bool open = IsMenuOpen();
	BRect button(bounds.left + fDivider, bounds.top, bounds.right, bounds.bottom);
	ControlLook::StrokeFrame(this, button, fEnabled ? ControlLook::DarkShadow() : ControlLook::Shadow());
	BRect face = button.InsetByCopy(1, 1);
	rgb_color faceColor = open ? ControlLook::Mix(ControlLook::ButtonFace(), ControlLook::Shadow(), 0.45f)
		: ControlLook::ButtonFace();
	SetHighColor(faceColor);
	FillRect(face);
	ControlLook::DrawBevel(this, face, !open);

	const char* text = MenuLabel();
	// The face lies one pixel inside the button, so the text starts kTextInset from the button's
	// edge.
	float x = face.left + kTextInset - 1;
	SetHighColor(textColor);
	SetLowColor(faceColor);
	DrawString(text, BPoint(x, baseline));

	// A small triangle pointing down at the right.
	float cx = face.right - kTextInset - std::floor(kArrowWidth / 2) + 1;
	float cy = std::floor((face.top + face.bottom) / 2) - 1;
	SetHighColor(fEnabled ? ControlLook::DarkShadow() : ControlLook::Shadow());
	// Rows of 5, 3 and 1 pixels; the widest is kArrowWidth.
	for (int32 row = 0; row < 3; row++)
		StrokeLine(BPoint(cx - 2 + row, cy + row), BPoint(cx + 2 - row, cy + row));

	if (IsFocus() && fEnabled && Window() != NULL && Window()->IsActive()) {
		SetHighColor(ControlLook::Focus());
		// Kept inside the face when the baseline lies low.
		float y = std::min(baseline + 2, face.bottom - 1);
		StrokeLine(BPoint(x, y), BPoint(x + std::ceil(StringWidth(text)) - 1, y));
	}
	SetLowColor(ViewColor());
}

void BMenuField::MouseDown(BPoint where)
{
	// A click leaves the keyboard focus where it is: the view that had it keeps it after the
	// choice (Tab still reaches the field, and keys open the menu then).
	if (!fEnabled || where.x < fDivider)
		return;
	if (IsMenuOpen()) {
		fSession->Cancel();
		return;
	}
	fOpenedByKey = false;
	OpenMenu();
}

void BMenuField::KeyDown(const char* bytes, int32 numBytes)
{
	if (IsMenuOpen()) {
		int32 modifiers = 0;
		if (Window() != NULL && Window()->CurrentMessage() != NULL)
			Window()->CurrentMessage()->FindInt32("modifiers", &modifiers);
		fSession->RouteKey(bytes, numBytes, modifiers);
		return;
	}
	if (fEnabled && numBytes == 1
		&& (bytes[0] == B_SPACE || bytes[0] == B_ENTER || bytes[0] == '\r' || bytes[0] == B_DOWN_ARROW)) {
		fOpenedByKey = true;
		OpenMenu();
		return;
	}
	BView::KeyDown(bytes, numBytes);
}

void BMenuField::MakeFocus(bool focus)
{
	// Also called on the view losing the focus after the window has moved it on.
	if (focus && IsFocus())
		return;
	BView::MakeFocus(focus);
	Invalidate();
}

void BMenuField::GetPreferredSize(float* width, float* height)
{
	// A BRect's Width is one less than the pixels it covers, hence the - 1.
	if (width != NULL)
		*width = fDivider + ButtonWidth() - 1;
	if (height != NULL)
		*height = ControlLook::LineHeight(this) + 3;
}

void BMenuField::MessageReceived(BMessage* message)
{
	if (message->what == MenuSession::kDone) {
		// Stays NULL when the session ended without a choice.
		void* item = NULL;
		message->FindPointer("item", &item);
		ChoiceMade(static_cast<BMenuItem*>(item));
		return;
	}
	BView::MessageReceived(message);
}

void BMenuField::OpenMenu()
{
	if (Window() == NULL || fMenu == NULL || IsMenuOpen())
		return;
	// An ended session may still have windows closing; they are waited for before new ones show
	// the same menu.
	if (fSession != NULL)
		fSession->CloseAndWait();
	fSession = std::make_shared<MenuSession>(fMenu, BMessenger(this));
	BPoint where = ConvertToScreen(BPoint(Bounds().left + fDivider, Bounds().bottom + 1));
	// When opened by key, the first item is highlighted at once, ready for the next key.
	fSession->Open(where, ButtonWidth() - 1, fOpenedByKey);
	Invalidate();
}

bool BMenuField::IsMenuOpen() const
{
	return fSession != NULL && fSession->IsOpen();
}

BMenuItem* BMenuField::Chosen() const
{
	if (fMenu == NULL)
		return NULL;
	BMenuItem* marked = fMenu->FindMarked();
	if (marked != NULL)
		return marked;
	return fChosen != NULL && Holds(fMenu, fChosen) ? fChosen : NULL;
}

void BMenuField::ChoiceMade(BMenuItem* item)
{
	// Needed even without a choice: the button was drawn pressed while the menu was open.
	Invalidate();
	// The item may have been removed between the choice and the arrival of the message.
	if (item == NULL || fMenu == NULL || !Holds(fMenu, item))
		return;
	fChosen = item;
	if (item->Menu() != NULL && item->Menu()->IsRadioMode())
		item->SetMarked(true);
	item->Invoke();
	// The newly marked label may be longer than the last one; the field only grows to fit it.
	if (fMenu->IsLabelFromMarked()) {
		float width, height;
		GetPreferredSize(&width, &height);
		if (Bounds().Width() < width)
			ResizeTo(width, Bounds().Height());
	}
}

void BMenuField::DescribeAccessible(AccessibleNode* node, AccessibleNames*)
{
	node->role = AccessibleNode::kComboBox;
	node->name = !fLabel.empty() ? fLabel : MenuLabel();
	node->Set(AccessibleNode::kEnabled, fEnabled);
	node->Set(AccessibleNode::kExpandable, true);
	node->Set(AccessibleNode::kExpanded, IsMenuOpen());
	node->actions = {"open"};
	if (fMenu != NULL) {
		AccessibleNode& menu = node->AddChild(AccessibleNode::kMenu, fMenu->Name() != NULL ? fMenu->Name() : "");
		menu.identity = fMenu;
		menu.frame = node->frame;
		menu.Set(AccessibleNode::kEnabled, fEnabled);
		node->hasSelection = true;
		// Described even while closed, so that an item can be clicked without opening the menu.
		MenuAccessible::DescribeItems(fMenu, &menu, -1, false, Chosen());
	}
}

void BMenuField::DoAccessibleAction(const AccessibleAction& action)
{
	if (!fEnabled)
		return;
	if (action.path.empty() && action.name == "open") {
		if (!IsMenuOpen()) {
			fOpenedByKey = true;
			OpenMenu();
		}
		return;
	}
	// A person chosen from the closed menu, as from the open one.
	if (action.name != "click" || action.path.size() < 2 || action.path[0] != 0 || fMenu == NULL)
		return;
	// path[0] is the menu node that DescribeAccessible adds, so the item's own path starts at 1.
	BMenuItem* item = MenuAccessible::ItemAt(fMenu, action.path, 1);
	if (item != NULL && item->Submenu() == NULL && item->IsEnabled() && !item->IsSeparator())
		ChoiceMade(item);
}
