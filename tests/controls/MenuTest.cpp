/*
 * Checks menus, menu items and the menu field, first as plain objects and then as windows on a
 * headless display. The plain tests read the structure, size and marks of a menu directly. The
 * fixture tests put a field with a filled pop-up menu in a recording window, send clicks, moves
 * and keys to the display's surfaces, and judge the result by the number of open pop-ups and by
 * the messages the window received. Input is handled asynchronously, so a test waits for the
 * pop-up count, a message or a sync before it looks at the outcome. The last test drives a pop-up
 * without a field, from a second thread.
 */
#include "ControlsTest.h"

#include <AppDefs.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <MenuView.h>
#include <MenuWindow.h>
#include <PopUpMenu.h>
#include <TextControl.h>

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <thread>
#include <string>

namespace {

// The code every person item sends. The tests wait for it and count it to learn whether an item
// was chosen, and the email string then tells which one.
const uint32 kPerson = 'mper';

BMenuItem* Person(const char* name)
{
	BMessage* message = new BMessage(kPerson);
	message->AddString("email", (std::string(name) + "@example.org").c_str());
	return new BMenuItem(name, message, 0, 0);
}

// The program's way of filling the menu: groups inserted at the top, the others appended.
// The scan meets p1 (g1), p2, p3 (g2), p4 (g1), p5.
void Fill(BMenu* menu)
{
	// The separator goes in first, so that groups inserted at 0 stay above it and persons appended
	// at the end stay below it.
	menu->AddSeparatorItem();
	struct Entry {
		const char* name;
		const char* group;
	} entries[] = {{"p1", "g1"}, {"p2", NULL}, {"p3", "g2"}, {"p4", "g1"}, {"p5", NULL}};
	for (const Entry& entry : entries) {
		BMenuItem* item = Person(entry.name);
		if (entry.group == NULL) {
			menu->AddItem(item, menu->CountItems());
			continue;
		}
		// FindItem also searches submenus and returns the first match, which may be a person with
		// the group's name. Such an item has no submenu, hence the second half of the test below.
		BMenuItem* group = menu->FindItem(entry.group);
		if (group != NULL && group->Submenu() != NULL) {
			group->Submenu()->AddItem(item);
		} else {
			BMenu* submenu = new BMenu(entry.group, B_ITEMS_IN_COLUMN);
			submenu->AddItem(item);
			// Each new group goes to the very top, so the later group comes first: g1 is inserted
			// at 0, then g2 pushes it to 1. The final indices are g2 0, g1 1, separator 2, p2 3,
			// p5 4, and the tests below rely on them.
			menu->AddItem(submenu, 0);
		}
	}
}

// Flattens a menu into one string so that a single comparison checks order and nesting. A submenu
// follows its item in parentheses through recursion, and a separator becomes "-".
std::string Labels(const BMenu* menu)
{
	std::string labels;
	for (int32 i = 0; i < menu->CountItems(); i++) {
		BMenuItem* item = menu->ItemAt(i);
		if (!labels.empty())
			labels += " ";
		// The separator is recognized first, so its label is not read; appending a null label to a
		// string would be undefined.
		labels += item->IsSeparator() ? "-" : item->Label();
		if (item->Submenu() != NULL)
			labels += "(" + Labels(item->Submenu()) + ")";
	}
	return labels;
}

TEST(MenuTest, AddingAtTheTopAndFindingAcrossSubmenus)
{
	BPopUpMenu menu("To:", true, true, B_ITEMS_IN_COLUMN);
	// Switching radio mode off has to leave the label-from-marked setting given to the constructor
	// as it was.
	menu.SetRadioMode(false);
	EXPECT_FALSE(menu.IsRadioMode());
	EXPECT_TRUE(menu.IsLabelFromMarked());
	Fill(&menu);
	EXPECT_EQ(Labels(&menu), "g2(p3) g1(p1 p4) - p2 p5");
	// Only the top level counts: two groups, the separator and two persons make 5, without p1, p3
	// and p4.
	EXPECT_EQ(menu.CountItems(), 5);

	BMenuItem* p4 = menu.FindItem("p4");
	ASSERT_NE(p4, nullptr);
	EXPECT_EQ(p4->Menu(), menu.SubmenuAt(1));
	EXPECT_EQ(p4->Menu()->Supermenu(), &menu);
	EXPECT_EQ(menu.FindItem("g1"), menu.ItemAt(1));
	EXPECT_EQ(menu.FindItem("g1")->Submenu(), menu.SubmenuAt(1));
	EXPECT_EQ(menu.FindItem("nobody"), nullptr);
	// A search by message code goes down into submenus in item order, so it meets p3 inside g2
	// before p2 at the top level.
	EXPECT_EQ(menu.FindItem(kPerson), menu.SubmenuAt(0)->ItemAt(0));

	// A person named like a later group is found first, and has no submenu.
	menu.AddItem(Person("g3"), 0);
	BMenu* g3 = new BMenu("g3");
	menu.AddItem(g3);
	EXPECT_EQ(menu.FindItem("g3"), menu.ItemAt(0));
	EXPECT_EQ(menu.FindItem("g3")->Submenu(), nullptr);
	EXPECT_EQ(menu.IndexOf(g3), menu.CountItems() - 1);

	// The cast picks the overload that takes an index; a bare 0 could also stand for a null item
	// pointer. The removed item belongs to the caller, who deletes it.
	BMenuItem* removed = menu.RemoveItem(int32(0));
	EXPECT_STREQ(removed->Label(), "g3");
	delete removed;
	// With the person gone, the same search reaches the group that was hidden behind it.
	EXPECT_EQ(menu.FindItem("g3")->Submenu(), g3);
}

TEST(MenuTest, ItemsOwnTheirMessagesAndSubmenusAndRadioModeMarksOne)
{
	BMenu menu("m");
	menu.SetRadioMode(true);
	BMenuItem* a = new BMenuItem("a", new BMessage('a'));
	BMenuItem* b = new BMenuItem("b", new BMessage('b'));
	menu.AddItem(a);
	menu.AddItem(b);
	a->SetMarked(true);
	// Marking b in radio mode has to unmark a, without any call on a itself.
	b->SetMarked(true);
	EXPECT_FALSE(a->IsMarked());
	EXPECT_EQ(menu.FindMarked(), b);
	EXPECT_TRUE(menu.ItemAt(0)->IsEnabled());
	menu.AddSeparatorItem();
	EXPECT_TRUE(menu.ItemAt(2)->IsSeparator());
	EXPECT_FALSE(menu.ItemAt(2)->IsEnabled());
	char label[16] = "copied";
	BMenuItem* c = new BMenuItem(label, NULL);
	// Overwriting the buffer shows whether the item made its own copy of the label or kept the
	// pointer.
	strcpy(label, "changed");
	EXPECT_STREQ(c->Label(), "copied");
	// This item was never added to a menu, so no menu deletes it.
	delete c;
}

// A menu keeps its layout and the count of its marked items between changes: both follow each
// change.
TEST(MenuTest, SizeAndMarkFollowEveryChange)
{
	BMenu menu("m");
	BMenuItem* a = new BMenuItem("a", NULL);
	menu.AddItem(a);
	menu.AddItem(new BMenuItem("b", NULL));
	float width, height, wider, taller;
	// Asking for the size here makes the menu compute its layout before the label changes; a
	// layout kept from this call would make the next answer wrong.
	menu.GetPreferredSize(&width, &height);
	a->SetLabel("a label much longer than the others");
	menu.GetPreferredSize(&wider, &taller);
	EXPECT_GT(wider, width);
	EXPECT_EQ(taller, height);
	BMenuItem* c = new BMenuItem("c", NULL);
	// The mark is set before the item has a menu, so the menu has to take it into account when the
	// item is added, and drop it again on removal.
	c->SetMarked(true);
	menu.AddItem(c);
	menu.GetPreferredSize(&width, &taller);
	// The label "c" is shorter than the long one of a, so the new item adds a row but no width.
	EXPECT_EQ(width, wider);
	EXPECT_GT(taller, height);
	EXPECT_EQ(menu.FindMarked(), c);
	menu.RemoveItem(c);
	menu.GetPreferredSize(&width, &taller);
	EXPECT_EQ(taller, height);
	EXPECT_EQ(menu.FindMarked(), nullptr);

	// Radio mode keeps the first of the marked items.
	menu.AddItem(c);
	a->SetMarked(true);
	menu.SetRadioMode(true);
	EXPECT_EQ(menu.FindMarked(), a);
	EXPECT_FALSE(c->IsMarked());
	// Radio mode allows no marked item at all; it only rules out two.
	a->SetMarked(false);
	EXPECT_EQ(menu.FindMarked(), nullptr);
	c->SetMarked(true);
	EXPECT_EQ(menu.FindMarked(), c);
}

// Holds a shown window with one menu field, whose menu is filled by Fill with radio mode off.
// Tests address items by index through frames, which matches the menu only as long as its items
// stay as Fill left them.
class MenuFieldTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		window = new RecordingWindow();
		BView* panel = AddPanel(window);
		menu = new BPopUpMenu("To:", true, true, B_ITEMS_IN_COLUMN);
		menu->SetRadioMode(false);
		Fill(menu);
		// The frame given is only 4 wide, from 10 to 14, so the field has to widen itself to show
		// its title.
		field = new BMenuField(BRect(10, 6, 14, 22), "", NULL, menu, B_FOLLOW_LEFT | B_FOLLOW_TOP,
			B_WILL_DRAW | B_NAVIGABLE);
		panel->AddChild(field);
		id = ShowAndWait(window);
		ASSERT_GE(id, 0);
		BRect bounds;
		// The layout is computed with the menu view's own function, so the tests click where the
		// items are drawn without fixed coordinates.
		frames = MenuView::Layout(menu, 0, &bounds);
	}

	void TearDown() override
	{
		// Pop-ups a test left open are asked to quit and waited for before their parent window
		// goes. The surface limit is put back last because the display outlives the test, and one
		// test lowers it.
		for (const HeadlessSurfaceInfo& popup : Popups())
			Display()->Post(popup.id, BMessage(B_QUIT_REQUESTED), false);
		WaitForPopups(0);
		QuitWindow(window);
		Display()->SetSurfaceLimit(16384);
	}

	// The middle of item index of a menu laid out like the top menu.
	BPoint ItemCenter(const std::vector<BRect>& of, int32 index)
	{
		// Rounding down gives a whole pixel: edges 0 and 9 have their middle at 4.5, which becomes
		// 4.
		BRect r = of[index];
		return BPoint(std::floor((r.left + r.right) / 2), std::floor((r.top + r.bottom) / 2));
	}

	// Returns the surface id of the opened menu, or -1 when no pop-up appears. It waits for
	// exactly one pop-up, so earlier ones must be gone before it is called.
	int32 OpenByClick()
	{
		Display()->Click(id, BPoint(15, 14));
		if (!WaitForPopups(1))
			return -1;
		return Popups()[0].id;
	}

	RecordingWindow* window = nullptr;
	BPopUpMenu* menu = nullptr;
	BMenuField* field = nullptr;
	std::vector<BRect> frames;
	int32 id = -1;
};

