/*
 * Drives a button and two check boxes with synthetic mouse and key input, then looks at the
 * messages their window receives, at their values and at their pixels. Input is handled in the
 * window's thread, so the tests wait for a message or synchronise with the window before they
 * count, and reach the controls through RunOnWindow. A last test checks where a string view puts
 * its ink.
 */
#include "ControlsTest.h"

#include <AppDefs.h>
#include <Button.h>
#include <CheckBox.h>
#include <StringView.h>

#include <gtest/gtest.h>

namespace {

const uint32 kPressed = 'prsd';
const uint32 kToggled = 'togl';

// The tests aim with fixed points that depend on these frames: (50, 30) is on the button, (150,
// 30) beside it, and (25, 65) and (25, 85) are on the two check boxes.
class ButtonTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		window = new RecordingWindow();
		BView* panel = AddPanel(window);
		button = new BButton(BRect(20, 20, 92, 44), "button", "Send", new BMessage(kPressed));
		panel->AddChild(button);
		box = new BCheckBox(BRect(20, 60, 137, 70), "box", "Put in zip archive", new BMessage(kToggled));
		panel->AddChild(box);
		silent = new BCheckBox(BRect(20, 80, 137, 90), "silent", "No message", NULL);
		panel->AddChild(silent);
		id = ShowAndWait(window);
		ASSERT_GE(id, 0);
	}

	void TearDown() override { QuitWindow(window); }

	// Reads the value in the window's thread; -1 remains if that code did not run.
	int32 Value(BControl* control)
	{
		int32 value = -1;
		RunOnWindow(window, [&] { value = control->Value(); });
		return value;
	}

	RecordingWindow* window = nullptr;
	BButton* button = nullptr;
	BCheckBox* box = nullptr;
	BCheckBox* silent = nullptr;
	int32 id = -1;
};

TEST_F(ButtonTest, ButtonInvokesOnPressAndReleaseInside)
{
	Display()->Click(id, BPoint(50, 30));
	BMessage message;
	ASSERT_TRUE(window->WaitFor(kPressed, &message));
	void* source = nullptr;
	message.FindPointer("source", &source);
	// A void pointer carries no type to adjust by, so the button is first converted to the base
	// class whose address the message holds.
	EXPECT_EQ(source, static_cast<BControl*>(button));
	int64 when = 0;
	EXPECT_EQ(message.FindInt64("when", &when), B_OK);

	// Pressed inside, released outside: nothing.
	Display()->MouseDown(id, BPoint(50, 30));
	Display()->MouseMoved(id, BPoint(150, 30), B_PRIMARY_MOUSE_BUTTON);
	Display()->MouseUp(id, BPoint(150, 30));
	// Pressed outside, released inside: nothing.
	Display()->MouseDown(id, BPoint(150, 30));
	Display()->MouseUp(id, BPoint(50, 30));
	SyncWindow(window);
	// The one message comes from the first click; neither of the two halfway presses added
	// another.
	EXPECT_EQ(window->Count(kPressed), 1);
	EXPECT_EQ(Value(button), 0);
}

TEST_F(ButtonTest, ButtonLooksPressedWhileHeld)
{
	rgb_color up = PixelOf(window, 56, 26);
	Display()->MouseDown(id, BPoint(50, 30));
	rgb_color held = PixelOf(window, 56, 26);
	// Dragging off with the button still down must bring back the normal look, so the same pixel
	// is compared before, during and after.
	Display()->MouseMoved(id, BPoint(150, 30), B_PRIMARY_MOUSE_BUTTON);
	rgb_color away = PixelOf(window, 56, 26);
	Display()->MouseUp(id, BPoint(150, 30));
	EXPECT_FALSE(SameColor(up, held));
	EXPECT_TRUE(SameColor(up, away));
	SaveFrame(window, "controls-buttons");
}

TEST_F(ButtonTest, SpaceAndEnterInvokeTheFocusedButton)
{
	// Nothing has been given the focus yet, so the key must not reach the button.
	Display()->PressKey(id, " ");
	SyncWindow(window);
	EXPECT_EQ(window->Count(kPressed), 0);
	RunOnWindow(window, [&] { button->MakeFocus(true); });
	Display()->PressKey(id, " ");
	Display()->PressKey(id, "\n");
	ASSERT_TRUE(window->WaitFor(kPressed, nullptr, 2));
	Display()->PressKey(id, "x");
	SyncWindow(window);
	EXPECT_EQ(window->Count(kPressed), 2);
}

