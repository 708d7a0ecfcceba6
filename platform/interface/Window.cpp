/*
 * Runs a window: its views, its pixel buffer, its display surface and the messages between them.
 * Invalidated areas gather in a dirty rectangle, and Render() draws the views into the buffer and
 * presents the changed part to the surface. DispatchMessage() routes input to the view under the
 * mouse, the capturing view or the focused one, and the outermost dispatch renders when its
 * message is done. A change made outside a dispatch posts kMsgUpdate instead, which DeferUpdate()
 * may hold back to keep frames apart. The first Show() starts the looper, so nothing is posted for
 * redrawing before it.
 */
#include <Window.h>

#include "AccessibleNode.h"
#include "FontEngine.h"
#include "Inspector.h"
#include "WindowImpl.h"
#include "WindowPrivate.h"

#include <Accessibility.h>
#include <AppDefs.h>
#include <Application.h>
#include <Button.h>
#include <DisplayDriver.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <View.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

window_look LookFor(window_type type)
{
	switch (type) {
		case B_MODAL_WINDOW:
			return B_MODAL_WINDOW_LOOK;
		case B_DOCUMENT_WINDOW:
			return B_DOCUMENT_WINDOW_LOOK;
		case B_BORDERED_WINDOW:
			return B_BORDERED_WINDOW_LOOK;
		case B_FLOATING_WINDOW:
			return B_FLOATING_WINDOW_LOOK;
		case B_UNTYPED_WINDOW:
		case B_TITLED_WINDOW:
		default:
			return B_TITLED_WINDOW_LOOK;
	}
}

window_feel FeelFor(window_type type)
{
	switch (type) {
		case B_MODAL_WINDOW:
			return B_MODAL_APP_WINDOW_FEEL;
		case B_FLOATING_WINDOW:
			return B_FLOATING_APP_WINDOW_FEEL;
		default:
			return B_NORMAL_WINDOW_FEEL;
	}
}

// A modal feel decides before the look does: a floating look with a modal feel gives
// B_UNTYPED_WINDOW, not B_FLOATING_WINDOW.
window_type TypeFor(window_look look, window_feel feel)
{
	if (feel == B_MODAL_APP_WINDOW_FEEL || feel == B_MODAL_SUBSET_WINDOW_FEEL
		|| feel == B_MODAL_ALL_WINDOW_FEEL)
		return look == B_MODAL_WINDOW_LOOK ? B_MODAL_WINDOW : B_UNTYPED_WINDOW;
	switch (look) {
		case B_TITLED_WINDOW_LOOK:
			return B_TITLED_WINDOW;
		case B_DOCUMENT_WINDOW_LOOK:
			return B_DOCUMENT_WINDOW;
		case B_BORDERED_WINDOW_LOOK:
			return B_BORDERED_WINDOW;
		case B_FLOATING_WINDOW_LOOK:
			return B_FLOATING_WINDOW;
		default:
			return B_UNTYPED_WINDOW;
	}
}

bool IsModal(window_feel feel)
{
	return feel == B_MODAL_APP_WINDOW_FEEL || feel == B_MODAL_SUBSET_WINDOW_FEEL
		|| feel == B_MODAL_ALL_WINDOW_FEEL;
}

// Rounds position and size separately, so the size does not depend on where the window lies. Left
// 10.4 and right 20.6 give left 10, width 10.2 rounded to 10, and right 20; rounding the right
// edge itself would give 21. Negative sizes become 0.
BRect Rounded(BRect frame)
{
	BRect r(std::round(frame.left), std::round(frame.top), 0, 0);
	r.right = r.left + std::max(0.0f, std::round(frame.Width()));
	r.bottom = r.top + std::max(0.0f, std::round(frame.Height()));
	return r;
}

// Right and bottom are inclusive, hence the + 1 on the end iterator. Nothing is clipped here, so
// the rectangle must already lie inside the buffer.
void FillPixels(std::vector<uint32>& pixels, int32 width, PixelRect r, uint32 word)
{
	for (int32 y = r.top; y <= r.bottom; y++)
		std::fill(pixels.begin() + (size_t)y * width + r.left, pixels.begin() + (size_t)y * width + r.right + 1,
			word);
}

// A parent hears of the change before its children. The child count is read again on each turn, so
// a hook that changes the list does not push the index past its end.
void TellActivated(BView* view, bool active)
{
	view->WindowActivated(active);
	for (int32 i = 0; i < view->CountChildren(); i++)
		TellActivated(view->ChildAt(i), active);
}

} // namespace

