// Menus taller than the screen, on a small headless screen: the pop-up fits the screen, scrolls
// by its arrows, the wheel and the keys, and its submenus stay on the screen.

#include "ControlsTest.h"

#include <AppDefs.h>
#include <ControlLook.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <MenuView.h>
#include <MenuWindow.h>
#include <PopUpMenu.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>

namespace {

const uint32 kPerson = 'mper';
const BRect kScreen(0, 0, 639, 399);
const int32 kPeople = 150;
// With the separator at index 0 the people fill indices 1 to 150, so the item at index n carries
// the email numbered n - 1 and the last item carries number 149.
const int32 kLast = kPeople; // the separator comes first

// The window's record holds messages and not labels, so the email is what ties a received message
// back to the item that was picked.
std::string Email(int32 i)
{
	return "person" + std::to_string(i) + "@example.org";
}

// count people named "Person 000"...; the label of the last is "Person <count - 1>".
void AddPeople(BMenu* menu, int32 count)
{
	// The label is padded to three digits and simply grows beyond that: index 7 gives "Person 007"
	// and index 19999 gives "Person 19999", well inside the 32 bytes.
	for (int32 i = 0; i < count; i++) {
		char name[32];
		snprintf(name, sizeof(name), "Person %03d", int(i));
		// The item takes ownership of its message and the menu of its item, so nothing is freed
		// here.
		BMessage* message = new BMessage(kPerson);
		message->AddString("email", Email(i).c_str());
		menu->AddItem(new BMenuItem(name, message, 0, 0));
	}
}

// Goes from a surface id to the window object behind it by way of the surface's messenger. Gives
// null when the surface has no target or when the target is some other kind of handler, so callers
// must check.
MenuWindow* MenuWindowOf(int32 popup)
{
	BMessenger target;
	if (Display()->GetTarget(popup, &target) != B_OK)
		return nullptr;
	return dynamic_cast<MenuWindow*>(target.Target(nullptr));
}

// What a pop-up's view shows now, read on its thread.
struct Shown {
	// The -1 values and the invalid default rectangles are what a caller gets when the pop-up has
	// no window. A poll for a wanted index then just stays false until its deadline.
	int32 first = -1;
	int32 last = -1;
	int32 highlighted = -1;
	BRect highlightedFrame;
	BRect lastFrame; // of the menu's last item
	BRect bounds;
	bool scrolls = false;
};

Shown ShownIn(int32 popup)
{
	Shown shown;
	MenuWindow* window = MenuWindowOf(popup);
	if (window == nullptr)
		return shown;
	// All the values are taken in one call, so that they describe the same moment of a menu that
	// may be scrolling on its own.
	RunOnWindow(window, [&] {
		MenuView* view = window->View();
		shown.first = view->FirstShown();
		shown.last = view->LastShown();
		shown.highlighted = view->Highlighted();
		shown.highlightedFrame = view->ItemFrame(view->Highlighted());
		// An item scrolled out of view has no valid frame, so this one also tells whether the last
		// item can be clicked yet.
		shown.lastFrame = view->ItemFrame(view->Menu()->CountItems() - 1);
		shown.bounds = view->Bounds();
		shown.scrolls = view->Scrolls();
	});
	return shown;
}

// Rounds down to a whole pixel: edges 2 and 11 average 6.5 and give 6.
BPoint Center(BRect r)
{
	return BPoint(std::floor((r.left + r.right) / 2), std::floor((r.top + r.bottom) / 2));
}

// Edges may touch, so a pop-up from row 0 to row 399 is inside a screen of the same rows. An
// invalid rectangle such as (0, 0, -1, -1) passes against the screen too, which is why a frame
// that may be invalid is tested with IsValid first.
bool Inside(BRect frame, BRect screen)
{
	return frame.left >= screen.left && frame.top >= screen.top && frame.right <= screen.right
		&& frame.bottom <= screen.bottom;
}

// The colour at the middle of the top and bottom scroll bands: the arrows'.
void ArrowColors(int32 popup, rgb_color* up, rgb_color* down)
{
	HeadlessFrame frame;
	Display()->GetFrame(popup, &frame);
	// Each band starts two rows in from its edge. With a band of 10 in a frame 400 high, the top
	// one covers rows 2 to 11 and is read at row 6, and the bottom one covers rows 388 to 397 and
	// is read at row 392.
	float band = MenuView::ScrollBandHeight();
	int32 cx = (frame.width - 1) / 2;
	*up = frame.ColorAt(cx, int32(std::floor((2 + 2 + band - 1) / 2)));
	*down = frame.ColorAt(cx, int32(std::floor((frame.height - 3 - band + 1 + frame.height - 3) / 2)));
}

// Each test gets a fresh window whose menu field holds the separator and 150 people, on a screen
// 640 by 400, which is too low to show them all at once.
class MenuScrollTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The screen has to shrink before a menu opens, because the pop-up is fitted to the screen
		// it finds.
		Display()->SetScreenFrame(kScreen);
		window = new RecordingWindow(BRect(100, 100, 399, 319), "scrolling");
		BView* panel = AddPanel(window);
		// Radio mode and label-from-marked are both off, so a pick leaves no mark and the menu
		// opens the same way the next time.
		menu = new BPopUpMenu("To:", false, false);
		menu->AddSeparatorItem();
		AddPeople(menu, kPeople);
		field = new BMenuField(BRect(10, 6, 14, 22), "", NULL, menu);
		panel->AddChild(field);
		id = ShowAndWait(window);
		ASSERT_GE(id, 0);
	}

	void TearDown() override
	{
		// Popups() returns a copy, so surfaces may vanish during the loop. The pop-ups are gone
		// before the window they belong to is quit.
		for (const HeadlessSurfaceInfo& popup : Popups())
			Display()->Post(popup.id, BMessage(B_QUIT_REQUESTED), false);
		WaitForPopups(0);
		QuitWindow(window);
		// The screen size belongs to the shared display and not to the fixture, so it has to be
		// put back for the tests that follow.
		Display()->SetScreenFrame(BRect(0, 0, 1919, 1079));
	}

	int32 OpenByClick()
	{
		// The field was given columns 10 to 14 only. Column 15 hits it because the field widens
		// itself to fit its title.
		Display()->Click(id, BPoint(15, 14));
		if (!WaitForPopups(1))
			return -1;
		int32 popup = Popups()[0].id;
		// Being listed as shown does not mean being drawn, so a first frame is awaited before the
		// id is handed out. Otherwise the tests that read pixels could find none.
		return Display()->WaitForFrame(popup, 0, kWait) == B_OK ? popup : -1;
	}

	// The last person, picked with the mouse once it is in view.
	void PickLastWithTheMouse(int32 popup)
	{
		Shown shown = ShownIn(popup);
		// A failed ASSERT leaves only this helper, not the test that called it. Without a valid
		// frame the click below would have no item to land on.
		ASSERT_TRUE(shown.lastFrame.IsValid());
		Display()->Click(popup, Center(shown.lastFrame));
		BMessage chosen;
		ASSERT_TRUE(window->WaitFor(kPerson, &chosen));
		EXPECT_EQ(std::string(chosen.FindString("email")), Email(kPeople - 1));
		EXPECT_TRUE(WaitForPopups(0));
	}

	RecordingWindow* window = nullptr;
	BPopUpMenu* menu = nullptr;
	BMenuField* field = nullptr;
	int32 id = -1;
};

