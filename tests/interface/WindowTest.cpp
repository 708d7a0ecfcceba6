/*
 * Checks windows and views against a headless display: threads, ownership, coordinates, focus,
 * input routing, activation, resizing and refusal. A typical test builds a view tree in an unshown
 * window, shows it, injects input through Display() by surface id, and calls SyncWindow before it
 * reads what the hooks recorded. Hooks run in the window's thread and capture the test's locals by
 * reference, so the window must have ended, through QuitWindow or an accepted close, before those
 * locals go out of scope. Changes to a running window go through RunOnWindow.
 */
#include "TestViews.h"

#include <HeadlessTest.h>

#include <Alert.h>
#include <AppDefs.h>
#include <OS.h>
#include <ScrollBar.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Reports its own deletion and counts close requests. Both counters belong to the test, because
// they are read after the window object is gone, and are atomic because the window's thread writes
// them.
class ClosingWindow : public BWindow {
public:
	ClosingWindow(std::atomic<bool>* deleted, std::atomic<int>* asked)
		: BWindow(BRect(10, 10, 109, 89), "closing", B_TITLED_WINDOW, 0), fDeleted(deleted), fAsked(asked) {}
	~ClosingWindow() override { *fDeleted = true; }
	// The count is raised before the comparison: the first request gives 1 > 1, false, and the
	// second 2 > 1, true.
	bool QuitRequested() override { return ++*fAsked > 1; } // refuses the first request

private:
	std::atomic<bool>* fDeleted;
	std::atomic<int>* fAsked;
};

// Keeps the messages that no view handled and the activation changes, in order of arrival.
// received and dropped grow together, so the same index in both describes one message.
class RecordingWindow : public BWindow {
public:
	RecordingWindow() : BWindow(BRect(10, 10, 109, 89), "recording", B_TITLED_WINDOW, 0) {}
	void MessageReceived(BMessage* message) override
	{
		// The window's thread appends here while the test's thread reads, so both take this lock.
		std::lock_guard<std::mutex> guard(lock);
		received.push_back(message->what);
		dropped.push_back(message->WasDropped());
		BWindow::MessageReceived(message);
	}
	void WindowActivated(bool active) override { activations.push_back(active); }

	std::mutex lock;
	std::vector<uint32> received;
	std::vector<bool> dropped;
	std::vector<bool> activations;
};

// Counts destructor runs in a counter of the test, which shows whether a whole view tree was
// deleted.
class DyingView : public BView {
public:
	DyingView(BRect frame, std::atomic<int>* count) : BView(frame, "dying", B_FOLLOW_NONE, 0), fCount(count) {}
	~DyingView() override { ++*fCount; }

private:
	std::atomic<int>* fCount;
};

TEST(WindowTest, ShowStartsTheWindowsThreadAndHooksRunLocked)
{
	BWindow* window = MakeWindow();
	HookView* view = new HookView(window->Bounds(), "view");
	// Starts at -1, which no running thread has as its id, so a Draw that was not called cannot
	// pass the comparison below.
	std::atomic<thread_id> drawThread{-1};
	std::atomic<bool> locked{false};
	view->draw = [&](BView* v, BRect) {
		drawThread = find_thread(NULL);
		locked = v->Window()->IsLocked();
	};
	window->AddChild(view);
	// A view added directly to a window has no parent view; the window is found through Window()
	// and Looper() instead.
	EXPECT_EQ(view->Parent(), nullptr);
	EXPECT_EQ(view->Window(), window);
	EXPECT_EQ(view->Looper(), window);
	// Before Show the window has no thread, which a negative id tells.
	EXPECT_LT(window->Thread(), 0);
	ASSERT_GE(ShowAndWait(window), 0);
	EXPECT_GE(window->Thread(), 0);
	EXPECT_NE(window->Thread(), find_thread(NULL));
	// Draw must have run in the window's own thread, with the window locked around the call.
	EXPECT_EQ(drawThread.load(), window->Thread());
	EXPECT_TRUE(locked);
	EXPECT_FALSE(window->IsHidden());
	EXPECT_EQ(window->Bounds(), BRect(0, 0, 99, 79));
	// Bounds start at 0,0 while Frame is in screen coordinates: 50 + 99 = 149 and 60 + 79 = 139.
	EXPECT_EQ(window->Frame(), BRect(50, 60, 149, 139));
	HeadlessFrame frame = FrameOf(window);
	// The frame counts pixels and the rectangle inclusive edges, so 99 becomes 100 and 79 becomes
	// 80.
	EXPECT_EQ(frame.width, 100);
	EXPECT_EQ(frame.height, 80);
	QuitWindow(window);
}

