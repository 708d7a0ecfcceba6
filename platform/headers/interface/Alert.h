#pragma once

#include <Window.h>

#include <functional>
#include <string>
#include <vector>

class BInvoker;

enum alert_type {
	B_EMPTY_ALERT = 0,
	B_INFO_ALERT,
	B_IDEA_ALERT,
	B_WARNING_ALERT,
	B_STOP_ALERT,
};

enum button_width {
	B_WIDTH_AS_USUAL,
	B_WIDTH_FROM_WIDEST,
	B_WIDTH_FROM_LABEL,
};

// A modal window with a text and up to three buttons, centred over the window that opened it.
class BAlert : public BWindow {
public:
	BAlert(const char* title, const char* text, const char* button0, const char* button1 = NULL,
		const char* button2 = NULL, button_width width = B_WIDTH_AS_USUAL,
		alert_type type = B_INFO_ALERT);
	virtual ~BAlert();

	// Shows the alert and waits until a button is pressed; the index of that button. The alert
	// deletes itself. On a window's thread, that window keeps redrawing but takes no input.
	int32 Go();
	status_t Go(BInvoker* invoker);

	const char* Text() const;
	int32 CountButtons() const;
	const char* ButtonLabel(int32 index) const;
	void SetShortcut(int32 index, char key);

	virtual void MessageReceived(BMessage* message);
	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	virtual void DescribeAccessible(AccessibleNode* node);

	// Test hook: called with each alert once it is on screen, on the thread that called Go(),
	// before anything can dismiss it. The alert lives until a button is pressed; reach it from
	// other threads through a BMessenger. An empty function removes the observer.
	static void SetObserver(std::function<void(BAlert*)> observer);

private:
	void Press(int32 index);

	struct Impl;
	std::unique_ptr<Impl> fImpl;
};
