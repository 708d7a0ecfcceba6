/*
 * Builds and compares absolute paths held as text with a status. The string form of SetTo does the
 * main work, and Append and GetParent go through it. It tidies the text alone where it can, and
 * asks the disk when normalising is requested or a ".." remains.
 */
#include <Path.h>

#include <Entry.h>

#include "StoragePaths.h"

#include <climits>
#include <cstdlib>
#include <cstring>

using namespace storage_paths;

// An absolute path with no empty, "." or ".." component and no slash at its end: what
// clean() would give back unchanged.
static bool is_clean(const char* path)
{
	if (path[0] != '/')
		return false;
	if (path[1] == '\0')
		return true;
	// strchrnul stops at the final NUL as well as at a slash, so the last component gets the same
	// test. The empty part in "/a//b", or after the slash in "/a/", has length 0 and fails.
	for (const char* part = path + 1;;) {
		const char* end = strchrnul(part, '/');
		size_t length = end - part;
		if (length == 0 || (length == 1 && part[0] == '.') || (length == 2 && part[0] == '.' && part[1] == '.'))
			return false;
		if (*end == '\0')
			return true;
		part = end + 1;
	}
}

BPath::BPath()
{
}

BPath::BPath(const char* dir, const char* leaf, bool normalize)
{
	SetTo(dir, leaf, normalize);
}

BPath::BPath(const entry_ref* ref)
{
	SetTo(ref);
}

BPath::BPath(const BEntry* entry)
{
	SetTo(entry);
}

BPath::BPath(const BPath& other)
	: fStatus(other.fStatus), fPath(other.fPath)
{
}

BPath& BPath::operator=(const BPath& other)
{
	fStatus = other.fStatus;
	fPath = other.fPath;
	return *this;
}

BPath::~BPath()
{
}

status_t BPath::InitCheck() const
{
	return fStatus;
}

status_t BPath::SetTo(const char* path, const char* leaf, bool normalize)
{
	if (path == NULL || path[0] == '\0' || (leaf != NULL && leaf[0] == '/')) {
		Unset();
		return fStatus = B_BAD_VALUE;
	}
	// A shortcut for paths that need no work; the text is stored as given.
	if (!normalize && (leaf == NULL || leaf[0] == '\0') && is_clean(path)) {
		fPath.assign(path);
		return fStatus = B_OK;
	}
	std::string full = absolute(path);
	if (leaf != NULL && leaf[0] != '\0')
		full = join(full, leaf);
	std::string tidy = clean(full);
	// A ".." cannot be removed by text alone, because the component before it may be a link: if
	// /link points to /a/b, "/link/../x" is /a/x, not /x.
	if (normalize || has_dot_dot(tidy)) {
		// The folder part is resolved on disk; the leaf is kept as it is.
		entry_ref ref;
		status_t status = ref_for_path(tidy.c_str(), &ref);
		if (status == B_OK)
			status = path_of(ref, &tidy);
		if (status != B_OK) {
			Unset();
			return fStatus = status;
		}
	}
	fPath = std::move(tidy);
	return fStatus = B_OK;
}

status_t BPath::SetTo(const entry_ref* ref)
{
	Unset();
	std::string path;
	status_t status = path_of(ref, &path);
	if (status != B_OK)
		return fStatus = status;
	fPath = path;
	return fStatus = B_OK;
}

status_t BPath::SetTo(const BEntry* entry)
{
	Unset();
	if (entry == NULL)
		return fStatus = B_BAD_VALUE;
	return fStatus = entry->GetPath(this);
}

void BPath::Unset()
{
	fStatus = B_NO_INIT;
	fPath.clear();
}

status_t BPath::Append(const char* path, bool normalize)
{
	if (fStatus != B_OK)
		return fStatus;
	// An empty path with normalize set goes on, and so normalises the present path.
	if (path == NULL || (path[0] == '\0' && !normalize))
		return B_OK;
	// Refused here rather than in SetTo, which would clear the present path.
	if (path[0] == '/')
		return B_BAD_VALUE;
	// A copy, because SetTo replaces fPath, or clears it when it fails; after such a failure the
	// old path is gone.
	std::string base = fPath;
	return SetTo(base.c_str(), path, normalize);
}

const char* BPath::Path() const
{
	return fStatus == B_OK ? fPath.c_str() : NULL;
}

const char* BPath::Leaf() const
{
	if (fStatus != B_OK)
		return NULL;
	// In "/a/b" the last slash is at 2, so the result points at "b". For "/" it is an empty
	// string.
	return fPath.c_str() + fPath.rfind('/') + 1;
}

status_t BPath::GetParent(BPath* path) const
{
	if (path == NULL)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	if (fPath == "/")
		return B_ENTRY_NOT_FOUND;
	std::string dir, leaf;
	// dir is a separate string, so path may be this same object.
	split(fPath, &dir, &leaf);
	return path->SetTo(dir.c_str());
}

bool BPath::operator==(const BPath& other) const
{
	// Two paths without a value are equal when their statuses match.
	if (fStatus != B_OK || other.fStatus != B_OK)
		return fStatus == other.fStatus;
	return fPath == other.fPath;
}

bool BPath::operator==(const char* path) const
{
	if (fStatus != B_OK)
		return path == NULL;
	return path != NULL && fPath == path;
}
