/*
 * Saves font lookups as a text file and reads them back. Each entry is one line of twelve
 * tab-separated fields: the query, the match found and the stamp of the font file. Load reads the
 * whole file into memory and hands it to Parse, which refuses it all if one line is wrong; Save
 * formats the entries, writes a temporary file and renames it over the old one. Format and
 * ParseEntry must agree on the order of the fields, and AddField and SplitFields on the escapes.
 */
#include "FontCache.h"

#include <FindDirectory.h>
#include <Path.h>
#include <PrivateFolder.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Everything here may run before main (the kit's fonts are statics): only plain functions and
// the storage kit's find_directory, which keeps no state of its own.

namespace {

// Parse wants this exact first line, so changing it when the line format changes makes files in
// the old format be refused.
const char kHeader[] = "tessolt fonts 1";
const off_t kMaxSize = 1 << 20;

// The folder the cache lives in; empty when there is no home to put it in.
std::string Folder(bool create)
{
	BPath cache;
	if (find_directory(B_USER_CACHE_DIRECTORY, &cache, create) != B_OK)
		return std::string();
	return std::string(cache.Path()) + "/tessolt";
}

// One field of a line: tabs, line breaks and backslashes written as escapes.
void AddField(std::string* line, const std::string& value)
{
	if (!line->empty())
		*line += '\t';
	// After escaping, a raw tab can only separate fields and a raw line break can only end an
	// entry, whatever a name or path contains.
	for (char c : value) {
		if (c == '\\')
			*line += "\\\\";
		else if (c == '\t')
			*line += "\\t";
		else if (c == '\n')
			*line += "\\n";
		else
			*line += c;
	}
}

bool SplitFields(const std::string& line, std::vector<std::string>* fields)
{
	// Starting with one empty field keeps empty values in place: two tabs in a row give an empty
	// field between them.
	fields->assign(1, std::string());
	for (size_t i = 0; i < line.size(); i++) {
		char c = line[i];
		if (c == '\t') {
			fields->emplace_back();
			continue;
		}
		if (c == '\\') {
			if (++i == line.size())
				return false;
			// '\0' marks an unknown escape, which makes the whole line invalid.
			c = line[i] == 't' ? '\t' : line[i] == 'n' ? '\n' : line[i] == '\\' ? '\\' : '\0';
			if (c == '\0')
				return false;
		}
		fields->back() += c;
	}
	return true;
}

bool Number(const std::string& text, long long min, long long max, long long* value)
{
	// The longest 64-bit value, -9223372036854775808, has 20 characters. Empty text is refused
	// here because strtoll would read it as 0.
	if (text.empty() || text.size() > 20)
		return false;
	// strtoll reports overflow through errno and never clears it, so an earlier error would
	// otherwise count against this number.
	errno = 0;
	char* end = nullptr;
	long long parsed = strtoll(text.c_str(), &end, 10);
	if (errno != 0 || *end != '\0' || parsed < min || parsed > max)
		return false;
	*value = parsed;
	return true;
}

bool ParseEntry(const std::string& line, FontCache::Query* query, FontCache::Entry* entry)
{
	std::vector<std::string> f;
	if (!SplitFields(line, &f) || f.size() != 12)
		return false;
	long long face, exact, index, matchFace, inode, size, modified;
	// The ranges are checked before the values are narrowed to uint16 and int below. A
	// modification time may be negative, for files dated before 1970.
	if (!Number(f[2], 0, 0xffff, &face) || !Number(f[3], 0, 1, &exact) || !Number(f[5], 0, 1 << 30, &index)
		|| !Number(f[8], 0, 0xffff, &matchFace) || !Number(f[9], 0, INT64_MAX, &inode)
		|| !Number(f[10], 0, INT64_MAX, &size) || !Number(f[11], INT64_MIN, INT64_MAX, &modified))
		return false;
	// A relative path would mean a different file depending on the working directory.
	if (f[4].empty() || f[4][0] != '/')
		return false;
	*query = FontCache::Query(f[0], f[1], (uint16)face, exact != 0);
	entry->match.file = f[4];
	entry->match.index = (int)index;
	entry->match.family = f[6];
	entry->match.style = f[7];
	entry->match.face = (uint16)matchFace;
	entry->stamp.inode = (uint64)inode;
	entry->stamp.size = (uint64)size;
	entry->stamp.modified = modified;
	return true;
}

// On failure entries may already hold some of the lines; Load clears them.
bool Parse(const std::string& text, FontCache::Entries* entries)
{
	size_t start = 0;
	std::vector<std::string> lines;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			return false; // cut short
		lines.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	// The header, the entries, and their count last: a file cut anywhere is known as such.
	if (lines.size() < 2 || lines.front() != kHeader || lines.size() - 2 > FontCache::kMaxEntries
		|| lines.back() != "end " + std::to_string(lines.size() - 2))
		return false;
	// Skips the header and the count: a file of five lines ending in "end 3" has its entries at 1
	// to 3. If a query appears twice, the later line wins.
	for (size_t i = 1; i + 1 < lines.size(); i++) {
		FontCache::Query query;
		FontCache::Entry entry;
		if (!ParseEntry(lines[i], &query, &entry))
			return false;
		(*entries)[query] = entry;
	}
	return true;
}

std::string Format(const FontCache::Entries& entries)
{
	std::string text = std::string(kHeader) + "\n";
	size_t count = 0;
	for (const auto& [query, entry] : entries) {
		// The count follows what is written, not the size of the map: 70 entries give the first 64
		// in key order and "end 64", which Parse accepts.
		if (count == FontCache::kMaxEntries)
			break;
		const auto& [family, style, face, exact] = query;
		std::string line;
		AddField(&line, family);
		AddField(&line, style);
		AddField(&line, std::to_string(face));
		AddField(&line, exact ? "1" : "0");
		AddField(&line, entry.match.file);
		AddField(&line, std::to_string(entry.match.index));
		AddField(&line, entry.match.family);
		AddField(&line, entry.match.style);
		AddField(&line, std::to_string(entry.match.face));
		AddField(&line, std::to_string(entry.stamp.inode));
		AddField(&line, std::to_string(entry.stamp.size));
		AddField(&line, std::to_string(entry.stamp.modified));
		text += line + "\n";
		count++;
	}
	return text + "end " + std::to_string(count) + "\n";
}

} // namespace