// #pragma mark - Impl

void BWindow::Impl::Invalidate(BWindow* window, PixelRect r)
{
	// Clipping first means that an area wholly outside the window neither marks anything dirty nor
	// asks for an update.
	r = r & BoundsPixels();
	if (!r.IsValid())
		return;
	dirty = dirty | r;
	RequestUpdate(window);
}

void BWindow::Impl::RequestUpdate(BWindow* window)
{
	// During a dispatch the window redraws when the message is done.
	if (quitting || !started || inDispatch || updatePending)
		return;
	// Keeps a single update message in the queue however many areas are invalidated; the
	// kMsgUpdate case clears it.
	updatePending = true;
	window->PostMessage(kMsgUpdate);
}

// Returns true when the frame has been put off, false when the caller's dispatch should render
// now. If the last frame went out at 1000000 and the interval were 10000, a call at 1004000 would
// wait 6000 microseconds.
bool BWindow::Impl::DeferUpdate(BWindow* window)
{
	pacer.reset();
	bigtime_t wait = lastRender + kFrameInterval - system_time();
	if (wait <= 0 || quitting)
		return false;
	BMessage update(kMsgUpdate);
	pacer = std::make_unique<BMessageRunner>(BMessenger(window), &update, wait, 1);
	// Without a working runner no later message would come, so the frame is drawn at once rather
	// than lost.
	if (pacer->InitCheck() != B_OK) {
		pacer.reset();
		return false;
	}
	// Stops RequestUpdate() from posting another message while the runner's single one is on its
	// way, and renderDeferred makes the Render() that ends this dispatch do nothing.
	updatePending = true;
	renderDeferred = true;
	return true;
}

void BWindow::Impl::Render(BWindow* window)
{
	// The skip holds for one call only. The dirty area is left alone, so a later Render() still
	// draws it.
	if (renderDeferred) {
		renderDeferred = false;
		return;
	}
	PixelRect update = dirty & BoundsPixels();
	// Cleared before the views draw, so that whatever a Draw() invalidates is kept for the next
	// frame instead of being wiped afterwards.
	dirty = PixelRect();
	bool drew = update.IsValid() && !pixels.empty();
	if (drew) {
		FillPixels(pixels, width, update, Painter::Pack(make_color(255, 255, 255)));
		inUpdate = true;
		// Works on a copy, because a Draw() that adds or removes views would otherwise upset the
		// iteration.
		std::vector<BView*> list = views;
		for (BView* view : list)
			DrawView(view, update);
		inUpdate = false;
		presentDirty = presentDirty | update;
	}
	if (presentDirty.IsValid()) {
		if (surface != nullptr && hideLevel <= 0) {
			font_engine::DisplayOpened();
			surface->Present(pixels.data(), width, height, width * 4, presentDirty.ToRect());
			// The fonts are asked about again only once the first frame is out.
			font_engine::FramePresented();
			lastRender = system_time();
		}
		// Dropped even if the window is hidden and nothing was presented: the Show() that makes it
		// visible again invalidates the whole window.
		presentDirty = PixelRect();
	}
	// After the frame is out: the screen reader's side waits for it.
	if (drew)
		Accessibility::WindowChanged(window);
	Inspector::Rendered(window);
}

// Paints a view's background, then its own drawing, then its children in list order, so later
// siblings cover earlier ones. A view with no visible part in the update area is skipped together
// with its children.
void BWindow::Impl::DrawView(BView* view, PixelRect update)
{
	if (view->fHidden)
		return;
	PixelRect visible = PixelsOf(view->_VisibleInWindow()) & update;
	if (!visible.IsValid())
		return;
	updateClip = visible;
	if (view->fViewColor != B_TRANSPARENT_COLOR)
		FillPixels(pixels, width, visible, Painter::Pack(view->fViewColor));
	BPoint origin = view->_Origin();
	// Draw() expects the view's own coordinates: with the origin at (10, 20), a visible left edge
	// of 10 becomes 0.
	BRect local = visible.ToRect().OffsetByCopy(-origin.x, -origin.y);
	Inspector::WillDraw(view, local);
	view->Draw(local);
	std::vector<BView*> children = view->fChildren;
	for (BView* child : children)
		DrawView(child, update);
	if ((view->fFlags & B_DRAW_ON_CHILDREN) != 0) {
		// Drawing the children left the clip set to theirs, so it has to be put back before this
		// view draws again.
		updateClip = visible;
		view->DrawAfterChildren(local);
	}
}

