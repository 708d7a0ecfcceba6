// What a screen reader hears and does while the window is used: focus moves, a toggled check box,
// Send pressed through its action, a person chosen from the "To:" menu.

#include "AtSpiSession.h"
#include "HeadlessTest.h"
#include "ScreenReader.h"
#include "TestHome.h"
#include "TessoltWindow.h"

#include <Alert.h>
#include <AppDefs.h>
#include <InterfaceDefs.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <WaitUntil.h>

namespace {

// A key constant is a single character; the trailing 0 makes it the C string that PressKey() is
// given.
const char kTab[] = {B_TAB, 0};
// Event lines read type|role|name|detail1. This prefix stops after the type, so a test appends for
// example "text|To:|1" for focus gained, or the same with 0 for focus lost.
const std::string kFocused = "object:state-changed:focused|";

// Each test follows one order: AddPeople() if it needs any, then Open(), then a
// ScreenReaderEvents. The listener comes after the window is shown, so the counts given to
// WaitFor() start from a window that is already up. The events accumulate for the whole test and
// are never consumed, hence a repeated event has to be awaited by its count.
class AccessibleEvents : public ::testing::Test {
protected:
	void SetUp() override
	{
		// A fatal failure here skips the test body but not TearDown(), which then finds a
		// messenger without a target and leaves the null window alone.
		ASSERT_TRUE(bus.IsRunning()) << bus.Error();
	}

	void TearDown() override
	{
		// LockTarget() succeeds only while the window still exists, and it leaves the window
		// locked, which Quit() requires. Asking the messenger avoids touching the window pointer
		// after the window has deleted itself.
		if (messenger.LockTarget() == B_OK)
			window->Quit();
	}

	// People of the home, each with a group or none.
	void AddPeople(const std::vector<std::pair<std::string, std::string>>& people)
	{
		std::filesystem::create_directories(home / "people");
		for (const auto& [name, group] : people) {
			std::string path = home.MakeFile("people/" + name);
			std::string email = name + "@example.org";
			ASSERT_TRUE(TestHome::SetAttribute(path, "META:email", std::string(email.c_str(), email.size() + 1)));
			if (!group.empty()) {
				ASSERT_TRUE(TestHome::SetAttribute(path, "META:group", std::string(group.c_str(), group.size() + 1)));
			}
		}
	}

	void Open()
	{
		window = new CTessoltWindow();
		// Set before the window is shown, so that TearDown() can quit the window even when
		// ShowAndWait() fails.
		messenger = BMessenger(window);
		id = ShowAndWait(window);
		ASSERT_GE(id, 0);
	}

	TestHome home;
	AtSpiSession& bus = AtSpiSession::OfThisProcess();
	CTessoltWindow* window = nullptr;
	BMessenger messenger;
	int32 id = -1;
};

} // namespace

TEST_F(AccessibleEvents, TabbingTellsEachControlThatTakesTheFocus)
{
	Open();
	ScreenReaderEvents events;
	ASSERT_TRUE(events.IsReady()) << events.Output();
	// The combo box stands at both ends because the seventh Tab wraps round from Send to the first
	// control.
	const std::vector<std::string> order = {
		"combo box|To:",
		"text|To:",
		"text|Subject:",
		"list|",
		"check box|Put in zip archive",
		"push button|Send",
		"combo box|To:",
	};
	// Each control that takes the focus says so, and the one before says it lost it.
	std::vector<std::string> expected;
	for (size_t i = 0; i < order.size(); i++) {
		Display()->PressKey(id, kTab);
		std::string gained = kFocused + order[i] + "|1";
		// The count is how often this control occurs in the order up to and including step i. At i
		// = 6 it is 2 for the combo box; waiting for one event would be satisfied by the very
		// first Tab.
		ASSERT_TRUE(events.WaitFor(gained, std::count(order.begin(), order.begin() + i + 1, order[i])))
			<< events.Output();
		if (i > 0) {
			std::string lost = kFocused + order[i - 1] + "|0";
			// Here the range ends before i, so it counts how often the previous control has been
			// left by now.
			ASSERT_TRUE(events.WaitFor(lost, std::count(order.begin(), order.begin() + i, order[i - 1])))
				<< events.Output();
		}
	}
	std::vector<std::string> gained;
	// The waits above only prove that the expected events came. Comparing the complete list also
	// catches an extra or misplaced focus event. Prefix and final "|1" are cut off, so
	// "object:state-changed:focused|text|To:|1" becomes "text|To:" as in the order.
	for (const std::string& event : events.Of(kFocused)) {
		if (event.back() == '1')
			gained.push_back(event.substr(kFocused.size(), event.size() - kFocused.size() - 2));
	}
	EXPECT_EQ(gained, order);
}