TEST_F(MenuScrollTest, TallPopupIsAsHighAsTheScreenWithArrowsInTheMenusColours)
{
	int32 popup = OpenByClick();
	ASSERT_GE(popup, 0);
	HeadlessSurfaceInfo info;
	ASSERT_EQ(Display()->GetSurface(popup, &info), B_OK);
	EXPECT_TRUE(Inside(info.frame, kScreen)) << info.frame.left << "," << info.frame.top << " "
											 << info.frame.right << "," << info.frame.bottom;
	// BRect::Height is bottom minus top, 399 for a screen of 400 rows. That is why the pixel count
	// further down adds one.
	EXPECT_EQ(info.frame.Height(), kScreen.Height());
	HeadlessFrame frame;
	ASSERT_EQ(Display()->GetFrame(popup, &frame), B_OK);
	// The pixels kept are the window's.
	EXPECT_EQ(frame.height, int32(kScreen.Height()) + 1);

	Shown shown = ShownIn(popup);
	EXPECT_TRUE(shown.scrolls);
	EXPECT_EQ(shown.first, 0);
	EXPECT_GT(shown.last, 10);
	EXPECT_LT(shown.last, kLast);
	EXPECT_FALSE(shown.lastFrame.IsValid());
	// At the top there is nothing to scroll back to, so the up arrow has the disabled colour while
	// the down arrow has the normal one. At the end of the menu the two change places.
	rgb_color up, down;
	ArrowColors(popup, &up, &down);
	EXPECT_TRUE(SameColor(up, ControlLook::DisabledText()));
	EXPECT_TRUE(SameColor(down, ControlLook::Text()));
	Display()->SaveFrame(popup, TestOutputPath("menu-scroll-top").c_str());
}

