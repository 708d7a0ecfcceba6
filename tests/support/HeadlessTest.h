#pragma once

// In-process window tests on the headless display. Including this header selects the headless
// display (TESSOLT_DISPLAY=headless) before any window is made. A window under test must still
// exist when it is handed to these functions (after a close, use the surface id).
//
//   int32 id = ShowAndWait(window);          Show(), then wait for the first frame: the surface id
//   RunOnWindow(window, [&] { ... });        run on the window's thread, window locked; then redraw
//   SyncWindow(window);                      wait until everything queued is handled and presented
//   HeadlessFrame frame = FrameOf(window);   sync, then a copy of the last presented frame
//   rgb_color c = PixelOf(window, x, y);     sync, then one pixel of it (alpha 255)
//   SaveFrame(window, "name");               $TESSOLT_TEST_OUT/name.png
//   Display()->Click(id, BPoint(5, 5));      inject input (see HeadlessDisplay.h), then SyncWindow
//   QuitWindow(window);                      Quit() it from this thread; it is deleted on return
//   Display()->WaitForRemoval(id, kWait);    after a close request: wait for the window to go

#include <HeadlessDisplay.h>
#include <Message.h>
#include <Messenger.h>
#include <Window.h>
#include <WindowPrivate.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>

inline const bool kHeadlessDisplaySelected = [] {
	setenv("TESSOLT_DISPLAY", "headless", 1);
	return true;
}();

// How long a test waits for a window before it gives up.
const bigtime_t kWait = 10000000;

inline HeadlessDisplay* Display()
{
	return HeadlessDisplay::Get();
}

inline int32 SurfaceIdOf(BWindow* window)
{
	HeadlessDisplay* display = Display();
	return display != nullptr ? display->SurfaceId(window->Surface()) : -1;
}

// Runs function on the window's thread with the window locked, then has it redraw and present
// what is invalid. queued (optional) gets the number of messages still waiting after it.
inline status_t RunOnWindow(BWindow* window, std::function<void()> function, int32* queued = nullptr)
{
	if (window->Thread() < 0) {
		if (!window->Lock())
			return B_ERROR;
		if (function)
			function();
		window->UpdateIfNeeded();
		window->Unlock();
		if (queued != nullptr)
			*queued = 0;
		return B_OK;
	}
	WindowTask* task = new WindowTask;
	task->function = std::move(function);
	BMessage message(kMsgRunOnWindow);
	message.AddPointer("task", task);
	if (BMessenger(window).SendMessage(&message) != B_OK) {
		delete task;
		return B_BAD_VALUE;
	}
	std::unique_lock<std::mutex> guard(task->lock);
	if (!task->condition.wait_for(guard, std::chrono::microseconds(kWait), [&] { return task->finished; })) {
		guard.release(); // the window may still run it: the task is left to it
		return B_TIMED_OUT;
	}
	if (queued != nullptr)
		*queued = task->queuedAfter;
	guard.unlock();
	delete task;
	return B_OK;
}

// Waits until the window has handled every message queued so far, and those they queued in
// turn, and has presented the result.
inline status_t SyncWindow(BWindow* window)
{
	for (int round = 0; round < 100; round++) {
		int32 queued = 0;
		status_t status = RunOnWindow(window, nullptr, &queued);
		if (status != B_OK || queued == 0)
			return status;
	}
	return B_OK;
}

inline int32 ShowAndWait(BWindow* window)
{
	window->Show();
	if (SyncWindow(window) != B_OK)
		return -1;
	int32 id = SurfaceIdOf(window);
	if (id < 0 || Display()->WaitForFrame(id, 0, kWait) != B_OK)
		return -1;
	return id;
}

inline HeadlessFrame FrameOf(BWindow* window)
{
	HeadlessFrame frame;
	SyncWindow(window);
	int32 id = SurfaceIdOf(window);
	if (id >= 0)
		Display()->GetFrame(id, &frame);
	return frame;
}

inline rgb_color PixelOf(BWindow* window, int32 x, int32 y)
{
	return FrameOf(window).ColorAt(x, y);
}

inline std::string TestOutputPath(const char* name)
{
	const char* folder = getenv("TESSOLT_TEST_OUT");
	std::string path = folder != nullptr ? folder : "test-out";
	mkdir(path.c_str(), 0755);
	return path + "/" + name + ".png";
}

inline status_t SaveFrame(BWindow* window, const char* name)
{
	HeadlessFrame frame = FrameOf(window);
	return HeadlessDisplay::SavePNG(frame, TestOutputPath(name).c_str());
}

inline void QuitWindow(BWindow* window)
{
	if (window->Lock())
		window->Quit();
}
