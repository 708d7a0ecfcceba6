#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

// The MIME type of each file: its "BEOS:TYPE" attribute when that holds a type, else what its
// name and first bytes say (MimeSniffer). The files are looked at on threads of their own (a
// few for many files), ahead of the caller that takes the types in order. A short file read
// whole on the way is kept, so that it need not be read again.
class TypeSniffer {
public:
	// Starts looking at the files.
	explicit TypeSniffer(const std::vector<std::string>& paths);
	~TypeSniffer();

	// Such as "image/png" or "text/plain; charset=utf-8"; "application/octet-stream" when
	// nothing better is known. Waits until that file has been looked at.
	std::string TypeAt(size_t index);
	// After TypeAt(index): the file's bytes when they were all read, with its status from just
	// before; false when they were not.
	bool TakeContent(size_t index, std::string* content, struct stat* status);
	size_t Count() const { return fPaths.size(); }

private:
	struct Look {
		std::string type;
		std::string content;
		struct stat status;
		bool whole = false;
	};

	void Work();
	Look Sniff(const std::string& path);

	std::vector<std::string> fPaths;
	std::vector<Look> fLooks;
	std::unique_ptr<std::atomic<bool>[]> fDone;
	std::atomic<size_t> fNext = 0;
	std::atomic<size_t> fKept = 0; // bytes of content kept
	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<std::thread> fWorkers;
};