// Each way of scrolling to the end; the last person is then picked with the mouse.
TEST_F(MenuScrollTest, ScrollsToItsEndAndTheLastPersonIsPickedWithTheMouse)
{
	struct Way {
		const char* name;
		std::function<void(int32 popup, BRect bounds)> scroll;
	};
	const Way ways[] = {
		{"resting on the bottom arrow",
			[](int32 popup, BRect bounds) {
				// The pointer is moved once, to the middle of the bottom band, and no event
				// follows. The menu has to keep scrolling by itself until the end.
				Display()->MouseMoved(popup, BPoint(bounds.Width() / 2, bounds.bottom - 2 - MenuView::ScrollBandHeight() / 2));
			}},
		{"the wheel",
			[](int32 popup, BRect bounds) {
				Display()->MouseMoved(popup, Center(bounds));
				// At three items a notch this asks for 450 items out of 151, so the surplus
				// notches also check that scrolling stops at the end.
				for (int32 notch = 0; notch < kPeople; notch++)
					Display()->Wheel(popup, 0, 1);
			}},
	};
	for (const Way& way : ways) {
		SCOPED_TRACE(way.name);
		// Each way begins with a newly opened pop-up at the top of the list. The pick at the end
		// of the round closes it again.
		int32 popup = OpenByClick();
		ASSERT_GE(popup, 0);
		Shown shown = ShownIn(popup);
		way.scroll(popup, shown.bounds);
		ASSERT_TRUE(WaitUntil([&] { return ShownIn(popup).last == kLast; }));
		shown = ShownIn(popup);
		EXPECT_GT(shown.first, 0);
		// The insets leave out the border and both bands, so the last item must stand clear above
		// the bottom arrow and not lie partly under it.
		EXPECT_TRUE(Inside(shown.lastFrame, shown.bounds.InsetByCopy(2, 2 + MenuView::ScrollBandHeight())));
		rgb_color up, down;
		ArrowColors(popup, &up, &down);
		EXPECT_TRUE(SameColor(up, ControlLook::Text()));
		EXPECT_TRUE(SameColor(down, ControlLook::DisabledText()));
		Display()->SaveFrame(popup, TestOutputPath("menu-scroll-end").c_str());
		PickLastWithTheMouse(popup);
	}
}

