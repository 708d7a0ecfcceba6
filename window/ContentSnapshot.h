#pragma once

#include <SupportDefs.h>

#include <ctime>
#include <string>
#include <vector>

// Sizes and modification times of files, and of everything the folders among them hold, so
// that a file changed while the archiver read it is told from one that stayed as it was.
class CContentSnapshot {
public:
	void Take(const std::vector<std::string>& paths);
	// Bytes in the files (links count as themselves).
	off_t TotalSize() const { return fTotal; }
	// The first path that is gone or whose size or modification time changed; "" for none.
	std::string FirstChanged() const;

private:
	struct Item {
		std::string path;
		off_t size;
		timespec modified;
	};

	void Add(const std::string& path);

	std::vector<Item> fItems;
	off_t fTotal = 0;
};
