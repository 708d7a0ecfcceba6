#pragma once

#include <SupportDefs.h>

#include <condition_variable>
#include <functional>
#include <mutex>

// A message that runs a function on a window's thread with the window locked, then redraws and
// presents what is invalid. Its "task" pointer field points to a WindowTask that outlives it.
// The tests use it (tests/support/HeadlessTest.h).
const uint32 kMsgRunOnWindow = '_IRN';

struct WindowTask {
	std::function<void()> function;
	std::mutex lock;
	std::condition_variable condition;
	bool finished = false;
	int32 queuedAfter = 0; // messages still queued when it finished
};