TEST_F(MenuScrollTest, WheelStepsThreeItemsAndTheTopArrowScrollsBack)
{
	int32 popup = OpenByClick();
	ASSERT_GE(popup, 0);
	Shown shown = ShownIn(popup);
	Display()->MouseMoved(popup, Center(shown.bounds));
	Display()->Wheel(popup, 0, 2);
	// Two notches of three items each make 6, and one notch back leaves 3.
	EXPECT_TRUE(WaitUntil([&] { return ShownIn(popup).first == 6; }));
	Display()->Wheel(popup, 0, -1);
	EXPECT_TRUE(WaitUntil([&] { return ShownIn(popup).first == 3; }));
	Display()->MouseMoved(popup, BPoint(shown.bounds.Width() / 2, 2 + MenuView::ScrollBandHeight() / 2));
	EXPECT_TRUE(WaitUntil([&] { return ShownIn(popup).first == 0; }));
	// Neither arrow is an item: a click there chooses nothing.
	Display()->Click(popup, BPoint(shown.bounds.Width() / 2, 4));
	// Lets the window work through its queue, so that a message posted to it by then would show up
	// in the count.
	SyncWindow(window);
	EXPECT_EQ(window->Count(kPerson), 0);
	EXPECT_EQ(Popups().size(), 1u);
}

// The lit item stays in view whatever key moves it.
TEST_F(MenuScrollTest, KeysKeepTheHighlightedItemInView)
{
	RunOnWindow(window, [&] { field->MakeFocus(true); });
	const char down[] = {B_DOWN_ARROW, 0};
	Display()->PressKey(id, down);
	ASSERT_TRUE(WaitForPopups(1));
	int32 popup = Popups()[0].id;
	// Index 0 is the separator, which cannot be lit, so opening by key lights item 1.
	ASSERT_EQ(ShownIn(popup).highlighted, 1);

	// A page is what the menu showed before the key, less one item.
	auto pageDown = [](const Shown& before) { return std::min(kLast, before.highlighted + before.last - before.first); };
	// With items 0 to 19 shown and item 1 lit, a page down lights 1 + 19 = 20. From there, with
	// items 1 to 20 shown, a page up gives 20 - 19 = 1. The limits keep the result off the
	// separator and within the menu.
	auto pageUp = [](const Shown& before) { return std::max(1, before.highlighted - (before.last - before.first)); };
	struct Step {
		char key;
		// The expected item is worked out from the state before the key, because the number of
		// items on a page depends on the font's height.
		std::function<int32(const Shown& before)> highlighted;
	};
	auto at = [](int32 index) { return [index](const Shown&) { return index; }; };
	// The steps form one walk, each starting where the one before ended, so inserting or
	// reordering steps changes what later ones test. The walk ends on kLast - 1, the item picked
	// with Enter below.
	const Step steps[] = {
		{B_END, at(kLast)},
		{B_HOME, at(1)},
		{B_PAGE_DOWN, pageDown},
		{B_PAGE_DOWN, pageDown},
		{B_PAGE_UP, pageUp},
		{B_UP_ARROW, [](const Shown& before) { return before.highlighted - 1; }},
		{B_HOME, at(1)},
		{B_UP_ARROW, at(kLast)}, // wraps round
		{B_DOWN_ARROW, at(1)},
		{B_PAGE_UP, at(1)},
		{B_END, at(kLast)},
		{B_PAGE_DOWN, at(kLast)},
		{B_PAGE_UP, pageUp},
		{B_END, at(kLast)},
		{B_UP_ARROW, at(kLast - 1)},
	};
	MenuWindow* menuWindow = MenuWindowOf(popup);
	ASSERT_NE(menuWindow, nullptr);
	for (const Step& step : steps) {
		SCOPED_TRACE("key " + std::to_string(int(step.key)));
		Shown before = ShownIn(popup);
		const char bytes[] = {step.key, 0};
		Display()->PressKey(popup, bytes);
		// Waits for the pop-up's own thread to handle the key. Without this the snapshot could
		// still show the old state.
		SyncWindow(menuWindow);
		Shown shown = ShownIn(popup);
		EXPECT_EQ(shown.highlighted, step.highlighted(before));
		EXPECT_TRUE(shown.highlightedFrame.IsValid());
		EXPECT_TRUE(Inside(shown.highlightedFrame, shown.bounds));
		// The first person's item brings the separator above it back into view.
		if (shown.highlighted == 1) {
			EXPECT_EQ(shown.first, 0);
		}
	}
	Display()->PressKey(popup, "\n");
	BMessage chosen;
	ASSERT_TRUE(window->WaitFor(kPerson, &chosen));
	EXPECT_EQ(std::string(chosen.FindString("email")), Email(kPeople - 2));
}

