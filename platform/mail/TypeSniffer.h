#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The MIME type of each file: its "BEOS:TYPE" attribute when that holds a type, else what its
// name and first bytes say (MimeSniffer). Many files are looked at on several threads, ahead
// of the caller that takes the types in order.
class TypeSniffer {
public:
	// Starts looking at the files.
	explicit TypeSniffer(const std::vector<std::string>& paths);
	~TypeSniffer();

	// Such as "image/png" or "text/plain; charset=utf-8"; "application/octet-stream" when
	// nothing better is known. Waits until that file has been looked at.
	std::string TypeAt(size_t index);

	static std::string TypeOf(const std::string& path);

private:
	void Work();

	std::vector<std::string> fPaths;
	std::vector<std::string> fTypes;
	std::unique_ptr<std::atomic<bool>[]> fDone;
	std::atomic<size_t> fNext = 0;
	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<std::thread> fWorkers;
};
