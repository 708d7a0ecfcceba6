/*
 * Checks modal alerts from outside, on a headless display. A test thread posts a message to a
 * window, whose own thread then builds the alert and blocks in Go(), leaving the test thread free
 * to press keys, click and read pixels. An observer copies each alert's details into a record
 * guarded by a mutex, and the test waits on that record's counter. Go()'s answer comes back
 * through two atomics, the value first and then the flag that says it is there. The last test has
 * no window and lets the observer answer the alert.
 */
#include "ControlsTest.h"

#include <Alert.h>
#include <AppDefs.h>
#include <Button.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

const uint32 kShowAlert = 'shal';
const uint32 kPressed = 'prsd';

// What the test learns of an alert as it comes up.
struct Seen {
	std::mutex lock;
	int32 count = 0;
	// Stays -1 until the first alert is observed.
	int32 surface = -1;
	std::string text;
	int32 buttons = 0;
	BRect frame;
	BRect okButton; // in the alert's window coordinates
	BMessenger messenger;
};

class AlertTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		BAlert::SetObserver([this](BAlert* alert) {
			// Held for the whole copy, so a waiter that sees the new count also finds the surface,
			// text and frames of that same alert.
			std::lock_guard<std::mutex> guard(seen.lock);
			seen.count++;
			seen.surface = Display()->SurfaceId(alert->Surface());
			seen.text = alert->Text();
			seen.buttons = alert->CountButtons();
			seen.messenger = BMessenger(alert);
			alert->Lock();
			seen.frame = alert->Frame();
			BView* body = alert->ChildAt(0);
			// Frame() is in the parent's coordinates, so this serves as a window position as long
			// as the body sits at the window's origin.
			BView* last = body->ChildAt(body->CountChildren() - 1);
			seen.okButton = last->Frame();
			alert->Unlock();
		});
		window = new RecordingWindow(BRect(300, 200, 699, 499), "caller");
		panel = AddPanel(window);
		// Runs on the window's thread, which stays inside Go() until the alert is answered.
		window->onMessage = [this](BMessage* message) {
			if (message->what != kShowAlert)
				return;
			if (beforeGo)
				beforeGo();
			BAlert* alert = new BAlert("", text.c_str(), "OK", second, third, B_WIDTH_AS_USUAL, B_INFO_ALERT);
			result = alert->Go();
			// Set after the result, so whoever sees done may read the result.
			done = true;
		};
		id = ShowAndWait(window);
		ASSERT_GE(id, 0);
	}

	void TearDown() override
	{
		// An alert left up by a failed test holds the window in Go(): it is answered, so that
		// the failure ends here rather than waiting on the window.
		BAlert::SetObserver([](BAlert* alert) {
			// Alerts that come up from here on, say from a message still queued, are answered with
			// Escape at once; the loop below deals with those already up.
			BMessage key(B_KEY_DOWN);
			key.AddString("bytes", "\x1b");
			BMessenger(alert).SendMessage(&key);
		});
		for (const HeadlessSurfaceInfo& info : Display()->Surfaces()) {
			if (info.kind == SURFACE_MODAL && info.parent == id)
				Display()->KeyDown(info.id, "\x1b");
		}
		// Succeeds only once the window's thread is out of Go() and serving its queue again.
		bool free = SyncWindow(window) == B_OK;
		BAlert::SetObserver(nullptr);
		if (!free) {
			ADD_FAILURE() << "the window is still held by an alert";
			return;
		}
		QuitWindow(window);
	}

	// Has the window show an alert and waits until it is up; its surface.
	int32 ShowAlert()
	{
		// Counted before the message is sent, so that an earlier alert is not taken for the new
		// one.
		int32 before;
		{
			std::lock_guard<std::mutex> guard(seen.lock);
			before = seen.count;
		}
		// Cleared before sending: done is still true from the previous alert, and clearing it
		// later could wipe out the new answer.
		done = false;
		BMessenger(window).SendMessage(kShowAlert);
		if (!WaitUntil([&] {
				std::lock_guard<std::mutex> guard(seen.lock);
				return seen.count > before;
			}))
			return -1;
		std::lock_guard<std::mutex> guard(seen.lock);
		Display()->WaitForFrame(seen.surface, 0, kWait);
		return seen.surface;
	}

	RecordingWindow* window = nullptr;
	BView* panel = nullptr;
	int32 id = -1;
	Seen seen;
	// The window's thread reads the text, the labels and beforeGo while it builds the alert, so a
	// test sets them before ShowAlert() and changes them only after done.
	std::string text = "Bad E-mail adress";
	const char* second = NULL;
	const char* third = NULL;
	std::function<void()> beforeGo;
	// No button has the index -100, so an alert that was never answered cannot pass for button 0.
	// ShowAlert() does not reset it: it counts only once done is true.
	std::atomic<int32> result{-100};
	std::atomic<bool> done{false};
};

