#pragma once

#include <SupportDefs.h>

#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

// Sizes and modification times of files, and of everything the folders among them hold, so
// that a file changed while the archiver read it is told from one that stayed as it was.
class CContentSnapshot {
public:
	// leftOut is the archive being written: it is not looked at, and its coming does not
	// change the folder that holds it.
	void Take(const std::vector<std::string>& paths, const std::string& leftOut = "");
	// Bytes in the files (links count as themselves).
	off_t TotalSize() const { return fTotal; }
	// The first path that is gone or whose size or modification time changed; "" for none.
	std::string FirstChanged() const;

private:
	struct Item {
		std::string path;
		off_t size;
		timespec modified;
		// For the folder of the left-out file: the names it held, that one left out.
		bool holdsLeftOut;
		std::vector<std::string> names;
	};

	void Add(const std::string& path);
	std::vector<std::string> Names(const std::string& folder) const;

	std::vector<Item> fItems;
	off_t fTotal = 0;
	std::string fLeftOutName;
	dev_t fLeftOutDevice = 0;
	ino_t fLeftOutFolder = 0;
};
