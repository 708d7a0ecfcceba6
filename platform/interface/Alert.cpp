/*
 * Builds a modal alert sized to its wrapped text, shows it and reports which button was pressed.
 * The constructor does the whole layout; either Go then shows the window, and button messages and
 * keys alike end in Press, which records the index, fires the invoker if there is one and quits.
 * The blocking Go gets its answer through a shared state that the destructor marks as gone, so it
 * never reads the window after dismissal. Because an alert deletes itself, it has to be created
 * with new.
 */
#include <AppDefs.h>

#include "AccessibleNode.h"
#include <Alert.h>

#include "AlertView.h"
#include "ControlLook.h"

#include <Button.h>
#include <Invoker.h>
#include <Message.h>
#include <OS.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace {

const uint32 kButtonPressed = 'abtn';
const float kAlertWidth = 310;
const float kMargin = 10;
const float kTextLeft = 56;
const float kButtonHeight = 24;
const float kButtonSpacing = 8;
const float kButtonMinWidth = 75;

// What the caller of Go() waits on; it outlives the alert.
struct AlertState {
	std::mutex lock;
	std::condition_variable changed;
	// Stays -1 if the alert goes away without a button being pressed.
	int32 result = -1;
	bool gone = false;
};

// Guards gObserver, which may be set on one thread while an alert is shown on another.
std::mutex gObserverLock;
std::function<void(BAlert*)> gObserver;

} // namespace

struct BAlert::Impl {
	std::string text;
	std::vector<std::string> labels;
	std::vector<BButton*> buttons;
	// Runs parallel to labels; 0 means the button has no shortcut.
	std::vector<char> shortcuts;
	std::shared_ptr<AlertState> state = std::make_shared<AlertState>();
	BInvoker* invoker = nullptr;
	// Set by the first press so that later ones, already queued, are ignored.
	bool pressed = false;
};

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
	const char* button2, button_width width, alert_type type)
	: BWindow(BRect(0, 0, kAlertWidth, 100), title, B_MODAL_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_CLOSABLE | B_NOT_MINIMIZABLE),
	  fImpl(new Impl)
{
	fImpl->text = text != NULL ? text : "";
	for (const char* label : {button0, button1, button2}) {
		// The first NULL ends the list, so a label after a gap is dropped.
		if (label == NULL)
			break;
		fImpl->labels.push_back(label);
	}
	fImpl->shortcuts.assign(fImpl->labels.size(), 0);

	BFont font = be_plain_font != NULL ? BFont(be_plain_font) : BFont();
	font_height height;
	font.GetHeight(&height);
	float lineHeight = std::ceil(height.ascent + height.descent + height.leading) + 1;
	// The pixels between the text's left edge and the right margin: 310 + 1 - 56 - 10 = 245.
	float textWidth = kAlertWidth + 1 - kTextLeft - kMargin;
	std::vector<std::string> lines = AlertView::Wrap(font, fImpl->text, textWidth);
	// Never taller than the screen (a display refuses such a window): the lines that fit, the
	// last of them marked as cut.
	BRect screen = screen_frame();
	float room = screen.Height() + 1 - AlertView::kIconTop - 12 - kButtonHeight - kMargin;
	// At least one line is kept, even when the room comes out as zero or negative.
	size_t fit = size_t(std::max(1.0f, std::floor(room / lineHeight)));
	if (screen.IsValid() && lines.size() > fit) {
		lines.resize(fit);
		lines.back() += "\u2026";
	}
	float textBottom = kAlertWidth > 0 ? AlertView::kIconTop + lines.size() * lineHeight : 0;
	// Short text must not pull the buttons up into the icon: they start at 12 + 32 + 10 = 54 or
	// lower. One 16 pixel line ends at 28, so 54 wins over 40.
	float buttonsTop = std::max(textBottom + 12, AlertView::kIconTop + AlertView::kIconSize + 10);
	float bottom = buttonsTop + kButtonHeight - 1 + kMargin;
	ResizeTo(kAlertWidth, bottom);

	AlertView* view = new AlertView(Bounds(), type, lines, BPoint(kTextLeft, AlertView::kIconTop),
		lineHeight);
	AddChild(view);

	std::vector<float> widths;
	float widest = 0;
	for (const std::string& label : fImpl->labels) {
		float w = std::ceil(font.StringWidth(label.c_str())) + 20;
		if (width == B_WIDTH_AS_USUAL)
			w = std::max(w, kButtonMinWidth);
		widths.push_back(w);
		widest = std::max(widest, w);
	}
	float right = Bounds().right - kMargin;
	// Laid out from the right edge leftwards, last button first. With 75 pixel buttons the last
	// spans 226 to 300 and the one before it 143 to 217, leaving 8 pixels between.
	for (int32 i = int32(fImpl->labels.size()) - 1; i >= 0; i--) {
		float w = width == B_WIDTH_FROM_WIDEST ? widest : widths[i];
		BMessage* message = new BMessage(kButtonPressed);
		message->AddInt32("which", i);
		BButton* button = new BButton(BRect(right - w + 1, buttonsTop, right, buttonsTop + kButtonHeight - 1),
			"button", fImpl->labels[i].c_str(), message);
		view->AddChild(button);
		// Inserting at the front undoes the backward loop, so buttons[i] belongs to labels[i]; the
		// Space key relies on this.
		fImpl->buttons.insert(fImpl->buttons.begin(), button);
		right -= w + kButtonSpacing;
	}
	if (!fImpl->buttons.empty()) {
		// The rightmost button is the default, matching what Enter presses in DispatchMessage.
		fImpl->buttons.back()->MakeDefault(true);
		fImpl->buttons.back()->MakeFocus(true);
	}
}