TEST_F(MenuFieldTest, FieldShowsTheTitleAndTakesTheRoomItNeeds)
{
	RunOnWindow(window, [&] {
		EXPECT_STREQ(field->MenuLabel(), "To:");
		EXPECT_EQ(field->Label(), nullptr);
		EXPECT_EQ(field->Menu(), menu);
		EXPECT_EQ(field->Frame().LeftTop(), BPoint(10, 6));
		EXPECT_GT(field->Frame().Width(), field->StringWidth("To:") + 6);
		// The bound of 48 is where the focus test below places its text control, so the grown
		// field must end before it.
		EXPECT_LT(field->Frame().right, 48);
		EXPECT_EQ(field->Frame().bottom, 22);
	});
	SaveFrame(window, "controls-menu-field");
}

TEST_F(MenuFieldTest, ClickOpensAPopupBelowTheFieldAndChoosingPostsToTheWindow)
{
	int32 popup = OpenByClick();
	ASSERT_GE(popup, 0);
	HeadlessSurfaceInfo info;
	ASSERT_EQ(Display()->GetSurface(popup, &info), B_OK);
	EXPECT_EQ(info.kind, SURFACE_POPUP);
	EXPECT_EQ(info.parent, id);
	BRect fieldFrame;
	// The lambda fills a local captured by reference, which is read right after the call.
	RunOnWindow(window, [&] { fieldFrame = field->ConvertToScreen(field->Bounds()); });
	EXPECT_EQ(info.frame.left, fieldFrame.left);
	// The edges of a BRect are inclusive, so the first row below the field is its bottom plus 1.
	EXPECT_EQ(info.frame.top, fieldFrame.bottom + 1);
	EXPECT_GE(info.frame.Width(), fieldFrame.Width());
	ASSERT_EQ(Display()->WaitForFrame(popup, 0, kWait), B_OK);
	Display()->SaveFrame(popup, TestOutputPath("controls-popup").c_str());

	Display()->Click(popup, ItemCenter(frames, 3)); // p2
	BMessage chosen;
	ASSERT_TRUE(window->WaitFor(kPerson, &chosen));
	EXPECT_STREQ(chosen.FindString("email"), "p2@example.org");
	EXPECT_TRUE(WaitForPopups(0));
	// Radio mode is off: nothing is marked and the field keeps its title.
	RunOnWindow(window, [&] {
		EXPECT_EQ(menu->FindMarked(), nullptr);
		EXPECT_STREQ(field->MenuLabel(), "To:");
	});
}