// Clears each pointer the window keeps to this view outside the view tree. A new member that
// remembers a view must be cleared here too, or it would outlive the view.
void BWindow::Impl::Forget(BView* view)
{
	Inspector::Forget(view);
	if (focus == view)
		focus = nullptr;
	if (capture == view)
		capture = nullptr;
	if (mouseView == view)
		mouseView = nullptr;
	if (defaultButton == view)
		defaultButton = nullptr;
}

// #pragma mark - BWindow

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace)
	:
	BWindow(frame, title, LookFor(type), FeelFor(type), flags, workspace)
{
	// Overrides what the other constructor derived, as the way back is not exact: B_UNTYPED_WINDOW
	// gets the titled look, from which TypeFor() would answer B_TITLED_WINDOW.
	fImpl->type = type;
}

BWindow::BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
	uint32 workspace)
	:
	BLooper(title, B_DISPLAY_PRIORITY),
	fImpl(std::make_unique<Impl>())
{
	// The display opens while the window's views are made and laid out.
	DisplayDriver::OpenSoon();
	Impl& w = *fImpl;
	w.title = title != nullptr ? title : "";
	w.look = look;
	w.feel = feel;
	w.type = TypeFor(look, feel);
	w.flags = flags;
	w.workspaces = workspace;
	w.frame = Rounded(frame);
	// A frame's width is the distance between its edge pixels, so a width of 99 covers 100 pixels.
	w.width = w.frame.IntegerWidth() + 1;
	w.height = w.frame.IntegerHeight() + 1;
	w.pixels.assign((size_t)w.width * w.height, Painter::Pack(make_color(255, 255, 255)));
	if (be_app != nullptr)
		be_app->RegisterWindow(this);
}

BWindow::~BWindow()
{
	Impl& w = *fImpl;
	// Set first, since RemoveChild() below invalidates and must not post update messages to a
	// window that is going away.
	w.quitting = true;
	w.pacer.reset();
	Inspector::WindowGone(this);
	Accessibility::WindowGone(this);
	// RemoveChild() erases from the window's own list, so the loop needs a copy. The window owns
	// the views still attached to it and deletes them.
	std::vector<BView*> views = w.views;
	for (BView* view : views) {
		RemoveChild(view);
		delete view;
	}
	delete w.surface;
	w.surface = nullptr;
	// Last: until then the application waits for this thread before it lets the process end,
	// which would tear the display down under the surface still going.
	if (be_app != nullptr)
		be_app->UnregisterWindow(this);
}

DisplaySurface* BWindow::Surface() const
{
	return fImpl->surface;
}

static DisplaySurface* SurfaceOfCaller(BWindow* self)
{
	// A modal window or pop-up belongs to the window that opens it: the one whose thread runs
	// this, else the active one, else any shown one.
	BWindow* caller = dynamic_cast<BWindow*>(BLooper::LooperForThread(find_thread(NULL)));
	if (caller != nullptr && caller != self && caller->Surface() != nullptr)
		return caller->Surface();
	if (be_app == nullptr)
		return nullptr;
	// Remembers the first shown window as a fallback while the loop goes on looking for an active
	// one, which wins even when it comes later.
	DisplaySurface* any = nullptr;
	for (int32 i = 0; i < be_app->CountWindows(); i++) {
		BWindow* window = be_app->WindowAt(i);
		if (window == nullptr || window == self || window->Surface() == nullptr)
			continue;
		if (window->IsActive())
			return window->Surface();
		if (any == nullptr && !window->IsHidden())
			any = window->Surface();
	}
	return any;
}