TEST_F(ButtonTest, CheckBoxTogglesByClickAndSpace)
{
	EXPECT_EQ(Value(box), 0);
	Display()->Click(id, BPoint(25, 65));
	BMessage message;
	ASSERT_TRUE(window->WaitFor(kToggled, &message));
	EXPECT_EQ(Value(box), 1);
	int32 value = -1;
	// The message carries the value after the toggle, not the one before it.
	EXPECT_EQ(message.FindInt32("be:value", &value), B_OK);
	EXPECT_EQ(value, 1);

	// A press that leaves the box before the release does not toggle.
	Display()->MouseDown(id, BPoint(25, 65));
	Display()->MouseMoved(id, BPoint(200, 150), B_PRIMARY_MOUSE_BUTTON);
	Display()->MouseUp(id, BPoint(200, 150));
	SyncWindow(window);
	EXPECT_EQ(Value(box), 1);

	RunOnWindow(window, [&] { box->MakeFocus(true); });
	Display()->PressKey(id, " ");
	// Waits for a total of two, as the first click's message is still counted.
	ASSERT_TRUE(window->WaitFor(kToggled, nullptr, 2));
	EXPECT_EQ(Value(box), 0);
	// Enter does not toggle a check box.
	Display()->PressKey(id, "\n");
	SyncWindow(window);
	EXPECT_EQ(Value(box), 0);
}

TEST_F(ButtonTest, CheckBoxLookShowsItsStateAndItsValueIsOneWhenTicked)
{
	HeadlessFrame off = FrameOf(window);
	RunOnWindow(window, [&] {
		// Any tick is stored as 1, whatever number is passed: 5 reads back as 1.
		silent->SetValue(5);
		EXPECT_EQ(silent->Value(), 1);
	});
	HeadlessFrame on = FrameOf(window);
	SaveFrame(window, "controls-check-box-ticked");
	// Compares the 12 by 11 pixels at the box's left end before and after ticking; more than 6 of
	// these 132 must differ for the tick to be visible.
	int32 changed = 0;
	for (int32 y = 80; y <= 90; y++) {
		for (int32 x = 20; x <= 31; x++)
			changed += SameColor(off.ColorAt(x, y), on.ColorAt(x, y)) ? 0 : 1;
	}
	EXPECT_GT(changed, 6);
	// Without a message a toggle sends nothing, and nothing breaks.
	Display()->Click(id, BPoint(25, 85));
	SyncWindow(window);
	// The box was ticked above, so the click takes it back from 1 to 0.
	EXPECT_EQ(Value(silent), 0);
	SaveFrame(window, "controls-check-boxes");
}

TEST_F(ButtonTest, ControlWithoutTargetSendsToItsWindow)
{
	RunOnWindow(window, [&] {
		EXPECT_EQ(button->Target(), window);
		BHandler* handler = new BHandler("other");
		// The handler belongs to the window while it is the target, and is removed from it before
		// being deleted.
		window->AddHandler(handler);
		box->SetTarget(handler, NULL);
		EXPECT_EQ(box->Target(), handler);
		window->RemoveHandler(handler);
		delete handler;
		box->SetTarget(window, NULL);
		EXPECT_EQ(box->Target(), window);
	});
}

TEST(StringViewTest, TextFitsItsFrame)
{
	RecordingWindow* window = new RecordingWindow();
	BView* panel = AddPanel(window);
	BStringView* label = new BStringView(BRect(6, 32, 44, 48), "text", "Subject:");
	panel->AddChild(label);
	int32 id = ShowAndWait(window);
	ASSERT_GE(id, 0);
	RunOnWindow(window, [&] {
		EXPECT_EQ(label->Alignment(), B_ALIGN_LEFT);
		EXPECT_STREQ(label->Text(), "Subject:");
	});
	HeadlessFrame frame = FrameOf(window);
	// Ink starts at the left edge and stays inside the frame's rows.
	int32 top = 1000, bottom = -1, left = 1000;
	// Scans beyond the label's frame on purpose, rows 20 to 60 against 32 to 48, so that ink
	// spilling over the top or bottom is caught.
	for (int32 y = 20; y <= 60; y++) {
		for (int32 x = 0; x <= 60; x++) {
			if (frame.ColorAt(x, y).red < 128) {
				top = std::min(top, y);
				bottom = std::max(bottom, y);
				left = std::min(left, x);
			}
		}
	}
	EXPECT_GE(top, 32);
	EXPECT_LE(bottom, 48);
	EXPECT_LE(left, 7);
	QuitWindow(window);
}

} // namespace