TEST(WindowTest, TreeAndOwnership)
{
	std::atomic<int> deleted{0};
	BWindow* window = MakeWindow();
	BView* top = new DyingView(BRect(0, 0, 50, 50), &deleted);
	BView* child = new DyingView(BRect(5, 5, 10, 10), &deleted);
	// The child is attached before its parent has a window, so adding the parent must carry the
	// window down to it.
	top->AddChild(child);
	window->AddChild(top);
	EXPECT_EQ(top->Parent(), nullptr);
	EXPECT_EQ(child->Parent(), top);
	EXPECT_EQ(child->Window(), window);
	EXPECT_EQ(window->CountChildren(), 1);
	EXPECT_EQ(window->ChildAt(0), top);
	// Both views have this name; the outer one is found first.
	EXPECT_EQ(window->FindView("dying"), top);
	// The deepest view at a point wins: 6,6 lies in the child's 5 to 10, 20,20 only in top, and
	// 60,60 beyond top's edge at 50.
	EXPECT_EQ(window->FindView(BPoint(6, 6)), child);
	EXPECT_EQ(window->FindView(BPoint(20, 20)), top);
	EXPECT_EQ(window->FindView(BPoint(60, 60)), nullptr);
	// The offsets add up: window at 50,60, top at 0,0 and child at 5,5 give 55,65, even before the
	// window is shown.
	EXPECT_EQ(child->ConvertToScreen(BPoint(0, 0)), BPoint(55, 65));
	QuitWindow(window); // never shown: deleted at once
	// Deleting the window deletes top, and top deletes its child.
	EXPECT_EQ(deleted.load(), 2);
}

TEST(WindowTest, AViewFindsTheScrollBarThatScrollsIt)
{
	// The parent is on the stack and the two children on the heap: it owns them once added and
	// deletes them when the test returns.
	BView parent(BRect(0, 0, 99, 99), "parent", B_FOLLOW_NONE, 0);
	BView* target = new BView(BRect(0, 0, 80, 99), "target", B_FOLLOW_NONE, 0);
	BScrollBar* bar = new BScrollBar(BRect(85, 0, 99, 99), "bar", target, 0, 100, B_VERTICAL);
	parent.AddChild(target);
	parent.AddChild(bar);
	EXPECT_EQ(target->ScrollBar(B_VERTICAL), bar);
	EXPECT_EQ(target->ScrollBar(B_HORIZONTAL), nullptr);
	// Containing a scroll bar is not enough: the bar belongs to the view it has as its target.
	EXPECT_EQ(parent.ScrollBar(B_VERTICAL), nullptr);
}

TEST(WindowTest, RemovedViewsLeaveTheWindow)
{
	BWindow* window = MakeWindow();
	BView* view = new BView(BRect(0, 0, 10, 10), "v", B_FOLLOW_NONE, B_NAVIGABLE);
	window->AddChild(view);
	view->MakeFocus();
	EXPECT_EQ(window->CurrentFocus(), view);
	// Removal hands ownership back to the caller, hence the delete below.
	EXPECT_TRUE(view->RemoveSelf());
	EXPECT_EQ(view->Window(), nullptr);
	EXPECT_EQ(view->Looper(), nullptr);
	// The window must drop its focus pointer with the view, or it would keep pointing at an object
	// that is deleted next.
	EXPECT_EQ(window->CurrentFocus(), nullptr);
	delete view;
	QuitWindow(window);
}

