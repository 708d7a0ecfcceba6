/*
 * Walks the keyboard focus through a window of mixed controls with simulated Tab keys, then checks
 * the text selection on entry and where the focus colour is drawn. Keys go in through Display() by
 * window id; SyncWindow has to run before the outcome is read, and view state is read inside
 * RunOnWindow. The order of the AddChild calls sets the expected order.
 */
#include "ControlsTest.h"

#include <Button.h>
#include <CheckBox.h>
#include <ListView.h>
#include <MenuField.h>
#include <PopUpMenu.h>
#include <ScrollView.h>
#include <StringView.h>
#include <TextControl.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The program's controls, in its order; Tab walks them and skips what cannot take the focus.
TEST(TabOrderTest, TabAndShiftTabWalkTheNavigableControlsInOrder)
{
	RecordingWindow* window = new RecordingWindow(BRect(200, 100, 480, 300), "tab order");
	BView* panel = AddPanel(window);
	panel->AddChild(new BMenuField(BRect(10, 6, 14, 22), "", NULL, new BPopUpMenu("To:")));
	BTextControl* email = new BTextControl(BRect(48, 8, 270, 22), "email", NULL, "", NULL);
	panel->AddChild(email);
	panel->AddChild(new BTextControl(BRect(48, 32, 270, 38), "subjectl", NULL, "", NULL));
	BListView* list = new BListView(BRect(53, 58, 253, 160), "list");
	panel->AddChild(new BScrollView("scroll", list, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0, false, true));
	panel->AddChild(new BCheckBox(BRect(50, 167, 167, 177), "zipped", "Put in zip archive", NULL));
	panel->AddChild(new BButton(BRect(199, 167, 271, 191), "sendb", "Send", NULL));
	panel->AddChild(new BStringView(BRect(6, 32, 44, 48), "text", "Subject:"));
	int32 id = ShowAndWait(window);
	ASSERT_GE(id, 0);

	// The menu field has an empty name, so "(none)" keeps a missing focus apart from it.
	auto focusName = [&] {
		std::string name = "(none)";
		RunOnWindow(window, [&] {
			BView* focus = window->CurrentFocus();
			if (focus != nullptr)
				name = focus->Name() != nullptr ? focus->Name() : "";
		});
		return name;
	};
	// Seven presses for six stops: the last one wraps from the button to the menu field, passing
	// over the label.
	const char* order[] = {"", "email", "subjectl", "list", "zipped", "sendb", ""};
	for (const char* name : order) {
		Display()->PressKey(id, "\t");
		SyncWindow(window);
		EXPECT_EQ(focusName(), name);
	}
	// Going back from the first control wraps to the last one that takes the focus.
	Display()->PressKey(id, "\t", B_SHIFT_KEY);
	SyncWindow(window);
	EXPECT_EQ(focusName(), "sendb");
	// Tab into a text field selects its text and types nothing.
	RunOnWindow(window, [&] {
		email->SetText("someone@example.org");
		email->MakeFocus(false);
		window->ChildAt(0)->ChildAt(0)->MakeFocus(true);
	});
	Display()->PressKey(id, "\t");
	SyncWindow(window);
	RunOnWindow(window, [&] {
		EXPECT_EQ(window->CurrentFocus(), email);
		int32 start, end;
		email->GetSelection(&start, &end);
		EXPECT_EQ(start, 0);
		// The text is 19 bytes long, so 0 to 19 is all of it.
		EXPECT_EQ(end, 19);
		EXPECT_STREQ(email->Text(), "someone@example.org");
	});
	// One focus mark, on the focused field alone.
	BRect focused;
	RunOnWindow(window, [&] { focused = email->Frame(); });
	HeadlessFrame frame = FrameOf(window);
	int32 marks = 0;
	for (int32 y = 0; y < frame.height; y++) {
		for (int32 x = 0; x < frame.width; x++) {
			if (SameColor(frame.ColorAt(x, y), make_color(0, 0, 229))) {
				marks++;
				EXPECT_TRUE(focused.Contains(BPoint(x, y))) << x << "," << y;
			}
		}
	}
	// Without this the loops would also pass when no mark was drawn.
	EXPECT_GT(marks, 0);
	SaveFrame(window, "controls-window");
	QuitWindow(window);
}

} // namespace