TEST_F(MenuFieldTest, KeysOpenTheMenuAndWalkIntoASubmenu)
{
	RunOnWindow(window, [&] { field->MakeFocus(true); });
	const char down[] = {B_DOWN_ARROW, 0};
	const char right[] = {B_RIGHT_ARROW, 0};
	const char left[] = {B_LEFT_ARROW, 0};
	Display()->PressKey(id, down);
	ASSERT_TRUE(WaitForPopups(1));
	int32 top = Popups()[0].id;
	// The first item, g2, is lit; Down moves to g1, Right opens it with p1 lit.
	Display()->PressKey(top, down);
	Display()->PressKey(top, right);
	ASSERT_TRUE(WaitForPopups(2));
	HeadlessSurfaceInfo topInfo, subInfo;
	Display()->GetSurface(top, &topInfo);
	Display()->GetSurface(Popups()[1].id, &subInfo);
	EXPECT_GE(subInfo.frame.left, topInfo.frame.right - 2);
	// Left closes the submenu; Right opens it again; Down moves to p4; Enter, sent to the top
	// menu, reaches the submenu and chooses.
	Display()->PressKey(top, left);
	// Waiting for the submenu to go matters here: without it, the next wait for two pop-ups could
	// be met by the old submenu.
	ASSERT_TRUE(WaitForPopups(1));
	Display()->PressKey(top, right);
	ASSERT_TRUE(WaitForPopups(2));
	// The submenu was opened with p1 lit, so one Down lights p4.
	Display()->PressKey(Popups()[1].id, down);
	Display()->PressKey(top, "\n");
	BMessage chosen;
	ASSERT_TRUE(window->WaitFor(kPerson, &chosen));
	EXPECT_STREQ(chosen.FindString("email"), "p4@example.org");
	EXPECT_TRUE(WaitForPopups(0));
}