// A label far wider than the others, below what the pop-up first shows: once scrolled into
// view it is shown whole, the pop-up growing and keeping on the screen; the next opening is
// as wide at once.
TEST_F(MenuScrollTest, AWideLabelScrolledIntoViewIsShownWhole)
{
	std::string wide;
	float wideWidth = 0;
	RunOnWindow(window, [&] {
		while ((wideWidth = field->StringWidth(wide.c_str())) < kScreen.Width() - 120)
			wide += "A name far wider ";
		menu->AddItem(new BMenuItem(wide.c_str(), new BMessage(kPerson)));
	});
	for (int32 opening = 0; opening < 2; opening++) {
		SCOPED_TRACE(opening);
		int32 popup = OpenByClick();
		ASSERT_GE(popup, 0);
		const char end[] = {B_END, 0};
		Display()->PressKey(popup, end);
		ASSERT_TRUE(WaitUntil([&] { return ShownIn(popup).last == kLast + 1; }));
		MenuWindow* menuWindow = MenuWindowOf(popup);
		ASSERT_NE(menuWindow, nullptr);
		SyncWindow(menuWindow);
		Shown shown = ShownIn(popup);
		EXPECT_GE(shown.lastFrame.Width(), wideWidth);
		EXPECT_TRUE(Inside(shown.lastFrame, shown.bounds));
		HeadlessSurfaceInfo info;
		ASSERT_EQ(Display()->GetSurface(popup, &info), B_OK);
		EXPECT_GE(info.frame.Width(), shown.bounds.Width());
		EXPECT_TRUE(Inside(info.frame, kScreen)) << info.frame.left << "," << info.frame.right;
		Display()->PressKey(popup, "\n");
		ASSERT_TRUE(window->WaitFor(kPerson, nullptr, opening + 1));
		ASSERT_TRUE(WaitForPopups(0));
	}
}

// Menus far taller than the largest window a display takes still open, as high as the screen.
TEST(MenuSizeTest, PopupsOfThousandsOpenAsHighAsTheScreen)
{
	const BRect screen = Display()->ScreenFrame();
	for (int32 count : {2000, 20000}) {
		SCOPED_TRACE(count);
		BPopUpMenu* menu = new BPopUpMenu("many", false, false);
		AddPeople(menu, count);
		BMenuItem* chosen = nullptr;
		// Go holds the calling thread until the menu closes, so the keys must come from another
		// one. The checks in here are EXPECTs, because an ASSERT would leave the thread before
		// Enter and Go would keep waiting.
		std::thread user([&] {
			if (!WaitForPopups(1))
				return;
			int32 popup = Popups()[0].id;
			HeadlessSurfaceInfo info;
			Display()->GetSurface(popup, &info);
			EXPECT_TRUE(Inside(info.frame, screen));
			EXPECT_EQ(info.frame.Height(), screen.Height());
			const char end[] = {B_END, 0};
			Display()->PressKey(popup, end);
			EXPECT_TRUE(WaitUntil([&] { return ShownIn(popup).last == count - 1; }));
			Display()->PressKey(popup, "\n");
		});
		chosen = menu->Go(BPoint(100, 100));
		user.join();
		ASSERT_NE(chosen, nullptr);
		// These menus have no separator, so the last person sits at count - 1 and not at count.
		EXPECT_EQ(menu->IndexOf(chosen), count - 1);
		delete menu;
	}
}