TEST_F(AlertTest, EachKeyAndAClickOnOkDismiss)
{
	struct Dismissal {
		const char* name;
		const char* key; // NULL: a click on OK
	} dismissals[] = {{"enter", "\n"}, {"space", " "}, {"escape", "\x1b"}, {"click", NULL}};
	for (const Dismissal& d : dismissals) {
		SCOPED_TRACE(d.name);
		int32 alert = ShowAlert();
		ASSERT_GE(alert, 0);
		EXPECT_FALSE(done);
		// Other keys do nothing.
		Display()->PressKey(alert, "x");
		if (d.key != NULL) {
			Display()->PressKey(alert, d.key);
		} else {
			BRect ok;
			{
				std::lock_guard<std::mutex> guard(seen.lock);
				ok = seen.okButton;
			}
			Display()->Click(alert, BPoint((ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2));
		}
		ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
		// With a single button every way out gives index 0, Escape included.
		EXPECT_EQ(result, 0);
		// The alert has deleted itself.
		EXPECT_EQ(Display()->WaitForRemoval(alert, kWait), B_OK);
	}
	std::lock_guard<std::mutex> guard(seen.lock);
	EXPECT_EQ(seen.text, "Bad E-mail adress");
	EXPECT_EQ(seen.buttons, 1);
}

TEST_F(AlertTest, ModalOverTheCallerCentredAndTheCallerTakesNoInputButRedraws)
{
	BView* patch = new BView(BRect(0, 0, 9, 9), "patch", B_FOLLOW_NONE, B_WILL_DRAW);
	RunOnWindow(window, [&] {
		panel->AddChild(patch);
		// Covers (50, 50), the point clicked below; the patch covers (5, 5), the pixel read below.
		panel->AddChild(new BButton(BRect(20, 40, 100, 64), "button", "Press", new BMessage(kPressed)));
	});
	// Runs on the window's thread just before Go(), so the red can only be presented while that
	// thread is already waiting.
	beforeGo = [&] {
		patch->SetViewColor(200, 0, 0);
		patch->Invalidate();
	};
	int32 alert = ShowAlert();
	ASSERT_GE(alert, 0);
	HeadlessSurfaceInfo info;
	ASSERT_EQ(Display()->GetSurface(alert, &info), B_OK);
	EXPECT_EQ(info.kind, SURFACE_MODAL);
	EXPECT_EQ(info.parent, id);
	// The caller spans 300 to 699 and 200 to 499, so the centre is (499.5, 349.5); the tolerance
	// of 1 leaves room for whole pixels.
	EXPECT_NEAR((info.frame.left + info.frame.right) / 2, (300 + 699) / 2.0, 1);
	EXPECT_NEAR((info.frame.top + info.frame.bottom) / 2, (200 + 499) / 2.0, 1);
	Display()->SaveFrame(alert, TestOutputPath("controls-alert").c_str());

	// The caller still presents what changed, though its thread waits in Go().
	EXPECT_TRUE(WaitUntil([&] {
		HeadlessFrame frame;
		return Display()->GetFrame(id, &frame) == B_OK && SameColor(frame.ColorAt(5, 5), make_color(200, 0, 0));
	}));
	EXPECT_EQ(Display()->Click(id, BPoint(50, 50)), B_NOT_ALLOWED);
	EXPECT_EQ(Display()->PressKey(id, "a"), B_NOT_ALLOWED);
	// A click that reached the window's queue while the alert was up is dropped afterwards.
	for (uint32 what : {B_MOUSE_DOWN, B_MOUSE_UP}) {
		BMessage click(what);
		// Stamped while the alert is still up, and sent straight to the window, past the display
		// that refuses such input.
		click.AddInt64("when", system_time());
		click.AddPoint("where", BPoint(50, 50));
		click.AddInt32("buttons", what == B_MOUSE_DOWN ? int32(B_PRIMARY_MOUSE_BUTTON) : 0);
		click.AddInt32("clicks", 1);
		BMessenger(window).SendMessage(&click);
	}

	Display()->PressKey(alert, "\n");
	ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
	// Lets the window work through the queued clicks first; without it a count of 0 would prove
	// nothing.
	SyncWindow(window);
	EXPECT_EQ(window->Count(kPressed), 0);
	// Input made afterwards is taken again.
	Display()->Click(id, BPoint(50, 50));
	EXPECT_TRUE(window->WaitFor(kPressed));
}

TEST_F(AlertTest, LongTextIsWrappedToFit)
{
	int32 alert = ShowAlert();
	ASSERT_GE(alert, 0);
	BRect shortFrame;
	{
		std::lock_guard<std::mutex> guard(seen.lock);
		// Copied out because the next alert overwrites the record.
		shortFrame = seen.frame;
	}
	Display()->PressKey(alert, "\n");
	ASSERT_TRUE(WaitUntil([&] { return done.load(); }));

	text = "zip -ry /home/someone/temp/zipmail_07.zip /home/someone/a very long file name.txt "
		"/home/someone/AnotherFolderWithAnUnbrokenNameThatIsFarWiderThanTheAlertItself/x ";
	alert = ShowAlert();
	ASSERT_GE(alert, 0);
	BRect longFrame;
	{
		std::lock_guard<std::mutex> guard(seen.lock);
		longFrame = seen.frame;
		EXPECT_EQ(seen.text, text);
	}
	// The width is fixed, so a longer text may only make the alert higher.
	EXPECT_EQ(longFrame.Width(), shortFrame.Width());
	EXPECT_GT(longFrame.Height(), shortFrame.Height() + 20);
	HeadlessFrame frame;
	ASSERT_EQ(Display()->GetFrame(alert, &frame), B_OK);
	Display()->SavePNG(frame, TestOutputPath("controls-alert-wrapped").c_str());
	// No ink in the right margin: every line fits.
	for (int32 y = 0; y < frame.height; y++) {
		// In a frame 300 wide this looks at columns 292 to 298, leaving out the outermost one.
		for (int32 x = frame.width - 8; x < frame.width - 1; x++)
			ASSERT_GT(frame.ColorAt(x, y).red, 150) << x << "," << y;
	}
	Display()->PressKey(alert, " ");
	ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
}

// A text taller than the screen is cut to the lines that fit: the alert still comes up.
TEST_F(AlertTest, TextTallerThanTheScreenIsCutToFit)
{
	Display()->SetScreenFrame(BRect(0, 0, 639, 399));
	text = std::string(40000, 'x');
	int32 alert = ShowAlert();
	// Restored before the assertion, which would leave the test early and keep the small screen
	// for later tests.
	Display()->SetScreenFrame(BRect(0, 0, 1919, 1079));
	ASSERT_GE(alert, 0);
	{
		std::lock_guard<std::mutex> guard(seen.lock);
		// Only what is shown is cut: Text() still gives all 40000 characters.
		EXPECT_EQ(seen.text, text);
		EXPECT_LE(seen.frame.Height(), 399);
		// A lower bound too, so that an alert shrunk to almost nothing does not pass.
		EXPECT_GT(seen.frame.Height(), 300);
	}
	HeadlessFrame frame;
	ASSERT_EQ(Display()->GetFrame(alert, &frame), B_OK);
	Display()->SavePNG(frame, TestOutputPath("controls-alert-cut").c_str());
	Display()->PressKey(alert, "\n");
	ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
	EXPECT_EQ(result, 0);
}

TEST_F(AlertTest, GoGivesTheIndexOfThePressedButton)
{
	second = "Maybe";
	third = "Sure";
	struct Press {
		const char* key;
		// Of the buttons 0 to 2, Enter gives the last and Escape the first.
		int32 index;
	} presses[] = {{"\n", 2}, {"\x1b", 0}};
	for (const Press& p : presses) {
		int32 alert = ShowAlert();
		ASSERT_GE(alert, 0);
		Display()->PressKey(alert, p.key);
		ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
		EXPECT_EQ(result, p.index);
	}
}

TEST(AlertWithoutWindowTest, GoOnAPlainThreadWaitsAndIsCentredOnTheScreen)
{
	BRect frame;
	// Go() blocks this very thread, so the answer has to be sent from the observer.
	BAlert::SetObserver([&](BAlert* alert) {
		frame = alert->Frame();
		BMessage key(B_KEY_DOWN);
		key.AddString("bytes", "\n");
		BMessenger(alert).SendMessage(&key);
	});
	BAlert* alert = new BAlert("", "No subject", "OK");
	EXPECT_EQ(alert->Go(), 0);
	// The observer refers to the local frame, so it must be gone before the test returns.
	BAlert::SetObserver(nullptr);
	EXPECT_NEAR((frame.left + frame.right) / 2, 1919 / 2.0, 1);
	EXPECT_NEAR((frame.top + frame.bottom) / 2, 1079 / 2.0, 1);
}

} // namespace