void BWindow::Show()
{
	if (!Lock())
		return;
	Impl& w = *fImpl;
	// Calls to Hide() and Show() are counted: after two Hide() calls on a visible window the level
	// is 2, and only the second Show() brings it to 0 and the window back.
	w.hideLevel--;
	if (w.hideLevel == 0) {
		// The surface is made when the window first becomes visible and is kept through Hide(), so
		// later rounds only show it again.
		if (w.surface == nullptr) {
			DisplayDriver* driver = DisplayDriver::Default();
			if (driver != nullptr) {
				SurfaceOptions options;
				options.title = w.title;
				options.frame = w.frame;
				if (IsModal(w.feel))
					options.kind = SURFACE_MODAL;
				else if (w.look == B_NO_BORDER_WINDOW_LOOK)
					options.kind = SURFACE_POPUP;
				// Locking one direction leaves the window resizable as far as the surface is told;
				// only B_NOT_RESIZABLE or both single flags together turn it off.
				options.resizable = (w.flags & B_NOT_RESIZABLE) == 0
					&& (w.flags & (B_NOT_H_RESIZABLE | B_NOT_V_RESIZABLE))
						!= (B_NOT_H_RESIZABLE | B_NOT_V_RESIZABLE);
				options.zoomable = options.resizable && (w.flags & B_NOT_ZOOMABLE) == 0;
				options.closable = (w.flags & B_NOT_CLOSABLE) == 0;
				if (options.kind != SURFACE_NORMAL)
					options.parent = SurfaceOfCaller(this);
				w.surface = driver->CreateSurface(options, BMessenger(this));
				if (w.surface == nullptr) {
					fprintf(stderr, "%s: the display refused a window of %d x %d\n",
						program_invocation_short_name, (int)w.width, (int)w.height);
					// A refused normal window ends the program. A modal window or pop-up instead
					// reports B_ERROR through ShowStatus(), and the level is put back so that a
					// later Show() can try again.
					if (options.kind == SURFACE_NORMAL)
						exit(1);
					w.showStatus = B_ERROR;
					w.hideLevel++;
					Unlock();
					return;
				}
			} else {
				// A window nobody can see would keep the program waiting forever.
				fprintf(stderr, "%s: %s\n", program_invocation_short_name, DisplayDriver::ErrorText());
				exit(1);
			}
		}
		w.surface->Show();
	}
	w.showStatus = B_OK;
	bool start = !w.started;
	// Must be set before Invalidate(), which posts no update for a window that has not started.
	// The message then waits in the queue until Run() begins reading it.
	w.started = true;
	if (w.hideLevel == 0)
		w.Invalidate(this, w.BoundsPixels());
	Unlock();
	// Runs on the first call only, even if the window is still hidden, and after the lock taken
	// above has been given back.
	if (start)
		Run();
}

void BWindow::Hide()
{
	if (!Lock())
		return;
	Impl& w = *fImpl;
	w.hideLevel++;
	// Only the step from shown to hidden touches the surface; deeper levels just count.
	if (w.hideLevel == 1 && w.surface != nullptr)
		w.surface->Hide();
	if (w.hideLevel == 1)
		Accessibility::WindowChanged(this);
	Unlock();
}

status_t BWindow::ShowStatus() const
{
	return fImpl->showStatus;
}

bool BWindow::IsHidden() const
{
	return fImpl->hideLevel > 0;
}

bool BWindow::QuitRequested()
{
	return true;
}

void BWindow::Quit()
{
	Impl& w = *fImpl;
	if (w.surface != nullptr)
		w.surface->Hide();
	// From here on no update is posted and no dispatch ends with a Render().
	w.quitting = true;
	BLooper::Quit();
}

// Gives null for a handler that is not a view and also for a view of another window, so the caller
// never sends input across windows.
static BView* ViewOf(BHandler* handler, BWindow* window)
{
	BView* view = dynamic_cast<BView*>(handler);
	return view != nullptr && view->Window() == window ? view : nullptr;
}

void BWindow::DiscardInputBefore(bigtime_t when)
{
	fImpl->discardInputBefore = when;
}

void BWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	Impl& w = *fImpl;
	// Zero turns the filter off. Mouse-up, mouse-moved and key-up messages pass, as does input
	// without a "when" field.
	if (w.discardInputBefore > 0
		&& (message->what == B_MOUSE_DOWN || message->what == B_KEY_DOWN
			|| message->what == B_MOUSE_WHEEL_CHANGED)) {
		int64 when = 0;
		if (message->FindInt64("when", &when) == B_OK && when < w.discardInputBefore)
			return;
	}
	// A hook may dispatch further messages. The old value is restored at the end, so only the
	// outermost dispatch renders.
	bool nested = w.inDispatch;
	w.inDispatch = true;
	BView* target = ViewOf(handler, this);
	bool toWindow = handler == nullptr || handler == this;

	switch (message->what) {
		case B_MOUSE_DOWN:
		case B_MOUSE_UP:
		case B_MOUSE_MOVED:
		{
			if (target == nullptr && !toWindow) {
				BLooper::DispatchMessage(message, handler);
				break;
			}
			BPoint where;
			if (message->FindPoint("where", &where) != B_OK)
				break;
			w.lastMouse = where;
			int32 buttons = 0;
			message->FindInt32("buttons", &buttons);
			if (message->what == B_MOUSE_DOWN) {
				BView* view = target != nullptr ? target : FindView(where);
				if (view == nullptr)
					break;
				// The pressed view keeps receiving moves and the release even when the mouse
				// leaves it. This is set before the hook, so that MouseDown() already runs with
				// the capture in place.
				w.capture = view;
				w.captureInside = true;
				w.mouseView = view;
				view->MouseDown(where - view->_Origin());
			} else if (message->what == B_MOUSE_UP) {
				BView* view = target != nullptr ? target : w.capture != nullptr ? w.capture : FindView(where);
				// With two buttons held, letting go of one keeps the capture. A message without
				// "buttons" counts as none held and releases it; the view chosen above still gets
				// its MouseUp().
				if (buttons == 0)
					w.capture = nullptr;
				if (view != nullptr)
					view->MouseUp(where - view->_Origin());
			} else if (target != nullptr || w.capture != nullptr) {
				BView* view = target != nullptr ? target : w.capture;
				BPoint local = where - view->_Origin();
				// The part of a view that its ancestors cut off counts as outside, even if the
				// point lies within the view's bounds.
				bool inside = view->Bounds().Contains(local) && view->_VisibleInWindow().Contains(where);
				// Compares the last position with this one: moving out gives B_EXITED_VIEW once,
				// then B_OUTSIDE_VIEW until the mouse returns with B_ENTERED_VIEW.
				uint32 transit = inside ? (w.captureInside ? B_INSIDE_VIEW : B_ENTERED_VIEW)
					: (w.captureInside ? B_EXITED_VIEW : B_OUTSIDE_VIEW);
				w.captureInside = inside;
				view->MouseMoved(local, transit, nullptr);
			} else {
				BView* view = FindView(where);
				BView* old = w.mouseView;
				if (view != old) {
					w.mouseView = view;
					if (old != nullptr)
						old->MouseMoved(where - old->_Origin(), B_EXITED_VIEW, nullptr);
					// The old view's hook may have removed the new view, in which case Forget()
					// has cleared mouseView and the view must not be called.
					if (view != nullptr && w.mouseView == view)
						view->MouseMoved(where - view->_Origin(), B_ENTERED_VIEW, nullptr);
				} else if (view != nullptr)
					view->MouseMoved(where - view->_Origin(), B_INSIDE_VIEW, nullptr);
			}
			break;
		}

		case B_KEY_DOWN:
		case B_KEY_UP:
		{
			if (target == nullptr && !toWindow) {
				BLooper::DispatchMessage(message, handler);
				break;
			}
			const char* bytes = message->FindString("bytes");
			if (bytes == nullptr || bytes[0] == '\0')
				break;
			int32 modifiers = 0;
			message->FindInt32("modifiers", &modifiers);
			bool plain = (modifiers & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY)) == 0;
			// Tab moves the focus before any view sees it. With Command, Control or Option held it
			// goes to the view like other keys; Shift only reverses the direction.
			if (message->what == B_KEY_DOWN && bytes[0] == B_TAB && bytes[1] == '\0' && plain) {
				NavigateFocus((modifiers & B_SHIFT_KEY) != 0);
				break;
			}
			if (message->what == B_KEY_DOWN && bytes[0] == B_ESCAPE && bytes[1] == '\0'
				&& (w.flags & B_CLOSE_ON_ESCAPE) != 0) {
				PostMessage(B_QUIT_REQUESTED);
				break;
			}
			BView* view = target != nullptr ? target : w.focus;
			// Enter goes to the focused view, then presses the default button (a focused
			// button takes it alone).
			BButton* pressed = message->what == B_KEY_DOWN && bytes[0] == B_ENTER
				&& bytes[1] == '\0' && plain && w.defaultButton != nullptr
				&& w.defaultButton->IsEnabled() && dynamic_cast<BButton*>(view) == nullptr
				? w.defaultButton : nullptr;
			if (view == nullptr) {
				if (pressed != nullptr)
					pressed->KeyDown(bytes, 1);
				break;
			}
			if (message->what == B_KEY_DOWN)
				view->KeyDown(bytes, (int32)strlen(bytes));
			else
				view->KeyUp(bytes, (int32)strlen(bytes));
			// Checked again because the view's KeyDown() may have disabled, replaced or removed
			// the button. The comparison comes first, so a button that is gone is not touched.
			if (pressed != nullptr && pressed == w.defaultButton && pressed->IsEnabled())
				pressed->KeyDown(bytes, 1);
			break;
		}

		case B_MOUSE_WHEEL_CHANGED:
		{
			BPoint where;
			if (message->FindPoint("where", &where) == B_OK)
				w.lastMouse = where;
			// A wheel message without a position goes to the view under the last known mouse
			// position.
			BView* view = target != nullptr ? target : FindView(w.lastMouse);
			if (view != nullptr)
				view->MessageReceived(message);
			else
				MessageReceived(message);
			break;
		}

		case B_WINDOW_ACTIVATED:
		{
			bool active = false;
			// A repeated message for the current state is dropped, so the hooks run only on a real
			// change.
			if (!toWindow || message->FindBool("active", &active) != B_OK || active == w.active)
				break;
			w.active = active;
			WindowActivated(active);
			std::vector<BView*> views = w.views;
			for (BView* view : views)
				TellActivated(view, active);
			Accessibility::WindowChanged(this);
			break;
		}

		case kMsgAccessibleAction:
		case kMsgAccessibleDescribe:
			if (toWindow)
				Accessibility::HandleMessage(this, message);
			else
				BLooper::DispatchMessage(message, handler);
			break;

		case B_WINDOW_MOVED:
		{
			BPoint where;
			if (toWindow && message->FindPoint("where", &where) == B_OK) {
				// After MoveTo() the frame already has this position, so this changes nothing then
				// and the message only serves to call FrameMoved(). For a move reported from
				// elsewhere it records the new place.
				w.frame.OffsetTo(where);
				FrameMoved(where);
			}
			break;
		}

		case B_WINDOW_RESIZED:
		{
			float width = 0, height = 0;
			if (toWindow && message->FindFloat("width", &width) == B_OK
				&& message->FindFloat("height", &height) == B_OK) {
				// The surface is not told, so a size that came from the display is not sent back
				// to it. After ResizeTo() the size is normally set already, and FrameResized() is
				// still called.
				_Resize(width, height, false);
				FrameResized(w.frame.Width(), w.frame.Height());
			}
			break;
		}

		case B_SIMPLE_DATA:
		{
			BPoint dropPoint;
			if (!toWindow || message->FindPoint("_drop_point_", &dropPoint) != B_OK) {
				BLooper::DispatchMessage(message, handler);
				break;
			}
			message->fDropped = true;
			// The drop point arrives in window coordinates and is stored in screen coordinates:
			// (10, 5) in a window at (100, 50) becomes (110, 55).
			message->fDropPoint = dropPoint + w.frame.LeftTop();
			BView* view = FindView(dropPoint);
			if (view != nullptr)
				view->MessageReceived(message);
			else
				MessageReceived(message);
			break;
		}

		case B_QUIT_REQUESTED:
			if (!toWindow) {
				BLooper::DispatchMessage(message, handler);
				break;
			}
			// This case leaves without reaching the Render() at the end, so the flag is restored
			// early. Otherwise an area invalidated by a refusing QuitRequested() would never ask
			// for its update.
			w.inDispatch = nested;
			if (QuitRequested())
				Quit(); // does not come back when the window was running
			return;

		case B_PRIVATE_ACTIVATE: // a second launch brings the window to the front
			Activate();
			break;

		case kMsgUpdate:
			// Cleared before DeferUpdate(), which sets it again when it puts the frame off. A
			// nested update needs no pacing, as the outer dispatch renders.
			w.updatePending = false;
			if (!nested)
				w.DeferUpdate(this);
			break;

		case kMsgRunOnWindow:
		{
			void* pointer = nullptr;
			if (message->FindPointer("task", &pointer) != B_OK || pointer == nullptr)
				break;
			WindowTask* task = static_cast<WindowTask*>(pointer);
			if (task->function)
				task->function();
			// Rendered before the task is marked finished, so that whoever waits on the condition
			// does not go on ahead of this Render().
			w.Render(this);
			std::lock_guard<std::mutex> guard(task->lock);
			task->finished = true;
			task->queuedAfter = CountQueuedMessages();
			task->condition.notify_all();
			break;
		}

		default:
			BLooper::DispatchMessage(message, handler);
			break;
	}

	// Restored before rendering, so that an Invalidate() made while drawing posts a new update
	// instead of relying on a dispatch that is already ending.
	w.inDispatch = nested;
	if (!nested && !w.quitting)
		w.Render(this);
}

