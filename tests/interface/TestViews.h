/*
 * Lets a test give a view its behaviour with lambdas instead of a subclass: each override forwards
 * to its std::function when one is set. The hooks are called by the view's window, in that
 * window's thread once it runs, so set them before showing it and synchronise before reading what
 * they recorded. MakeWindow supplies a window that is not yet shown.
 */
#pragma once

#include <View.h>
#include <Window.h>

#include <functional>

// A view whose drawing and input hooks are set by the test.
class HookView : public BView {
public:
	HookView(BRect frame, const char* name, uint32 flags = B_WILL_DRAW)
		: BView(frame, name, B_FOLLOW_NONE, flags) {}

	std::function<void(BView*, BRect)> draw;
	std::function<void(BPoint)> mouseDown;
	std::function<void(BPoint)> mouseUp;
	std::function<void(BPoint, uint32)> mouseMoved;
	std::function<void(const char*, int32)> keyDown;
	std::function<bool(BMessage*)> message; // true: handled here
	std::function<void(bool)> activated;

	void Draw(BRect updateRect) override
	{
		if (draw)
			draw(this, updateRect);
	}
	void MouseDown(BPoint where) override
	{
		if (mouseDown)
			mouseDown(where);
	}
	void MouseUp(BPoint where) override
	{
		if (mouseUp)
			mouseUp(where);
	}
	void MouseMoved(BPoint where, uint32 transit, const BMessage*) override
	{
		if (mouseMoved)
			mouseMoved(where, transit);
	}
	void KeyDown(const char* bytes, int32 length) override
	{
		if (keyDown)
			keyDown(bytes, length);
	}
	void MessageReceived(BMessage* m) override
	{
		// An unset hook, or one that returns false, leaves the message to BView.
		if (!message || !message(m))
			BView::MessageReceived(m);
	}
	void WindowActivated(bool active) override
	{
		if (activated)
			activated(active);
	}
};

inline BWindow* MakeWindow(float width = 99, float height = 79, const char* title = "test")
{
	// BRect edges are inclusive: width 99 puts the right edge at 149 and covers 100 pixel columns.
	return new BWindow(BRect(50, 60, 50 + width, 60 + height), title, B_TITLED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE);
}