TEST_F(AccessibleEvents, TheCheckBoxToggledBySpaceSaysItIsNoLongerChecked)
{
	Open();
	ScreenReaderEvents events;
	ASSERT_TRUE(events.IsReady()) << events.Output();
	// The check box is the fifth stop: "To:" menu, "To:" text, "Subject:", the list, then the box.
	for (int i = 0; i < 5; i++)
		Display()->PressKey(id, kTab);
	ASSERT_TRUE(events.WaitFor(kFocused + "check box|Put in zip archive|1")) << events.Output();

	Display()->PressKey(id, " ");
	// The box starts out checked, so the first space clears it and the detail is 0.
	EXPECT_TRUE(events.WaitFor("object:state-changed:checked|check box|Put in zip archive|0"))
		<< events.Output();
	std::string tree = ScreenReader().Tree();
	// With "focused" alone in the brackets, the tree agrees with the event that the box is no
	// longer checked.
	EXPECT_NE(tree.find("\n      check box \"Put in zip archive\" [focused]\n"), std::string::npos) << tree;

	Display()->PressKey(id, " ");
	EXPECT_TRUE(events.WaitFor("object:state-changed:checked|check box|Put in zip archive|1"))
		<< events.Output();

	// Its action toggles it as the key does.
	ASSERT_TRUE(ScreenReader().Do("check box", "Put in zip archive", "toggle"));
	// The first event with detail 0 came from the first space, so the action has to produce a
	// second one.
	EXPECT_TRUE(events.WaitFor("object:state-changed:checked|check box|Put in zip archive|0", 2))
		<< events.Output();
}

TEST_F(AccessibleEvents, SendPressedThroughItsActionShowsTheAlertReadably)
{
	Open();
	ScreenReaderEvents events;
	ASSERT_TRUE(events.IsReady()) << events.Output();
	ASSERT_TRUE(ScreenReader().Do("push button", "Send", "press"));

	EXPECT_TRUE(events.WaitFor("window:create|alert|Bad E-mail adress|0")) << events.Output();
	// The alert has the focus; the window, whose thread waits in the alert, no longer reads active.
	EXPECT_TRUE(events.WaitFor("window:deactivate|frame|Tessolt|0")) << events.Output();
	EXPECT_TRUE(events.WaitFor("object:state-changed:active|frame|Tessolt|0")) << events.Output();
	std::string tree = ScreenReader().Tree();
	EXPECT_NE(tree.find(
		"  alert \"Bad E-mail adress\" [active]\n"
		"    panel \"\"\n"
		"      label \"Bad E-mail adress\"\n"
		"      push button \"OK\" [focused]\n"), std::string::npos) << tree;
	// The line break straight after the name means that the frame shows no state at all, "active"
	// included.
	EXPECT_NE(tree.find("  frame \"Tessolt\"\n"), std::string::npos) << tree;
	// The focus belongs to the button inside the alert, so no single object may carry both states.
	EXPECT_EQ(tree.find("[active,focused]"), std::string::npos) << tree;

	// Its button is pressed the same way, and the alert goes: the window is active again.
	ASSERT_TRUE(ScreenReader().Do("push button", "OK", "press"));
	// The action returns once it is sent, not once the alert has closed, so the tree is read again
	// until the alert is gone.
	EXPECT_TRUE(WaitUntil([] { return ScreenReader().Tree().find("alert") == std::string::npos; }, 20000));
	EXPECT_TRUE(events.WaitFor("window:activate|frame|Tessolt|0", 1)) << events.Output();
	EXPECT_TRUE(events.WaitFor("object:state-changed:active|frame|Tessolt|1")) << events.Output();
	EXPECT_NE(ScreenReader().Tree().find("  frame \"Tessolt\" [active]\n"), std::string::npos);
	// The window must outlive the refused send; a valid messenger shows that its looper still
	// exists.
	EXPECT_TRUE(messenger.IsValid());
}

