/*
 * Keeps a path as a string beside a status that says whether it holds one, settable from text, an
 * entry_ref or a BEntry.
 */
#pragma once

#include <StorageDefs.h>

#include <string>

struct entry_ref;
class BEntry;
class BDirectory;

class BPath {
public:
	BPath();
	BPath(const char* dir, const char* leaf = NULL, bool normalize = false);
	BPath(const entry_ref* ref);
	BPath(const BEntry* entry);
	BPath(const BPath& other);
	BPath& operator=(const BPath& other);
	~BPath();

	status_t InitCheck() const;
	status_t SetTo(const char* path, const char* leaf = NULL, bool normalize = false);
	status_t SetTo(const entry_ref* ref);
	status_t SetTo(const BEntry* entry);
	void Unset();

	// Joins one relative component; B_BAD_VALUE for an absolute one.
	status_t Append(const char* path, bool normalize = false);
	const char* Path() const; // NULL when not initialised
	const char* Leaf() const;
	status_t GetParent(BPath* path) const;

	bool operator==(const BPath& other) const;
	bool operator==(const char* path) const;

private:
	// A path begins uninitialised; Path() is NULL in that state, so check before handing it to
	// string functions.
	status_t fStatus = B_NO_INIT;
	std::string fPath;
};
