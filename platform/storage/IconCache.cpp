/*
 * Loads a theme folder's icon cache whole into fData and answers lookups from those bytes. Numbers
 * in it are big-endian and offsets count from the start of the file; Get16, Get32 and StringAt
 * check them against the size of fData. Read has to succeed first: after a failed one fData is
 * empty and lookups find nothing.
 */
#include "IconCache.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ends a bucket's chain; an empty bucket holds it at once.
const unsigned kNone = 0xffffffff;
const unsigned kPng = 1 << 2;

// The cache's hash of an icon name.
unsigned name_hash(const char* name)
{
	// Each step is hash * 31 + byte, so "ab" gives 97 * 31 + 98 = 3105. Bytes are signed: one
	// above 127 counts as negative, and reading it as unsigned would lead to another bucket.
	const signed char* p = reinterpret_cast<const signed char*>(name);
	unsigned hash = unsigned(*p);
	if (hash != 0) {
		for (p++; *p != '\0'; p++)
			hash = (hash << 5) - hash + unsigned(*p);
	}
	return hash;
}

} // namespace

bool IconCache::Read(const std::string& folder)
{
	fData.clear();
	std::string path = folder + "/icon-theme.cache";
	struct stat folderInfo, cacheInfo;
	if (stat(folder.c_str(), &folderInfo) != 0)
		return false;
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	// Equal times count as fresh. Twelve bytes cover the header fields read at 0, 4 and 8.
	bool fresh = fstat(fd, &cacheInfo) == 0 && cacheInfo.st_mtime >= folderInfo.st_mtime
		&& cacheInfo.st_size >= 12 && cacheInfo.st_size < (1 << 28);
	if (fresh) {
		fData.resize(size_t(cacheInfo.st_size));
		size_t done = 0;
		while (done < fData.size()) {
			ssize_t got = read(fd, fData.data() + done, fData.size() - done);
			if (got <= 0)
				break;
			done += size_t(got);
		}
		// A short read counts as no cache.
		fresh = done == fData.size();
	}
	close(fd);
	unsigned major = 0;
	if (!fresh || !Get16(0, &major) || major != 1) {
		fData.clear();
		return false;
	}
	return true;
}

bool IconCache::Get16(size_t offset, unsigned* value) const
{
	if (offset + 2 > fData.size())
		return false;
	const unsigned char* bytes = reinterpret_cast<const unsigned char*>(fData.data()) + offset;
	*value = unsigned(bytes[0]) << 8 | bytes[1];
	return true;
}

bool IconCache::Get32(size_t offset, unsigned* value) const
{
	if (offset + 4 > fData.size())
		return false;
	const unsigned char* bytes = reinterpret_cast<const unsigned char*>(fData.data()) + offset;
	*value = unsigned(bytes[0]) << 24 | unsigned(bytes[1]) << 16 | unsigned(bytes[2]) << 8 | bytes[3];
	return true;
}

// The terminator must lie inside the data too. The pointer holds only until the next Read changes
// fData.
const char* IconCache::StringAt(size_t offset) const
{
	if (offset >= fData.size() || memchr(fData.data() + offset, '\0', fData.size() - offset) == NULL)
		return NULL;
	return fData.data() + offset;
}

std::vector<std::string> IconCache::Folders() const
{
	std::vector<std::string> folders;
	unsigned list, count;
	if (!Get32(8, &list) || !Get32(list, &count))
		return folders;
	for (unsigned i = 0; i < count; i++) {
		unsigned offset;
		const char* name = Get32(list + 4 + 4 * size_t(i), &offset) ? StringAt(offset) : NULL;
		// One bad name drops the whole list, which also ends the loop when count is larger than
		// the data.
		if (name == NULL)
			return {};
		folders.push_back(name);
	}
	return folders;
}

std::vector<std::string> IconCache::PngFolders(const std::string& icon) const
{
	std::vector<std::string> found;
	unsigned hashOffset, buckets, list, folders;
	// buckets is the divisor below, so zero is refused.
	if (!Get32(4, &hashOffset) || !Get32(hashOffset, &buckets) || buckets == 0 || !Get32(8, &list)
		|| !Get32(list, &folders))
		return found;
	unsigned entry;
	if (!Get32(hashOffset + 4 + 4 * size_t(name_hash(icon.c_str()) % buckets), &entry))
		return found;
	// A chain of icons sharing the bucket; a damaged cache cannot loop for ever.
	for (size_t steps = 0; entry != kNone && steps < fData.size(); steps++) {
		unsigned next, nameOffset, images, count;
		if (!Get32(entry, &next) || !Get32(entry + 4, &nameOffset) || !Get32(entry + 8, &images))
			return {};
		const char* name = StringAt(nameOffset);
		if (name != NULL && icon == name) {
			if (!Get32(images, &count))
				return {};
			for (unsigned i = 0; i < count; i++) {
				unsigned folder, flags, folderOffset;
				size_t image = images + 4 + 8 * size_t(i);
				// An image record takes 8 bytes: the folder's index in 16 bits, flags in 16, and 4
				// bytes that are not needed here.
				if (!Get16(image, &folder) || !Get16(image + 2, &flags) || folder >= folders
					|| !Get32(list + 4 + 4 * size_t(folder), &folderOffset))
					return {};
				const char* folderName = StringAt(folderOffset);
				if (folderName != NULL && (flags & kPng) != 0)
					found.push_back(folderName);
			}
			return found;
		}
		entry = next;
	}
	return found;
}
