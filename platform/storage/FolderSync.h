#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Flushes folders to the disk on a thread of its own, so that a rename is made to last while
// the next mail is already on its way: one flush may stand for several renames. Wait() returns
// once every rename made before it is on the disk.
class FolderSync {
public:
	explicit FolderSync(const std::vector<std::string>& folders);
	~FolderSync();

	FolderSync(const FolderSync&) = delete;
	FolderSync& operator=(const FolderSync&) = delete;

	// After a rename in the folders: flushes them soon.
	void Request();
	// Until what was asked before is flushed.
	void Wait();

private:
	void Run();

	std::vector<std::string> fFolders;
	std::mutex fLock;
	std::condition_variable fChanged;
	uint64_t fAsked = 0;
	uint64_t fDone = 0;
	bool fEnding = false;
	std::thread fThread;
};