TEST_F(AccessibleEvents, APersonChosenThroughTheMenuFillsTheAddress)
{
	AddPeople({{"Ann", ""}, {"Bob", ""}});
	Open();
	ScreenReaderEvents events;
	ASSERT_TRUE(events.IsReady()) << events.Output();

	// From the closed menu, as its items are listed under "To:".
	ASSERT_TRUE(ScreenReader().Do("menu item", "Bob", "click"));
	// Do() reports only that the click was sent. The address is filled in afterwards by the
	// window's thread, so the tree is polled.
	EXPECT_TRUE(WaitUntil([] {
		return ScreenReader().Tree().find("text \"To:\" text=\"Bob@example.org\"") != std::string::npos;
	}, 20000)) << ScreenReader().Tree();

	// Opened, the menu is a window of its own whose items are chosen the same way.
	ASSERT_TRUE(ScreenReader().Do("combo box", "To:", "open"));
	EXPECT_TRUE(events.WaitFor("window:create|window|To:|0")) << events.Output();
	std::string tree = ScreenReader().Tree();
	EXPECT_NE(tree.find("combo box \"To:\" [expanded]"), std::string::npos) << tree;
	// The "window>" prefix picks the item by the window that holds it, since the same menu is also
	// listed under the combo box.
	ASSERT_TRUE(ScreenReader().Do("window>menu item", "Ann", "click"));
	EXPECT_TRUE(WaitUntil([] {
		return ScreenReader().Tree().find("text \"To:\" text=\"Ann@example.org\"") != std::string::npos;
	}, 20000)) << ScreenReader().Tree();
	tree = ScreenReader().Tree();
	// The two leading spaces stand for the level directly below the application, where the opened
	// menu had its own line. Choosing an item must have closed it.
	EXPECT_EQ(tree.find("  window \"To:\""), std::string::npos) << tree;
}

TEST_F(AccessibleEvents, ThePersonChosenIsTheSelectionOfTheComboBox)
{
	// Cid's group becomes the submenu "Work", which comes first and is followed by a separator.
	// The separator counts as a part too, so the indices are Work 0, separator 1, Ann 2 and Bob 3.
	AddPeople({{"Ann", ""}, {"Bob", ""}, {"Cid", "Work"}});
	Open();
	ScreenReaderEvents events;
	ASSERT_TRUE(events.IsReady()) << events.Output();
	EXPECT_EQ(ScreenReader().Selection("combo box", "To:"), "");

	// Chosen through the selection, as a reader picks from a combo box: Work, Ann, Bob.
	ASSERT_TRUE(ScreenReader().Select("combo box", "To:", 3));
	EXPECT_TRUE(events.WaitFor("object:selection-changed|combo box|To:|0")) << events.Output();
	EXPECT_EQ(ScreenReader().Selection("combo box", "To:"), "Bob\n");
	EXPECT_TRUE(WaitUntil([] {
		return ScreenReader().Tree().find("text \"To:\" text=\"Bob@example.org\"") != std::string::npos;
	}, 20000)) << ScreenReader().Tree();

	// Chosen from a submenu by its action, the selection follows.
	ASSERT_TRUE(ScreenReader().Do("menu item", "Cid", "click"));
	// Bob's choice already gave one such event, so Cid's has to be the second.
	EXPECT_TRUE(events.WaitFor("object:selection-changed|combo box|To:|0", 2)) << events.Output();
	// Cid sits inside "Work" and is no direct part of the menu, yet is reported as the combo box's
	// selection.
	EXPECT_EQ(ScreenReader().Selection("combo box", "To:"), "Cid\n");
	// A submenu is no choice of its own.
	EXPECT_FALSE(ScreenReader().Select("combo box", "To:", 0));
}

