#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Checks condition every intervalMs until it holds or timeoutMs have passed; says whether it
// held. For what another process does, where there is nothing to block on.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int intervalMs = 30)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (!condition()) {
		if (std::chrono::steady_clock::now() >= deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
	}
	return true;
}