TEST_F(MenuFieldTest, HoverOpensASubmenuBesideItsItem)
{
	int32 popup = OpenByClick();
	ASSERT_GE(popup, 0);
	Display()->MouseMoved(popup, ItemCenter(frames, 1)); // g1
	ASSERT_TRUE(WaitForPopups(2));
	HeadlessSurfaceInfo topInfo, subInfo;
	Display()->GetSurface(popup, &topInfo);
	Display()->GetSurface(Popups()[1].id, &subInfo);
	EXPECT_GE(subInfo.frame.left, topInfo.frame.right - 2);
	// The frames are relative to the menu, so the pop-up's top is added to get screen coordinates.
	// With the pop-up at 100 and g1 at 20 inside it, the submenu starts at 118.
	EXPECT_EQ(subInfo.frame.top, topInfo.frame.top + frames[1].top - 2);
	// Over an item without a submenu, the submenu closes; back over g1 it opens again.
	Display()->MouseMoved(popup, ItemCenter(frames, 4));
	ASSERT_TRUE(WaitForPopups(1));
	Display()->MouseMoved(popup, ItemCenter(frames, 1));
	ASSERT_TRUE(WaitForPopups(2));
	int32 sub = Popups()[1].id;
	BRect bounds;
	std::vector<BRect> subFrames = MenuView::Layout(menu->SubmenuAt(1), 0, &bounds);
	ASSERT_EQ(Display()->WaitForFrame(sub, 0, kWait), B_OK);
	Display()->SaveFrame(sub, TestOutputPath("controls-submenu").c_str());
	Display()->Click(sub, ItemCenter(subFrames, 0));
	BMessage chosen;
	ASSERT_TRUE(window->WaitFor(kPerson, &chosen));
	EXPECT_STREQ(chosen.FindString("email"), "p1@example.org");
	EXPECT_TRUE(WaitForPopups(0));
}