void BWindow::MessageReceived(BMessage* message)
{
	BLooper::MessageReceived(message);
}

void BWindow::WindowActivated(bool)
{
}

void BWindow::FrameMoved(BPoint)
{
}

void BWindow::FrameResized(float, float)
{
}

// #pragma mark - views

void BWindow::AddChild(BView* child, BView* before)
{
	if (child == nullptr || child->fParent != nullptr || child->fWindow != nullptr)
		return;
	Impl& w = *fImpl;
	auto at = std::find(w.views.begin(), w.views.end(), before);
	// A null "before", or one that is not in the list, puts the child at the end, which is on top.
	w.views.insert(before != nullptr ? at : w.views.end(), child);
	child->_SetWindow(this);
	child->_CallAttached();
	child->Invalidate();
}

bool BWindow::RemoveChild(BView* child)
{
	Impl& w = *fImpl;
	auto at = std::find(w.views.begin(), w.views.end(), child);
	if (child == nullptr || at == w.views.end())
		return false;
	// Done while the child still has its place, and the detach hooks run before its window pointer
	// is cleared. The child is not deleted: it belongs to the caller afterwards.
	w.Invalidate(this, PixelsOf(child->Frame()));
	child->_CallDetached();
	child->_SetWindow(nullptr);
	// Looked up again, since the detach hooks may have changed the list and made the earlier
	// iterator stale.
	w.views.erase(std::find(w.views.begin(), w.views.end(), child));
	return true;
}

