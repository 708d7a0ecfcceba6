#pragma once

// Helpers shared by the controls' tests: a window that records what reaches it, a grey panel to
// hold the controls, and bounded waits.

#include <HeadlessTest.h>

#include <Message.h>
#include <OS.h>
#include <View.h>
#include <Window.h>

#include <functional>
#include <mutex>
#include <vector>

// Polls the condition until it holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()>& condition, bigtime_t timeout = kWait)
{
	bigtime_t deadline = system_time() + timeout;
	while (!condition()) {
		if (system_time() > deadline)
			return false;
		snooze(2000);
	}
	return true;
}

// A window that keeps a copy of every message that reaches its MessageReceived.
class RecordingWindow : public BWindow {
public:
	explicit RecordingWindow(BRect frame = BRect(100, 100, 399, 319), const char* title = "controls")
		: BWindow(frame, title, B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE) {}

	void MessageReceived(BMessage* message) override
	{
		{
			std::lock_guard<std::mutex> guard(fLock);
			fReceived.push_back(*message);
		}
		if (onMessage)
			onMessage(message);
		BWindow::MessageReceived(message);
	}

	int32 Count(uint32 what)
	{
		std::lock_guard<std::mutex> guard(fLock);
		int32 count = 0;
		for (const BMessage& message : fReceived)
			count += message.what == what ? 1 : 0;
		return count;
	}

	// The last message of that code, waiting for one to arrive.
	bool WaitFor(uint32 what, BMessage* out = nullptr, int32 count = 1)
	{
		if (!WaitUntil([&] { return Count(what) >= count; }))
			return false;
		std::lock_guard<std::mutex> guard(fLock);
		for (auto it = fReceived.rbegin(); it != fReceived.rend(); ++it) {
			if (it->what == what) {
				if (out != nullptr)
					*out = *it;
				break;
			}
		}
		return true;
	}

	// Runs on the window's thread from MessageReceived (for messages the test posts itself).
	std::function<void(BMessage*)> onMessage;

private:
	std::mutex fLock;
	std::vector<BMessage> fReceived;
};

// The grey background the controls sit on.
inline BView* AddPanel(BWindow* window)
{
	BView* panel = new BView(window->Bounds(), "panel", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
	panel->SetViewColor(216, 216, 216);
	window->AddChild(panel);
	return panel;
}

// The shown pop-up surfaces, oldest first.
inline std::vector<HeadlessSurfaceInfo> Popups()
{
	std::vector<HeadlessSurfaceInfo> popups;
	for (const HeadlessSurfaceInfo& info : Display()->Surfaces()) {
		if (info.kind == SURFACE_POPUP && info.shown)
			popups.push_back(info);
	}
	return popups;
}

inline bool WaitForPopups(size_t count)
{
	return WaitUntil([count] { return Popups().size() == count; });
}

inline bool SameColor(rgb_color a, rgb_color b)
{
	return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