TEST(WindowTest, TabMovesThroughNavigableViewsInOrder)
{
	BWindow* window = MakeWindow();
	// Adds a 10 pixel wide view at x, into the given parent or, when that is null, directly into
	// the window.
	auto add = [](BView* parent, BWindow* w, const char* name, uint32 flags, float x) {
		BView* v = new BView(BRect(x, 0, x + 9, 9), name, B_FOLLOW_NONE, flags);
		if (parent != nullptr)
			parent->AddChild(v);
		else
			w->AddChild(v);
		return v;
	};
	add(nullptr, window, "a", B_NAVIGABLE, 0);
	BView* group = add(nullptr, window, "group", 0, 10);
	// Made 10 pixels wide by the helper, the group is widened to hold its children, the last of
	// which ends at x = 29.
	group->ResizeTo(40, 9);
	add(group, window, "b", B_NAVIGABLE, 0);
	BView* hidden = add(group, window, "hidden", B_NAVIGABLE, 10);
	// A hidden view is navigable by its flags, yet Tab has to pass over it.
	hidden->Hide();
	add(group, window, "c", B_NAVIGABLE, 20);
	add(nullptr, window, "d", B_NAVIGABLE, 60);
	int32 id = ShowAndWait(window);
	ASSERT_GE(id, 0);

	// Reads the focus in the window's thread and copies the name out, so the test's thread doesn't
	// touch the view. No focus gives an empty string.
	auto focusName = [&] {
		std::string name;
		RunOnWindow(window, [&] {
			BView* focus = window->CurrentFocus();
			name = focus != nullptr && focus->Name() != nullptr ? focus->Name() : "";
		});
		return name;
	};
	std::vector<std::string> forward;
	// Four views can take the focus, so the fifth press shows the wrap from "d" back to "a". The
	// walk goes into the group before it goes on to "d".
	for (int i = 0; i < 5; i++) {
		ASSERT_EQ(Display()->PressKey(id, "\t"), B_OK);
		forward.push_back(focusName());
	}
	EXPECT_EQ(forward, (std::vector<std::string>{"a", "b", "c", "d", "a"}));
	std::vector<std::string> backward;
	// The focus is on "a" from the forward walk, so the first step back wraps to "d".
	for (int i = 0; i < 3; i++) {
		ASSERT_EQ(Display()->PressKey(id, "\t", B_SHIFT_KEY), B_OK);
		backward.push_back(focusName());
	}
	EXPECT_EQ(backward, (std::vector<std::string>{"d", "c", "b"}));
	QuitWindow(window);
}

TEST(WindowTest, MouseGoesToTheDeepestViewInItsCoordinates)
{
	BWindow* window = MakeWindow();
	HookView* outer = new HookView(BRect(10, 10, 89, 69), "outer");
	// The frame is in outer's coordinates: inner's origin in the window is 10 + 20, 10 + 30, that
	// is 30,40.
	HookView* inner = new HookView(BRect(20, 30, 39, 49), "inner");
	outer->AddChild(inner);
	window->AddChild(outer);
	std::vector<std::string> events;
	inner->mouseDown = [&](BPoint p) { events.push_back("down " + std::to_string((int)p.x) + "," + std::to_string((int)p.y)); };
	inner->mouseMoved = [&](BPoint p, uint32 transit) {
		events.push_back("moved " + std::to_string((int)p.x) + "," + std::to_string((int)p.y) + " "
			+ std::to_string(transit));
	};
	inner->mouseUp = [&](BPoint p) { events.push_back("up " + std::to_string((int)p.x) + "," + std::to_string((int)p.y)); };
	// Records a press that reaches outer. The press on inner must not show up here as well.
	outer->mouseDown = [&](BPoint p) { events.push_back("outer " + std::to_string((int)p.x) + "," + std::to_string((int)p.y)); };
	int32 id = ShowAndWait(window);
	ASSERT_GE(id, 0);

	// 35,45 less inner's origin 30,40 gives 5,5.
	ASSERT_EQ(Display()->MouseDown(id, BPoint(35, 45)), B_OK);
	// 80,60 less 30,40 gives 50,20, outside inner's 0 to 19, so the transit is an exit although
	// inner still gets the move.
	ASSERT_EQ(Display()->MouseMoved(id, BPoint(80, 60), B_PRIMARY_MOUSE_BUTTON), B_OK);
	ASSERT_EQ(Display()->MouseUp(id, BPoint(80, 60)), B_OK);
	// With the button released, the press at 12,12 goes to outer alone: 12 - 10 = 2 on both axes.
	ASSERT_EQ(Display()->MouseDown(id, BPoint(12, 12)), B_OK);
	ASSERT_EQ(Display()->MouseUp(id, BPoint(12, 12)), B_OK);
	ASSERT_EQ(SyncWindow(window), B_OK);
	std::vector<std::string> expected = {
		"down 5,5",
		"moved 50,20 " + std::to_string(B_EXITED_VIEW), // the pressed view keeps the mouse
		"up 50,20",
		"outer 2,2",
	};
	EXPECT_EQ(events, expected);
	QuitWindow(window);
}