BAlert::~BAlert()
{
	// The waiting Go holds its own reference to this state, so it can still lock it and read the
	// result after the window is destroyed.
	std::shared_ptr<AlertState> state = fImpl->state;
	std::lock_guard<std::mutex> guard(state->lock);
	state->gone = true;
	state->changed.notify_all();
}

void BAlert::SetObserver(std::function<void(BAlert*)> observer)
{
	std::lock_guard<std::mutex> guard(gObserverLock);
	gObserver = std::move(observer);
}

// Centres the alert over the caller's window, or over the screen without one. Over a frame from
// 100 to 499, an alert of Width() 310 goes to floor(100 + 44.5) = 144. An invalid frame leaves it
// where it is.
static void PlaceOver(BWindow* alert, BWindow* caller)
{
	BRect over = caller != NULL ? caller->Frame() : screen_frame();
	if (!over.IsValid())
		return;
	BRect frame = alert->Frame();
	float left = std::floor(over.left + (over.Width() - frame.Width()) / 2);
	float top = std::floor(over.top + (over.Height() - frame.Height()) / 2);
	alert->MoveTo(left, top);
}

static void Announce(BAlert* alert)
{
	std::function<void(BAlert*)> observer;
	{
		std::lock_guard<std::mutex> guard(gObserverLock);
		// Copied out so that the observer runs without the lock and may itself call SetObserver
		// without deadlocking.
		observer = gObserver;
	}
	if (observer)
		observer(alert);
}

// Blocks until the alert is destroyed and returns the pressed index, or -1 if it could not be
// shown or no button was pressed.
int32 BAlert::Go()
{
	// Taken before Show, because fImpl must not be touched once the alert may have deleted itself.
	std::shared_ptr<AlertState> state = fImpl->state;
	BWindow* caller = dynamic_cast<BWindow*>(BLooper::LooperForThread(find_thread(NULL)));
	if (caller == this)
		caller = NULL;
	PlaceOver(this, caller);
	// Held across Show: once running, the alert may be dismissed and delete itself at any time.
	Lock();
	Show();
	if (ShowStatus() != B_OK) {
		Quit();
		return -1;
	}
	Announce(this);
	Unlock();

	std::unique_lock<std::mutex> guard(state->lock);
	while (!state->gone) {
		// Without a window to keep drawn, sleep until notified; the loop rechecks gone after a
		// spurious wakeup.
		if (caller == NULL) {
			state->changed.wait(guard);
			continue;
		}
		// The caller's window is held here: it keeps drawing but takes no input meanwhile.
		state->changed.wait_for(guard, std::chrono::milliseconds(20));
		// Released while drawing so that the alert's thread can store its result and its
		// destructor can finish.
		guard.unlock();
		caller->UpdateIfNeeded();
		guard.lock();
	}
	// Drops input that piled up for the blocked window, so that clicks made during the alert do
	// not take effect afterwards.
	if (caller != NULL)
		caller->DiscardInputBefore(system_time());
	return state->result;
}