TEST_F(MenuFieldTest, EscapeAndClicksOutsideClose)
{
	int32 popup = OpenByClick();
	ASSERT_GE(popup, 0);
	const char escape[] = {B_ESCAPE, 0};
	Display()->PressKey(popup, escape);
	EXPECT_TRUE(WaitForPopups(0));

	// A click outside, as the display reports it to a pop-up that has the pointer.
	popup = OpenByClick();
	ASSERT_GE(popup, 0);
	Display()->MouseDown(popup, BPoint(-20, -20));
	EXPECT_TRUE(WaitForPopups(0));

	// The display takes the focus away from the pop-ups.
	popup = OpenByClick();
	ASSERT_GE(popup, 0);
	// Hovering g2 opens its submenu first, so that the loss of focus has to close two pop-ups, not
	// one.
	Display()->MouseMoved(popup, ItemCenter(frames, 0));
	ASSERT_TRUE(WaitForPopups(2));
	BMessage deactivated(B_WINDOW_ACTIVATED);
	deactivated.AddBool("active", false);
	Display()->Post(popup, deactivated, false);
	EXPECT_TRUE(WaitForPopups(0));

	// A click on the field while open closes it too.
	popup = OpenByClick();
	ASSERT_GE(popup, 0);
	Display()->Click(id, BPoint(15, 14));
	EXPECT_TRUE(WaitForPopups(0));
	// The window works off what is queued before the count is read; otherwise a message still on
	// its way would be missed.
	SyncWindow(window);
	EXPECT_EQ(window->Count(kPerson), 0);
}

TEST_F(MenuFieldTest, SeparatorsAndDisabledItemsAreNotChosen)
{
	RunOnWindow(window, [&] { menu->ItemAt(4)->SetEnabled(false); });
	int32 popup = OpenByClick();
	ASSERT_GE(popup, 0);
	Display()->Click(popup, ItemCenter(frames, 2)); // the separator
	Display()->Click(popup, ItemCenter(frames, 4)); // p5, disabled
	SyncWindow(window);
	// A click on an item that cannot be chosen leaves the menu open.
	EXPECT_EQ(Popups().size(), 1u);
	EXPECT_EQ(window->Count(kPerson), 0);
}

TEST_F(MenuFieldTest, EmptyMenuShowsAnEmptyPopupThatAnyClickCloses)
{
	RunOnWindow(window, [&] {
		// Removal hands the item over, so each one is deleted here. Taking index 0 works until the
		// end because the others move up. The stored frames no longer apply afterwards, so the
		// click below uses a fixed point.
		while (menu->CountItems() > 0)
			delete menu->RemoveItem(int32(0));
	});
	int32 popup = OpenByClick();
	ASSERT_GE(popup, 0);
	HeadlessSurfaceInfo info;
	Display()->GetSurface(popup, &info);
	EXPECT_GT(info.frame.Height(), 2);
	Display()->Click(popup, BPoint(5, 3));
	EXPECT_TRUE(WaitForPopups(0));
}

TEST_F(MenuFieldTest, LabelFromMarkedShowsTheChosenItemInRadioMode)
{
	// SetUp turned radio mode off. With it on, the choice is marked, and the field shows the
	// marked item's label in place of "To:".
	RunOnWindow(window, [&] { menu->SetRadioMode(true); });
	int32 popup = OpenByClick();
	ASSERT_GE(popup, 0);
	Display()->Click(popup, ItemCenter(frames, 4)); // p5
	ASSERT_TRUE(window->WaitFor(kPerson));
	RunOnWindow(window, [&] {
		EXPECT_EQ(menu->FindMarked(), menu->ItemAt(4));
		EXPECT_STREQ(field->MenuLabel(), "p5");
	});
}

