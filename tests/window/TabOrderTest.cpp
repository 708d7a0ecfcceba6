// Tab and Shift+Tab, pressed on the program's window, walk its controls in order and skip what
// cannot take the focus; the focused control alone carries the blue mark.

#include "HeadlessTest.h"
#include "PanelView.h"
#include "TestHome.h"
#include "WindowTestAccess.h"

#include <TextControl.h>
#include <View.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The control that has the focus: a text field may hand it to an inner view.
std::string FocusedControl(CTessoltWindow* window)
{
	std::string name = "(none)";
	RunOnWindow(window, [&] {
		BView* focus = window->CurrentFocus();
		while (focus != nullptr && focus->Parent() != nullptr
			&& focus->Parent() != TessoltWindowTestAccess::BackPanel(window)
			&& strcmp(focus->Name() != nullptr ? focus->Name() : "", "list") != 0)
			focus = focus->Parent();
		if (focus != nullptr)
			name = focus->Name() != nullptr ? focus->Name() : "";
	});
	return name;
}

} // namespace

TEST(TabOrder, TabAndShiftTabWalkTheWindowsControlsInOrder)
{
	TestHome home;
	CTessoltWindow* window = new CTessoltWindow();
	int32 id = ShowAndWait(window);
	ASSERT_GE(id, 0);
	for (const char* name : {"", "email", "subjectl", "list", "zipped", "sendb", ""}) {
		ASSERT_EQ(Display()->PressKey(id, "\t"), B_OK);
		SyncWindow(window);
		EXPECT_EQ(FocusedControl(window), name);
	}
	ASSERT_EQ(Display()->PressKey(id, "\t", B_SHIFT_KEY), B_OK);
	SyncWindow(window);
	EXPECT_EQ(FocusedControl(window), "sendb");

	// Tab into a text field selects its text and types nothing.
	BTextControl* email = TessoltWindowTestAccess::Email(window);
	RunOnWindow(window, [&] {
		email->SetText("someone@example.org");
		window->CurrentFocus()->MakeFocus(false);
		TessoltWindowTestAccess::BackPanel(window)->ChildAt(0)->MakeFocus(true);
	});
	ASSERT_EQ(Display()->PressKey(id, "\t"), B_OK);
	SyncWindow(window);
	EXPECT_EQ(FocusedControl(window), "email");
	BRect focused;
	RunOnWindow(window, [&] {
		int32 start, end;
		email->GetSelection(&start, &end);
		EXPECT_EQ(start, 0);
		EXPECT_EQ(end, 19);
		EXPECT_STREQ(email->Text(), "someone@example.org");
		focused = email->Frame();
	});

	// One focus mark, on the focused field alone.
	HeadlessFrame frame = FrameOf(window);
	int32 marks = 0;
	for (int32 y = 0; y < frame.height; y++) {
		for (int32 x = 0; x < frame.width; x++) {
			rgb_color color = frame.ColorAt(x, y);
			if (color.red == 0 && color.green == 0 && color.blue == 229) {
				marks++;
				EXPECT_TRUE(focused.Contains(BPoint(x, y))) << x << "," << y;
			}
		}
	}
	EXPECT_GT(marks, 0);
	SaveFrame(window, "tab-order");
	QuitWindow(window);
}