// Submenus opened near the edges stay on the screen, sideways and up; one taller than the
// screen scrolls like the top menu.
TEST(MenuSubmenuPlaceTest, SubmenusStayOnTheScreen)
{
	Display()->SetScreenFrame(kScreen);
	BPopUpMenu* menu = new BPopUpMenu("groups", false, false);
	menu->AddItem(new BMenuItem("plain", new BMessage('plan')));
	BMenu* tall = new BMenu("tall");
	AddPeople(tall, 150);
	menu->AddItem(tall);
	BMenu* small = new BMenu("small");
	AddPeople(small, 8);
	menu->AddItem(small);
	BRect bounds;
	// The layout is computed without opening the menu. Three items fit the screen unscrolled, so
	// these frames serve as pointer positions in the top pop-up each time.
	std::vector<BRect> frames = MenuView::Layout(menu, 0, &bounds);

	struct Place {
		const char* name;
		BPoint where;  // asked for the top menu
		int32 item;    // whose submenu opens
		bool toTheLeft; // of the top menu, for want of room on the right
	};
	const Place places[] = {
		{"tall, room on the right", BPoint(20, 200), 1, false},
		{"tall, at the right edge", BPoint(600, 200), 1, true},
		{"small, at the bottom right", BPoint(600, 390), 2, true},
		{"small, at the bottom left", BPoint(0, 390), 2, false},
	};
	for (const Place& place : places) {
		SCOPED_TRACE(place.name);
		// The last argument makes Go return at once, so this thread can play the user itself.
		menu->Go(place.where, false, false, true);
		ASSERT_TRUE(WaitForPopups(1));
		int32 top = Popups()[0].id;
		HeadlessSurfaceInfo topInfo;
		Display()->GetSurface(top, &topInfo);
		EXPECT_TRUE(Inside(topInfo.frame, kScreen));
		Display()->MouseMoved(top, Center(frames[place.item]));
		ASSERT_TRUE(WaitForPopups(2));
		// The list runs from oldest to newest, so the top menu is at 0 and its submenu at 1.
		int32 sub = Popups()[1].id;
		ASSERT_EQ(Display()->WaitForFrame(sub, 0, kWait), B_OK);
		HeadlessSurfaceInfo subInfo;
		Display()->GetSurface(sub, &subInfo);
		EXPECT_TRUE(Inside(subInfo.frame, kScreen)) << subInfo.frame.left << "," << subInfo.frame.top << " "
													<< subInfo.frame.right << "," << subInfo.frame.bottom;
		// At x = 600 only 40 columns remain on the right, so the submenu has to lie wholly left of
		// the top menu. On the right it may overlap the top menu's edge by up to two pixels.
		if (place.toTheLeft)
			EXPECT_LT(subInfo.frame.right, topInfo.frame.left);
		else
			EXPECT_GE(subInfo.frame.left, topInfo.frame.right - 2);
		Shown shown = ShownIn(sub);
		EXPECT_EQ(shown.scrolls, place.item == 1);
		if (place.item == 1) {
			EXPECT_EQ(subInfo.frame.Height(), kScreen.Height());
			// The keys walk the submenu to its end and keep it in view there.
			const char end[] = {B_END, 0};
			// The key goes to the top pop-up and yet must act in the submenu, the deepest menu
			// open.
			Display()->PressKey(top, end);
			EXPECT_TRUE(WaitUntil([&] { return ShownIn(sub).last == 149; }));
			EXPECT_EQ(ShownIn(sub).highlighted, 149);
			Display()->SaveFrame(sub, TestOutputPath("menu-scroll-submenu").c_str());
		}
		// Escape closes one level at a time, the submenu first. Each removal is awaited because
		// the next round expects to find exactly one pop-up.
		const char escape[] = {B_ESCAPE, 0};
		Display()->PressKey(sub, escape);
		ASSERT_EQ(Display()->WaitForRemoval(sub, kWait), B_OK);
		Display()->PressKey(top, escape);
		ASSERT_EQ(Display()->WaitForRemoval(top, kWait), B_OK);
	}
	delete menu;
	Display()->SetScreenFrame(BRect(0, 0, 1919, 1079));
}

} // namespace