// A menu may open under the pointer, and the release of the click that opened it then reaches
// the menu: it chooses nothing. A release after a drag across the menu chooses.
TEST_F(MenuFieldTest, TheReleaseOfTheOpeningClickChoosesNothingButADragDoes)
{
	struct Event {
		bool up; // else a move
		int32 item;
	};
	struct Case {
		const char* name;
		std::vector<Event> events;
		bool chooses;
	};
	// The first move only tells where the pointer came in, so a release on that same item is still
	// part of the opening click. The third case enters over g2 and moves on to p2, which makes it
	// a drag.
	const Case cases[] = {
		{"release before any move", {{true, 3}}, false},
		{"release where the pointer came in", {{false, 3}, {true, 3}}, false},
		{"drag to another item", {{false, 0}, {false, 3}, {true, 3}}, true},
	};
	// The window's count runs on over the cases, so the expected total is kept here: 0 after the
	// first two cases, 1 after the third.
	int32 chosen = 0;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		int32 popup = OpenByClick();
		ASSERT_GE(popup, 0);
		for (const Event& event : c.events) {
			if (event.up)
				Display()->MouseUp(popup, ItemCenter(frames, event.item));
			else
				Display()->MouseMoved(popup, ItemCenter(frames, event.item));
		}
		if (c.chooses) {
			BMessage message;
			ASSERT_TRUE(window->WaitFor(kPerson, &message, ++chosen));
			EXPECT_STREQ(message.FindString("email"), "p2@example.org");
			EXPECT_TRUE(WaitForPopups(0));
			continue;
		}
		MenuWindow* menuWindow = nullptr;
		BMessenger target;
		ASSERT_EQ(Display()->GetTarget(popup, &target), B_OK);
		// The pop-up's window is reached through its messenger, as the test needs the object
		// itself to sync with it.
		menuWindow = dynamic_cast<MenuWindow*>(target.Target(nullptr));
		ASSERT_NE(menuWindow, nullptr);
		// The menu's window is synced first, so that a message it posts is already queued when the
		// recording window is synced. The other order could read the count too early.
		SyncWindow(menuWindow);
		SyncWindow(window);
		EXPECT_EQ(window->Count(kPerson), chosen);
		EXPECT_EQ(Popups().size(), 1u);
		const char escape[] = {B_ESCAPE, 0};
		Display()->PressKey(popup, escape);
		// The next case waits for one open pop-up, and this one must not be taken for it.
		ASSERT_EQ(Display()->WaitForRemoval(popup, kWait), B_OK);
	}
}

// A menu whose window the display refuses does not open, and keys meant for it reach nothing.
TEST_F(MenuFieldTest, ARefusedPopupOpensNothingAndTakesNoKeys)
{
	RunOnWindow(window, [&] { field->MakeFocus(true); });
	// The number is taken before the click, so the comparison below holds whatever surfaces the
	// display already has.
	size_t surfaces = Display()->Surfaces().size();
	Display()->SetSurfaceLimit(40);
	Display()->Click(id, BPoint(15, 14));
	// The keys go to the field's window, since no pop-up exists. A menu that believed itself open
	// would light an item on End and choose it on Enter.
	const char* keys[] = {"\x1f" /* down: opens by key, refused again */, "\x04" /* end */, "\n", " "};
	for (const char* key : keys)
		Display()->PressKey(id, key);
	SyncWindow(window);
	EXPECT_EQ(Display()->Surfaces().size(), surfaces);
	EXPECT_EQ(window->Count(kPerson), 0);
	RunOnWindow(window, [&] {
		EXPECT_FALSE(field->IsMenuOpen());
		EXPECT_TRUE(field->IsFocus());
	});
	// Once the display takes it, the same field opens its menu again.
	Display()->SetSurfaceLimit(16384);
	EXPECT_GE(OpenByClick(), 0);
}

