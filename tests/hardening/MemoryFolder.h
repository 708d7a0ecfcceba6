#pragma once

#include <string>

// A folder whose files take attribute values up to 64 KiB (most disk file systems keep one
// inode's attributes within a block): on /dev/shm when its tmpfs takes user attributes, else on
// a tmpfs mounted for the test when running as root. Usable() is false, with the reason, when
// neither works.
class MemoryFolder {
public:
	MemoryFolder();
	~MemoryFolder();

	bool Usable() const { return !fPath.empty(); }
	const std::string& Path() const { return fPath; }
	const std::string& Reason() const { return fReason; }

private:
	static bool TakesLargeAttributes(const std::string& folder);

	std::string fPath;
	std::string fMounted;
	std::string fReason;
};