TEST(WindowTest, KeysReachTheFocusView)
{
	BWindow* window = MakeWindow();
	HookView* view = new HookView(BRect(0, 0, 20, 20), "typing", B_NAVIGABLE);
	std::string typed;
	// Appends by length, so the test does not depend on how the bytes are split over calls.
	view->keyDown = [&](const char* bytes, int32 length) { typed.append(bytes, length); };
	window->AddChild(view);
	int32 id = ShowAndWait(window);
	ASSERT_GE(id, 0);
	ASSERT_EQ(Display()->PressKey(id, "x"), B_OK); // no focus yet: nobody gets it
	ASSERT_EQ(RunOnWindow(window, [&] { view->MakeFocus(true); }), B_OK);
	// Characters of one, two and three UTF-8 bytes: a key's text can be longer than one byte.
	ASSERT_EQ(Display()->TypeText(id, "aé€"), B_OK);
	// PressKey takes a string, so the single control character needs a terminator.
	char del[2] = {B_DELETE, 0};
	ASSERT_EQ(Display()->PressKey(id, del), B_OK);
	ASSERT_EQ(SyncWindow(window), B_OK);
	// The "x" typed before the view had the focus must be missing.
	EXPECT_EQ(typed, std::string("aé€") + del);
	QuitWindow(window);
}

TEST(WindowTest, ACloseRequestAsksQuitRequestedThenDeletesTheWindow)
{
	std::atomic<bool> deleted{false};
	std::atomic<int> asked{0};
	std::atomic<int> viewsDeleted{0};
	ClosingWindow* window = new ClosingWindow(&deleted, &asked);
	window->AddChild(new DyingView(BRect(0, 0, 10, 10), &viewsDeleted));
	int32 id = ShowAndWait(window);
	ASSERT_GE(id, 0);
	ASSERT_EQ(Display()->Close(id), B_OK);
	// Waits until the refused request was handled; without it asked could still be 0.
	ASSERT_EQ(SyncWindow(window), B_OK);
	EXPECT_EQ(asked.load(), 1);
	EXPECT_FALSE(deleted);
	// The second request is accepted and the window deletes itself, so its pointer must not be
	// used from here on and no QuitWindow follows.
	ASSERT_EQ(Display()->Close(id), B_OK);
	EXPECT_EQ(Display()->WaitForRemoval(id, kWait), B_OK);
	// The surface can be gone before the destructors have finished, so this polls for about one
	// second: 1000 rounds of 1000 microseconds.
	for (int i = 0; i < 1000 && !deleted; i++)
		snooze(1000);
	EXPECT_TRUE(deleted);
	EXPECT_EQ(viewsDeleted.load(), 1);
	EXPECT_EQ(asked.load(), 2);
}

