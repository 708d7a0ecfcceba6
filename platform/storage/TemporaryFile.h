#pragma once

#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// A file written in a folder that appears under its name only whole and on the disk. Where the
// file system has O_TMPFILE it has no name until then, so a killed writer leaves nothing; else
// it is a hidden ".new-" file, locked while its writer lives, that RemoveLeftovers takes away
// once no writer holds it.
class TemporaryFile {
public:
	TemporaryFile();
	~TemporaryFile();

	// tag is kept in the hidden names, so that a mail's leftovers can be found. 0 or an errno.
	int Open(const std::string& folder, const std::string& tag);
	int FD() const { return fFD; }
	// Flushes what was written to the disk on a thread of its own, while the caller flushes
	// other files: the disk takes them at once. Nothing may be written after it.
	void StartFlush();
	// Flushes the file to the disk, names it path and flushes the folder. Without replace an
	// existing path is kept and EEXIST returned. 0 or an errno; on a fault the file is dropped.
	// Without durable nothing is flushed: for a name a later flush of the folder makes last.
	// Without flushFolder only the file is: for names that one later flush of the folder makes
	// last together.
	int Publish(const std::string& path, bool replace, bool durable = true, bool flushFolder = true);
	// Drops the file unless it was published.
	void Discard();

	// rename() that keeps an existing to (EEXIST), also where the file system has no rename
	// flags (FUSE, NFS): there by link and unlink.
	static int RenameNoReplace(const std::string& from, const std::string& to);
	static int SyncFolder(const std::string& folder);

	struct Leftover {
		std::string name;
		off_t size;
		bool held; // its writer still runs
	};
	static bool IsLeftover(const std::string& name);
	static std::vector<Leftover> Leftovers(const std::string& folder);
	// Removes the leftovers of tag ("" for all) that no writer holds.
	static void RemoveLeftovers(const std::string& folder, const std::string& tag);

private:
	int LinkTo(const std::string& path);
	// The fault of the flush StartFlush began, once it is done.
	int FlushFault();

	std::string fFolder;
	std::string fTag;
	std::string fPath; // its hidden name; empty while it has none
	int fFD = -1;
	std::thread fFlusher;
	int fFlushFault = 0;
	bool fFlushed = false;
};