// Opening the menu and picking from it leave the keyboard focus where it was.
TEST_F(MenuFieldTest, TheFocusStaysWhereItWas)
{
	BTextControl* email = new BTextControl(BRect(48, 8, 270, 22), "email", NULL, "", NULL);
	RunOnWindow(window, [&] { window->ChildAt(0)->AddChild(email); });
	const char down[] = {B_DOWN_ARROW, 0};
	const char escape[] = {B_ESCAPE, 0};
	struct Case {
		const char* name;
		bool focusOnField; // else in the text field
		bool byKeys;       // opened and picked with the keys, else with the mouse
		bool pick;         // else closed with Escape
	};
	const Case cases[] = {
		{"text field, mouse, picked", false, false, true},
		{"text field, mouse, escaped", false, false, false},
		{"menu field, mouse, picked", true, false, true},
		{"menu field, keys, picked", true, true, true},
		{"menu field, keys, escaped", true, true, false},
	};
	int32 picked = 0;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		BView* focus = c.focusOnField ? static_cast<BView*>(field) : email;
		// Each case starts from the text field, so the focus left by the case before has no
		// influence.
		RunOnWindow(window, [&] { email->MakeFocus(true); });
		if (c.focusOnField) {
			// Tab from the text field wraps round to the menu field.
			Display()->PressKey(id, "\t");
			SyncWindow(window);
		}
		RunOnWindow(window, [&] { ASSERT_EQ(window->CurrentFocus(), focus); });
		int32 popup = -1;
		if (c.byKeys) {
			Display()->PressKey(id, down);
			ASSERT_TRUE(WaitForPopups(1));
			popup = Popups()[0].id;
		} else {
			popup = OpenByClick();
			ASSERT_GE(popup, 0);
		}
		RunOnWindow(window, [&] { EXPECT_EQ(window->CurrentFocus(), focus); });
		if (!c.pick) {
			Display()->PressKey(popup, escape);
		} else if (c.byKeys) {
			// g2, g1, the separator, p2.
			for (int32 i = 0; i < 2; i++)
				Display()->PressKey(popup, down);
			// Down skips the separator: from g2, lit on opening, two presses lead over g1 to p2.
			// Stopping on the separator would choose nothing, and the wait below would fail.
			Display()->PressKey(popup, "\n");
		} else {
			Display()->Click(popup, ItemCenter(frames, 3));
		}
		if (c.pick) {
			picked++;
			ASSERT_TRUE(window->WaitFor(kPerson, NULL, picked));
		}
		ASSERT_TRUE(WaitForPopups(0));
		SyncWindow(window);
		RunOnWindow(window, [&] { EXPECT_EQ(window->CurrentFocus(), focus); });
	}
}

TEST_F(MenuFieldTest, ClosingTheWindowWithTheMenuOpenIsSafe)
{
	ASSERT_GE(OpenByClick(), 0);
	QuitWindow(window);
	window = nullptr;
	EXPECT_TRUE(WaitForPopups(0));
	// TearDown quits whatever window holds, so it gets a fresh one that was never shown.
	window = new RecordingWindow();
}

} // namespace

namespace {

TEST(PopUpMenuTest, GoOnAPlainThreadWaitsForTheChoiceAndItemsWithATargetPostThere)
{
	RecordingWindow* target = new RecordingWindow();
	ASSERT_GE(ShowAndWait(target), 0);
	BPopUpMenu* menu = new BPopUpMenu("pick", false, false);
	menu->AddItem(new BMenuItem("first", new BMessage('frst')));
	menu->AddItem(new BMenuItem("second", new BMessage('scnd')));
	// The target is set on the items the menu holds at this moment, so the items are added first.
	menu->SetTargetForItems(target);
	// Go blocks this thread until the menu is done, so the keys have to come from another one,
	// started beforehand.
	std::thread user([] {
		if (!WaitForPopups(1))
			return;
		int32 popup = Popups()[0].id;
		const char down[] = {B_DOWN_ARROW, 0};
		// Nothing is lit when the menu opens this way: the first Down lights "first", the second
		// "second".
		Display()->PressKey(popup, down);
		Display()->PressKey(popup, down);
		Display()->PressKey(popup, "\n");
	});
	BMenuItem* chosen = menu->Go(BPoint(300, 300), true);
	// The thread is joined before the assertions, because a failing one leaves the test, and
	// destroying a joinable thread ends the program.
	user.join();
	ASSERT_NE(chosen, nullptr);
	EXPECT_STREQ(chosen->Label(), "second");
	BMessage posted;
	ASSERT_TRUE(target->WaitFor('scnd', &posted));
	void* source = nullptr;
	posted.FindPointer("source", &source);
	EXPECT_EQ(source, chosen);
	EXPECT_EQ(target->Count('frst'), 0);
	EXPECT_TRUE(WaitForPopups(0));
	// The chosen item belongs to the menu, so the menu is deleted only after the last use of the
	// item.
	delete menu;
	QuitWindow(target);
}

} // namespace