bool FontCache::Stamp::Of(const std::string& path, Stamp* stamp)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
		return false;
	stamp->inode = st.st_ino;
	stamp->size = st.st_size;
	// Widened before multiplying; 2 seconds and 5 nanoseconds become 2000000005.
	stamp->modified = (int64)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
	return true;
}

bool FontCache::Stamp::operator==(const Stamp& other) const
{
	return inode == other.inode && size == other.size && modified == other.modified;
}

bool FontCache::Entry::operator==(const Entry& other) const
{
	return match.file == other.match.file && match.index == other.match.index
		&& match.family == other.match.family && match.style == other.match.style
		&& match.face == other.match.face && stamp == other.stamp;
}

// Looks at the disk on each call, and a file that has gone is not current.
bool FontCache::Entry::Current() const
{
	Stamp now;
	return Stamp::Of(match.file, &now) && now == stamp;
}

bool FontCache::Load(Entries* entries)
{
	entries->clear();
	std::string folder = Folder(false);
	if (folder.empty() || make_private_folder(folder, false) != B_OK)
		return false;
	int fd = open((folder + "/fonts").c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
	if (fd < 0)
		return false;
	struct stat st;
	std::string text;
	// Checked on the open descriptor rather than the path, so the answers are about the very file
	// read below. The size limit comes before the buffer is allocated.
	bool usable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && st.st_size <= kMaxSize;
	if (usable) {
		text.resize((size_t)st.st_size);
		size_t done = 0;
		// read may return less than asked, so it is repeated. A file that shrank meanwhile ends
		// the loop early and is refused, as done falls short of the size.
		while (done < text.size()) {
			ssize_t got = read(fd, &text[done], text.size() - done);
			if (got < 0 && errno == EINTR)
				continue;
			if (got <= 0)
				break;
			done += (size_t)got;
		}
		usable = done == text.size();
	}
	close(fd);
	if (!usable || !Parse(text, entries)) {
		entries->clear();
		return false;
	}
	return true;
}

bool FontCache::Save(const Entries& entries)
{
	std::string folder = Folder(true);
	if (folder.empty() || make_private_folder(folder, true) != B_OK)
		return false;
	// The temporary file sits in the same folder because rename can only replace a file within one
	// file system. mkostemp writes the final name into this string, which rename and unlink then
	// use.
	std::string temporary = folder + "/.fonts-XXXXXX";
	int fd = mkostemp(temporary.data(), O_CLOEXEC);
	if (fd < 0)
		return false;
	std::string text = Format(entries);
	bool written = fchmod(fd, 0600) == 0;
	for (size_t done = 0; written && done < text.size();) {
		ssize_t put = write(fd, text.data() + done, text.size() - done);
		if (put < 0 && errno == EINTR)
			continue;
		// A write of zero bytes counts as failure, or the loop might never end.
		written = put > 0;
		if (written)
			done += (size_t)put;
	}
	// close comes first so that it runs even after a failed write; its own error also counts as
	// failure.
	written = close(fd) == 0 && written;
	if (!written || rename(temporary.c_str(), (folder + "/fonts").c_str()) != 0) {
		unlink(temporary.c_str());
		return false;
	}
	return true;
}