int32 BWindow::CountChildren() const
{
	return (int32)fImpl->views.size();
}

BView* BWindow::ChildAt(int32 index) const
{
	if (index < 0 || index >= (int32)fImpl->views.size())
		return nullptr;
	return fImpl->views[index];
}

BView* BWindow::FindView(const char* name) const
{
	for (BView* view : fImpl->views) {
		if (BView* found = view->FindView(name))
			return found;
	}
	return nullptr;
}

// Lists a parent before its children, which gives the Tab order. A hidden view takes its whole
// subtree out.
void BWindow::Impl::CollectNavigable(const std::vector<BView*>& views, std::vector<BView*>* out)
{
	for (BView* view : views) {
		if (view->fHidden)
			continue;
		if ((view->fFlags & B_NAVIGABLE) != 0)
			out->push_back(view);
		CollectNavigable(view->fChildren, out);
	}
}

BView* BWindow::Impl::ViewAt(BView* view, BPoint inParent)
{
	if (view->fHidden || !view->Frame().Contains(inParent))
		return nullptr;
	BPoint local = view->ConvertFromParent(inParent);
	// Children are searched from last to first because the last one is drawn on top. A child's
	// part outside its parent is not found, as the parent's frame is tested first.
	for (int32 i = view->CountChildren() - 1; i >= 0; i--) {
		if (BView* found = ViewAt(view->ChildAt(i), local))
			return found;
	}
	return view;
}

BView* BWindow::FindView(BPoint point) const
{
	const std::vector<BView*>& views = fImpl->views;
	for (auto it = views.rbegin(); it != views.rend(); ++it) {
		if (BView* found = Impl::ViewAt(*it, point))
			return found;
	}
	return nullptr;
}

BView* BWindow::CurrentFocus() const
{
	return fImpl->focus;
}

void BWindow::SetDefaultButton(BButton* button)
{
	if (button == fImpl->defaultButton)
		return;
	if (fImpl->defaultButton != nullptr)
		fImpl->defaultButton->MakeDefault(false);
	fImpl->defaultButton = button;
	if (button != nullptr)
		button->MakeDefault(true);
}

BButton* BWindow::DefaultButton() const
{
	return fImpl->defaultButton;
}

void BWindow::NavigateFocus(bool backwards)
{
	std::vector<BView*> navigable;
	Impl::CollectNavigable(fImpl->views, &navigable);
	if (navigable.empty())
		return;
	int32 count = (int32)navigable.size();
	auto at = std::find(navigable.begin(), navigable.end(), fImpl->focus);
	int32 index;
	if (at == navigable.end())
		index = backwards ? count - 1 : 0;
	else
		index = ((int32)(at - navigable.begin()) + (backwards ? count - 1 : 1)) % count;
	navigable[index]->MakeFocus(true);
}

// #pragma mark - geometry and state

BRect BWindow::Bounds() const
{
	return BRect(0, 0, fImpl->frame.Width(), fImpl->frame.Height());
}

BRect BWindow::Frame() const
{
	return fImpl->frame;
}

const char* BWindow::Title() const
{
	return fImpl->title.c_str();
}

void BWindow::SetTitle(const char* title)
{
	fImpl->title = title != nullptr ? title : "";
	if (fImpl->surface != nullptr)
		fImpl->surface->SetTitle(fImpl->title.c_str());
}