TEST(WindowTest, UnhandledViewMessagesTravelUpToTheWindow)
{
	RecordingWindow* window = new RecordingWindow;
	HookView* outer = new HookView(BRect(0, 0, 50, 50), "outer");
	HookView* inner = new HookView(BRect(10, 10, 30, 30), "inner");
	outer->AddChild(inner);
	window->AddChild(outer);
	std::vector<uint32> seenByOuter;
	// Takes 'outr' for itself and lets everything else go on to the window. Inner has no hook, so
	// what is sent to it comes here next.
	outer->message = [&](BMessage* m) {
		seenByOuter.push_back(m->what);
		return m->what == 'outr';
	};
	int32 id = ShowAndWait(window);
	ASSERT_GE(id, 0);
	BMessenger(inner).SendMessage('outr');
	BMessenger(inner).SendMessage('wind');
	BMessage drop(B_SIMPLE_DATA);
	drop.AddString("text", "dropped");
	// 15,15 lies in inner, whose frame is 10 to 30, so the drop starts at the same view as the two
	// messages.
	ASSERT_EQ(Display()->Drop(id, BPoint(15, 15), drop), B_OK);
	ASSERT_EQ(SyncWindow(window), B_OK);
	// Outer sees all three, including the one it stops; the window below gets the two it let
	// through.
	EXPECT_EQ(seenByOuter, (std::vector<uint32>{'outr', 'wind', B_SIMPLE_DATA}));
	{
		// The block releases the lock before QuitWindow, as the window's thread takes it for each
		// message it receives.
		std::lock_guard<std::mutex> guard(window->lock);
		EXPECT_EQ(window->received, (std::vector<uint32>{'wind', B_SIMPLE_DATA}));
		// The drop keeps its mark on the way up, which tells it from the message that was merely
		// sent.
		EXPECT_EQ(window->dropped, (std::vector<bool>{false, true}));
	}
	QuitWindow(window);
}

TEST(WindowTest, ActivationReachesTheWindowAndItsViews)
{
	RecordingWindow* window = new RecordingWindow;
	HookView* view = new HookView(BRect(0, 0, 50, 50), "view");
	std::vector<bool> viewActivations;
	view->activated = [&](bool active) { viewActivations.push_back(active); };
	window->AddChild(view);
	int32 id = ShowAndWait(window);
	ASSERT_GE(id, 0);
	ASSERT_EQ(SyncWindow(window), B_OK);
	EXPECT_TRUE(window->IsActive()); // a shown window takes the focus
	// Showing a second window takes the activation away from the first.
	BWindow* other = MakeWindow(30, 30, "other");
	int32 otherId = ShowAndWait(other);
	ASSERT_GE(otherId, 0);
	ASSERT_EQ(SyncWindow(window), B_OK);
	EXPECT_FALSE(window->IsActive());
	// Reactivates the first window by message while the other one stays open.
	ASSERT_EQ(RunOnWindow(window, [&] { window->PostMessage(B_PRIVATE_ACTIVATE); }), B_OK);
	ASSERT_EQ(SyncWindow(window), B_OK);
	EXPECT_TRUE(window->IsActive());
	// One entry for each change: shown, displaced, reactivated. The view must have got the same
	// three.
	EXPECT_EQ(window->activations, (std::vector<bool>{true, false, true}));
	EXPECT_EQ(viewActivations, (std::vector<bool>{true, false, true}));
	HeadlessSurfaceInfo info;
	ASSERT_EQ(Display()->GetSurface(id, &info), B_OK);
	// The display's own record has to agree with what the window believes.
	EXPECT_TRUE(info.active);
	QuitWindow(other);
	QuitWindow(window);
}