// Returns as soon as the alert is up. The alert takes over the invoker and deletes it once a
// button is pressed; NULL is allowed and simply means nobody is told.
status_t BAlert::Go(BInvoker* invoker)
{
	// Set before Show, since a button can be pressed as soon as the window runs.
	fImpl->invoker = invoker;
	BWindow* caller = dynamic_cast<BWindow*>(BLooper::LooperForThread(find_thread(NULL)));
	PlaceOver(this, caller != this ? caller : NULL);
	Lock();
	Show();
	status_t status = ShowStatus();
	if (status != B_OK) {
		Quit();
		return status;
	}
	Announce(this);
	Unlock();
	return B_OK;
}

const char* BAlert::Text() const
{
	return fImpl->text.c_str();
}

int32 BAlert::CountButtons() const
{
	return int32(fImpl->labels.size());
}

const char* BAlert::ButtonLabel(int32 index) const
{
	if (index < 0 || index >= CountButtons())
		return NULL;
	return fImpl->labels[index].c_str();
}

void BAlert::SetShortcut(int32 index, char key)
{
	// An index out of range is ignored; a key of 0 removes the shortcut.
	if (index >= 0 && index < CountButtons())
		fImpl->shortcuts[index] = key;
}

void BAlert::MessageReceived(BMessage* message)
{
	if (message->what == kButtonPressed) {
		int32 which = -1;
		if (message->FindInt32("which", &which) == B_OK)
			Press(which);
		// Consumed even without a "which", so the message does not reach BWindow.
		return;
	}
	BWindow::MessageReceived(message);
}

void BAlert::DispatchMessage(BMessage* message, BHandler* handler)
{
	// Keys are taken here before the focused view sees them, so they work wherever the focus is.
	if (message->what == B_KEY_DOWN && !fImpl->buttons.empty()) {
		const char* bytes = message->FindString("bytes");
		int32 modifiers = 0;
		message->FindInt32("modifiers", &modifiers);
		bool plain = (modifiers & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY)) == 0;
		// Only single-byte keys without Command, Control or Option count; Shift is let through,
		// and matching is case sensitive, so 'y' does not match 'Y'.
		if (bytes != NULL && bytes[0] != '\0' && bytes[1] == '\0' && plain) {
			char key = bytes[0];
			int32 last = CountButtons() - 1;
			// Shortcuts come first and can therefore override Enter, Escape and Space.
			for (int32 i = 0; i <= last; i++) {
				if (fImpl->shortcuts[i] != 0 && fImpl->shortcuts[i] == key) {
					Press(i);
					return;
				}
			}
			if (key == B_ENTER || key == '\r') {
				Press(last);
				return;
			}
			if (key == B_ESCAPE) {
				// Escape takes the first button; in an alert with one button that is the same one
				// Enter presses.
				Press(0);
				return;
			}
			if (key == B_SPACE) {
				BView* focus = CurrentFocus();
				auto found = std::find(fImpl->buttons.begin(), fImpl->buttons.end(), focus);
				// Space presses the focused button, or the last one when the focus is on something
				// else.
				Press(found != fImpl->buttons.end() ? int32(found - fImpl->buttons.begin()) : last);
				return;
			}
		}
	}
	BWindow::DispatchMessage(message, handler);
}

// The single way an alert is answered. Bad indexes and repeated presses do nothing, so the invoker
// fires at most once.
void BAlert::Press(int32 index)
{
	if (fImpl->pressed || index < 0 || index >= CountButtons())
		return;
	fImpl->pressed = true;
	{
		std::lock_guard<std::mutex> guard(fImpl->state->lock);
		fImpl->state->result = index;
	}
	if (fImpl->invoker != NULL) {
		// Works on a copy so that "which" is not added to the invoker's own message; an invoker
		// without a message sends an empty one.
		BMessage copy(fImpl->invoker->Message() != NULL ? *fImpl->invoker->Message() : BMessage());
		copy.AddInt32("which", index);
		fImpl->invoker->Invoke(&copy);
		delete fImpl->invoker;
		fImpl->invoker = NULL;
	}
	// Comes last, as the alert and its members may not be used after it.
	Quit();
}

void BAlert::DescribeAccessible(AccessibleNode* node)
{
	BWindow::DescribeAccessible(node);
	node->role = AccessibleNode::kAlert;
	node->description = fImpl->text;
	// An untitled alert is announced by its text rather than with no name.
	if (node->name.empty())
		node->name = fImpl->text;
}