window_type BWindow::Type() const
{
	return fImpl->type;
}

window_look BWindow::Look() const
{
	return fImpl->look;
}

window_feel BWindow::Feel() const
{
	return fImpl->feel;
}

uint32 BWindow::Flags() const
{
	return fImpl->flags;
}

uint32 BWindow::Workspaces() const
{
	return fImpl->workspaces;
}

void BWindow::MoveTo(BPoint point)
{
	Impl& w = *fImpl;
	point.Set(std::round(point.x), std::round(point.y));
	if (point == w.frame.LeftTop())
		return;
	w.frame.OffsetTo(point);
	if (w.surface != nullptr)
		w.surface->MoveTo(point);
	// The hook is reached by message, so FrameMoved() runs from the window's own dispatch and not
	// inside this call.
	if (w.started && !w.quitting) {
		BMessage moved(B_WINDOW_MOVED);
		moved.AddPoint("where", point);
		PostMessage(&moved);
	}
}

void BWindow::MoveBy(float dx, float dy)
{
	MoveTo(BPoint(fImpl->frame.left + dx, fImpl->frame.top + dy));
}

void BWindow::ResizeTo(float width, float height)
{
	if (!_Resize(width, height, true))
		return;
	Impl& w = *fImpl;
	if (w.started && !w.quitting) {
		BMessage resized(B_WINDOW_RESIZED);
		resized.AddFloat("width", w.frame.Width());
		resized.AddFloat("height", w.frame.Height());
		PostMessage(&resized);
	}
}

// Returns false when the rounded size is unchanged, which is how ResizeTo() knows not to post a
// message.
bool BWindow::_Resize(float width, float height, bool tellSurface)
{
	Impl& w = *fImpl;
	width = std::max(0.0f, std::round(width));
	height = std::max(0.0f, std::round(height));
	// Taken before the frame changes: the views follow by this difference, not by the new size.
	float dw = width - w.frame.Width(), dh = height - w.frame.Height();
	if (dw == 0 && dh == 0)
		return false;
	w.frame.right = w.frame.left + width;
	w.frame.bottom = w.frame.top + height;
	w.width = (int32)width + 1;
	w.height = (int32)height + 1;
	// The old picture is thrown away, so anything still waiting to be presented is dropped as well
	// and the whole window is invalidated below.
	w.pixels.assign((size_t)w.width * w.height, Painter::Pack(make_color(255, 255, 255)));
	w.presentDirty = PixelRect();
	FollowResize(w.views, dw, dh);
	if (tellSurface && w.surface != nullptr)
		w.surface->ResizeTo(width, height);
	w.Invalidate(this, w.BoundsPixels());
	return true;
}

void BWindow::ResizeBy(float dw, float dh)
{
	ResizeTo(fImpl->frame.Width() + dw, fImpl->frame.Height() + dh);
}

void BWindow::CenterIn(const BRect& rect)
{
	BRect frame = fImpl->frame;
	// A window 300 wide in a rectangle from 0 to 1000 gets its left edge at 350; one wider than
	// the rectangle sticks out equally on both sides, up to rounding.
	MoveTo(BPoint(std::round(rect.left + (rect.Width() - frame.Width()) / 2),
		std::round(rect.top + (rect.Height() - frame.Height()) / 2)));
}

void BWindow::Activate(bool active)
{
	if (active && fImpl->surface != nullptr && !IsHidden())
		fImpl->surface->Raise();
}

bool BWindow::IsActive() const
{
	return fImpl->active;
}

// Draws at once, without the pacing that DeferUpdate() applies to posted updates.
void BWindow::UpdateIfNeeded()
{
	if (!Lock())
		return;
	fImpl->Render(this);
	Unlock();
}

bool BWindow::NeedsUpdate() const
{
	return fImpl->dirty.IsValid() || fImpl->presentDirty.IsValid();
}

void BWindow::DescribeAccessible(AccessibleNode* node)
{
	Impl& w = *fImpl;
	// The modal feel is tested first, so a modal window without a border is still described as a
	// dialog.
	if (IsModal(w.feel))
		node->role = AccessibleNode::kDialog;
	else if (w.look == B_NO_BORDER_WINDOW_LOOK || w.look == B_BORDERED_WINDOW_LOOK)
		node->role = AccessibleNode::kWindow;
	else
		node->role = AccessibleNode::kFrame;
	node->Set(AccessibleNode::kModal, IsModal(w.feel));
	node->name = w.title;
}