TEST(WindowTest, TheWheelGoesToTheViewUnderThePointer)
{
	BWindow* window = MakeWindow();
	HookView* left = new HookView(BRect(0, 0, 49, 79), "left");
	HookView* right = new HookView(BRect(50, 0, 99, 79), "right");
	window->AddChild(left);
	window->AddChild(right);
	std::vector<std::string> wheels;
	// Builds a message hook for one side. The name is captured by value, since the parameter is
	// gone when the hook runs; wheels is shared by reference.
	auto record = [&](const char* name) {
		return [&wheels, name](BMessage* m) {
			float dy = 0;
			// Returning false leaves other messages, and a wheel message without a vertical delta,
			// to BView.
			if (m->what != B_MOUSE_WHEEL_CHANGED || m->FindFloat("be:wheel_delta_y", &dy) != B_OK)
				return false;
			wheels.push_back(std::string(name) + " " + std::to_string((int)dy));
			return true;
		};
	};
	left->message = record("left");
	right->message = record("right");
	int32 id = ShowAndWait(window);
	ASSERT_GE(id, 0);
	// Wheel takes no position, so the pointer move before it picks the target: x = 70 lies in
	// right, which starts at 50, and x = 10 in left.
	ASSERT_EQ(Display()->MouseMoved(id, BPoint(70, 10)), B_OK);
	ASSERT_EQ(Display()->Wheel(id, 0, 3), B_OK);
	ASSERT_EQ(Display()->MouseMoved(id, BPoint(10, 10)), B_OK);
	ASSERT_EQ(Display()->Wheel(id, 0, -1), B_OK);
	ASSERT_EQ(SyncWindow(window), B_OK);
	EXPECT_EQ(wheels, (std::vector<std::string>{"right 3", "left -1"}));
	QuitWindow(window);
}

TEST(WindowTest, ResizingFollowsTheResizingModes)
{
	BWindow* window = MakeWindow(99, 79);
	BView* all = new BView(BRect(0, 0, 99, 79), "all", B_FOLLOW_ALL_SIDES, 0);
	BView* corner = new BView(BRect(90, 70, 99, 79), "corner", B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, 0);
	BView* fixed = new BView(BRect(0, 0, 9, 9), "fixed", B_FOLLOW_LEFT | B_FOLLOW_TOP, 0);
	// Corner sits inside the view that grows, so the resize must be passed down two levels.
	all->AddChild(corner);
	window->AddChild(all);
	window->AddChild(fixed);
	int32 id = ShowAndWait(window);
	ASSERT_GE(id, 0);
	// The window grows by 50 across and 20 down.
	ASSERT_EQ(RunOnWindow(window, [&] { window->ResizeTo(149, 99); }), B_OK);
	ASSERT_EQ(SyncWindow(window), B_OK);
	EXPECT_EQ(all->Frame(), BRect(0, 0, 149, 99));
	// Following right and bottom moves the view without stretching it: 90 + 50 = 140 and 70 + 20 =
	// 90, still 10 by 10 pixels.
	EXPECT_EQ(corner->Frame(), BRect(140, 90, 149, 99));
	EXPECT_EQ(fixed->Frame(), BRect(0, 0, 9, 9));
	HeadlessFrame frame = FrameOf(window);
	EXPECT_EQ(frame.width, 150);
	EXPECT_EQ(frame.height, 100);
	HeadlessSurfaceInfo info;
	ASSERT_EQ(Display()->GetSurface(id, &info), B_OK);
	// The origin stays at 50,60, so the far corner is 50 + 149, 60 + 99.
	EXPECT_EQ(info.frame, BRect(50, 60, 199, 159));
	QuitWindow(window);
}

TEST(WindowTest, AModalSurfaceBlocksInputToItsParent)
{
	BWindow* window = MakeWindow();
	HookView* view = new HookView(window->Bounds(), "view");
	// A plain int will do: the window's thread writes it and the test reads it after SyncWindow.
	int downs = 0;
	view->mouseDown = [&](BPoint) { downs++; };
	window->AddChild(view);
	int32 id = ShowAndWait(window);
	ASSERT_GE(id, 0);
	BWindow* modal = nullptr;
	// The thread that opens the modal window decides its parent, so it is not opened from the
	// test's thread.
	ASSERT_EQ(RunOnWindow(window, [&] { // opened by the window's thread, as an alert is
		modal = new BWindow(BRect(60, 70, 99, 99), "modal", B_MODAL_WINDOW, 0);
		modal->Show();
	}), B_OK);
	ASSERT_EQ(SyncWindow(modal), B_OK);
	int32 modalId = SurfaceIdOf(modal);
	HeadlessSurfaceInfo info;
	ASSERT_EQ(Display()->GetSurface(modalId, &info), B_OK);
	EXPECT_EQ(info.kind, SURFACE_MODAL);
	EXPECT_EQ(info.parent, id);
	// The display refuses the click itself, so nothing reaches the view and downs stays 0.
	EXPECT_EQ(Display()->Click(id, BPoint(5, 5)), B_NOT_ALLOWED);
	QuitWindow(modal);
	EXPECT_EQ(Display()->Click(id, BPoint(5, 5)), B_OK);
	ASSERT_EQ(SyncWindow(window), B_OK);
	// Just the click made after the modal window closed is counted.
	EXPECT_EQ(downs, 1);
	QuitWindow(window);
}