TEST_F(AccessibleEvents, TypingIsToldAsTextAndReadBackWithCaretAndSelection)
{
	Open();
	ScreenReaderEvents events;
	ASSERT_TRUE(events.IsReady()) << events.Output();
	// The first Tab lands on the "To:" menu, the second on the text field beside it.
	Display()->PressKey(id, kTab);
	Display()->PressKey(id, kTab);
	ASSERT_TRUE(events.WaitFor(kFocused + "text|To:|1")) << events.Output();

	// Offsets count characters, not bytes.
	Display()->TypeText(id, "Anné");
	// "Anné" is four characters but five bytes in UTF-8. The last one goes in at offset 3 and
	// leaves the caret at 4; a byte count would put the caret at 5.
	EXPECT_TRUE(events.WaitFor("object:text-changed:insert|text|To:|3")) << events.Output();
	EXPECT_TRUE(events.WaitFor("object:text-caret-moved|text|To:|4")) << events.Output();
	EXPECT_EQ(ScreenReader().Text("text", "To:"), "text=\"Anné\" caret=4\n");

	// This local name hides the fixture's home folder for the rest of the test.
	const char home[] = {B_HOME, 0};
	const char backspace[] = {B_BACKSPACE, 0};
	Display()->PressKey(id, home, B_SHIFT_KEY);
	EXPECT_TRUE(events.WaitFor("object:text-caret-moved|text|To:|0")) << events.Output();
	// Selecting backwards moves the caret to the start, while the range is still given from its
	// lower to its higher offset.
	EXPECT_EQ(ScreenReader().Text("text", "To:"), "text=\"Anné\" caret=0 selection=0-4\n");
	Display()->PressKey(id, backspace);
	// A deletion is told at the offset where the removed text began, here 0 for the whole
	// selection.
	EXPECT_TRUE(events.WaitFor("object:text-changed:delete|text|To:|0")) << events.Output();
	EXPECT_EQ(ScreenReader().Text("text", "To:"), "text=\"\" caret=0\n");
}

TEST_F(AccessibleEvents, TheMenuOpenedByKeyTellsTheHighlightedItemAndItsSubmenu)
{
	AddPeople({{"Ann", ""}, {"Bob", ""}, {"Cid", "Work"}});
	Open();
	ScreenReaderEvents events;
	ASSERT_TRUE(events.IsReady()) << events.Output();
	Display()->PressKey(id, kTab);
	ASSERT_TRUE(events.WaitFor(kFocused + "combo box|To:|1")) << events.Output();

	const char down[] = {B_DOWN_ARROW, 0};
	Display()->PressKey(id, down);
	EXPECT_TRUE(events.WaitFor("window:create|window|To:|0")) << events.Output();
	std::string tree = ScreenReader().Tree();
	// The combo box keeps its focused state while its menu is open, although the highlighted item
	// in the menu's window reads focused as well.
	EXPECT_NE(tree.find("      combo box \"To:\" [focused,expanded]\n"), std::string::npos) << tree;
	EXPECT_NE(tree.find(
		"  window \"To:\"\n"
		"    menu \"To:\"\n"
		"      menu \"Work\" [focused,selected]\n"
		"        menu item \"Cid\"\n"
		"      separator \"\" [disabled]\n"
		"      menu item \"Ann\"\n"
		"      menu item \"Bob\"\n"), std::string::npos) << tree;

	// Arrows move the highlight past the separator; Right opens the submenu as a window.
	const char up[] = {B_UP_ARROW, 0};
	const char right[] = {B_RIGHT_ARROW, 0};
	Display()->PressKey(id, down);
	EXPECT_TRUE(events.WaitFor(kFocused + "menu item|Ann|1")) << events.Output();
	EXPECT_TRUE(events.WaitFor("object:state-changed:selected|menu item|Ann|1")) << events.Output();
	EXPECT_TRUE(events.WaitFor(kFocused + "menu|Work|0")) << events.Output();
	Display()->PressKey(id, up);
	// "Work" was already highlighted once when the menu opened, so coming back to it from Ann is
	// the second event.
	EXPECT_TRUE(events.WaitFor(kFocused + "menu|Work|1", 2)) << events.Output();
	Display()->PressKey(id, right);
	EXPECT_TRUE(events.WaitFor("window:create|window|Work|0")) << events.Output();
	EXPECT_TRUE(events.WaitFor(kFocused + "menu item|Cid|1")) << events.Output();

	// Enter picks Cid, the item highlighted in the submenu.
	Display()->PressKey(id, "\n");
	EXPECT_TRUE(WaitUntil([] {
		return ScreenReader().Tree().find("text \"To:\" text=\"Cid@example.org\"") != std::string::npos;
	}, 20000)) << ScreenReader().Tree();
	tree = ScreenReader().Tree();
	// Without a name the search covers both popups, "To:" and "Work": the choice must close the
	// whole chain.
	EXPECT_EQ(tree.find("  window"), std::string::npos) << tree;
}