TEST(WindowTest, FramesAreSavedAsPng)
{
	BWindow* window = MakeWindow();
	HookView* view = new HookView(window->Bounds(), "view");
	view->SetViewColor(make_color(222, 219, 222));
	window->AddChild(view);
	ASSERT_GE(ShowAndWait(window), 0);
	ASSERT_EQ(SaveFrame(window, "window-frame"), B_OK);
	FILE* file = fopen(TestOutputPath("window-frame").c_str(), "rb");
	ASSERT_NE(file, nullptr);
	// A PNG file starts with eight signature bytes, and the letters follow a first byte that is
	// not ASCII.
	unsigned char signature[8] = {};
	EXPECT_EQ(fread(signature, 1, 8, file), 8u);
	fclose(file);
	EXPECT_EQ(signature[1], 'P');
	EXPECT_EQ(signature[2], 'N');
	EXPECT_EQ(signature[3], 'G');
	QuitWindow(window);
}

} // namespace

namespace {

// A window the display refuses (here: larger than it takes) is reported by ShowStatus and never
// runs; an alert so refused returns at once; a refused main window ends the program.
TEST(WindowRefusedTest, ARefusedWindowStaysHiddenWithoutAThread)
{
	struct Kind {
		const char* name;
		window_look look;
		window_feel feel;
	};
	const Kind kinds[] = {
		{"pop-up", B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL},
		{"modal", B_MODAL_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL},
	};
	// A window of 100 pixels a side is over this limit, and the one of 50 at the end is under it.
	Display()->SetSurfaceLimit(64);
	for (const Kind& kind : kinds) {
		SCOPED_TRACE(kind.name);
		// Counted anew for each kind, so the check below shows that the refused window left no
		// surface behind.
		size_t surfaces = Display()->Surfaces().size();
		BWindow* window = new BWindow(BRect(0, 0, 99, 99), kind.name, kind.look, kind.feel, 0);
		window->Show();
		// Show gives no result, so the refusal has to be asked for.
		EXPECT_EQ(window->ShowStatus(), B_ERROR);
		EXPECT_TRUE(window->IsHidden());
		EXPECT_LT(window->Thread(), 0);
		EXPECT_EQ(window->Surface(), nullptr);
		EXPECT_EQ(Display()->Surfaces().size(), surfaces);
		// Quit expects the window to be locked. As no thread was started, the test's thread
		// disposes of the window here.
		window->Lock();
		window->Quit();
	}
	BAlert* alert = new BAlert("", "Too large for this display", "OK");
	EXPECT_EQ(alert->Go(), -1);

	// After the refusals a window that fits must still open, so a refusal leaves nothing blocked.
	BWindow* small = new BWindow(BRect(0, 0, 49, 49), "small", B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
	small->Show();
	EXPECT_EQ(small->ShowStatus(), B_OK);
	EXPECT_GE(small->Thread(), 0);
	QuitWindow(small);
	// The display is shared by the tests of this process, so the limit is raised again for those
	// that follow.
	Display()->SetSurfaceLimit(16384);
}

TEST(WindowRefusedDeathTest, ARefusedMainWindowEndsTheProgram)
{
	// The threadsafe style runs the test program anew for the child, instead of continuing in a
	// fork of a process that already has other threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The statement runs in the child, so the low limit and the exit don't affect this process.
	// The text is matched against the child's error output.
	EXPECT_EXIT(
		{
			Display()->SetSurfaceLimit(64);
			BWindow* window = new BWindow(BRect(0, 0, 99, 99), "main", B_TITLED_WINDOW, 0);
			window->Show();
		},
		::testing::ExitedWithCode(1), "the display refused a window of 100 x 100");
}

} // namespace
