/*
 * Sets the UTF-8 flag in place on zip entries whose names are well-formed UTF-8 beyond ASCII and
 * do not carry it yet. Mark finds the central directory from the end of the file, walks its
 * headers through a window in memory and passes each to MarkEntry, which compares it with the
 * entry's local header and sets the flag in both. The first error ends the walk, and entries
 * marked before it stay marked.
 */
#include <ZipNameMarker.h>
#include <KitExtensions.h>

#include <Errors.h>
#include <Utf8.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const uint32 kLocalSignature = 0x04034b50;
const uint32 kCentralSignature = 0x02014b50;
const uint32 kEndSignature = 0x06054b50;
const uint32 kEnd64Signature = 0x06064b50;
const uint32 kLocator64Signature = 0x07064b50;
const uint64 kLocalSize = 30;
const uint64 kCentralSize = 46;
const uint64 kEndSize = 22;
const uint64 kEnd64Size = 56;
const uint64 kLocator64Size = 20;
const uint16 kZip64Tag = 0x0001;
const uint16 kUtf8Flag = 0x0800;
// More than one central header with the longest name, extra field and comment.
const size_t kWindowSize = 256 * 1024;

// Zip numbers are little-endian; putting them together from bytes works on any host and at any
// alignment. The bytes 50 4b 03 04 read by Get32 give 0x04034b50, the local signature.
uint16 Get16(const uint8* p)
{
	return uint16(p[0] | p[1] << 8);
}

uint32 Get32(const uint8* p)
{
	// The upper half is widened before the shift: a uint16 would be promoted to int, and 0x8000 <<
	// 16 does not fit there.
	return Get16(p) | uint32(Get16(p + 2)) << 16;
}

uint64 Get64(const uint8* p)
{
	return Get32(p) | uint64(Get32(p + 4)) << 32;
}

bool IsAscii(const std::string& text)
{
	return std::all_of(text.begin(), text.end(), [](char c) { return uint8(c) < 0x80; });
}

} // namespace

// Where the central directory lies, and how many headers it holds.
struct ZipNameMarker::Directory {
	uint64 start;
	uint64 size;
	uint64 entries;
};

ZipNameMarker::ZipNameMarker(int fd)
	: fFd(fd)
{
}

status_t ZipNameMarker::MarkFile(const char* path)
{
	int fd = open(path, O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
	if (fd < 0)
		return b_from_errno(errno);
	ZipNameMarker marker(fd);
	status_t status = marker.Mark();
	// A close can report a late write error, which counts only when Mark itself succeeded.
	if (close(fd) != 0 && status == B_OK)
		status = b_from_errno(errno);
	return status;
}

status_t ZipNameMarker::Read(off_t offset, void* buffer, size_t length)
{
	size_t done = 0;
	while (done < length) {
		ssize_t got = pread(fFd, static_cast<char*>(buffer) + done, length - done, offset + done);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			return b_from_errno(errno);
		// Shorter than it was: not the archive the directory describes.
		if (got == 0)
			return B_BAD_DATA;
		done += got;
	}
	return B_OK;
}

status_t ZipNameMarker::SetFlag(off_t offset, uint16 flags)
{
	// Low byte first, as Get16 reads it: flags 0x0802 are written as 02 08.
	const uint8 bytes[2] = {uint8(flags), uint8(flags >> 8)};
	size_t done = 0;
	while (done < sizeof(bytes)) {
		ssize_t put = pwrite(fFd, bytes + done, sizeof(bytes) - done, offset + done);
		if (put < 0 && errno == EINTR)
			continue;
		if (put <= 0)
			return put < 0 ? b_from_errno(errno) : B_IO_ERROR;
		done += put;
	}
	return B_OK;
}

status_t ZipNameMarker::FindDirectory(Directory* directory)
{
	if ((uint64)fSize < kEndSize)
		return B_BAD_DATA;
	// The end record is the last thing in the archive but its comment of up to 64 KiB.
	uint64 tailSize = std::min<uint64>(fSize, kEndSize + 0xffff);
	std::vector<uint8> tail(tailSize);
	status_t status = Read(fSize - tailSize, tail.data(), tailSize);
	if (status != B_OK)
		return status;
	uint64 at = tailSize - kEndSize;
	// Searched backwards from the last place the record fits. The signature alone could also occur
	// inside the comment, so the record's own comment length must reach exactly to the end of the
	// file as well.
	while (Get32(&tail[at]) != kEndSignature || at + kEndSize + Get16(&tail[at + 20]) != tailSize) {
		if (at == 0)
			return B_BAD_DATA;
		at--;
	}
	const uint8* end = &tail[at];
	uint64 endOffset = fSize - tailSize + at;
	// Archives split over several files are not ours.
	if (Get16(end + 4) != 0 || Get16(end + 6) != 0)
		return B_BAD_DATA;
	directory->entries = Get16(end + 10);
	directory->size = Get32(end + 12);
	directory->start = Get32(end + 16);
	uint64 limit = endOffset;
	// A field at its maximum means that the real value is in the Zip64 end record, found through
	// the locator just before this record. All three values are then taken from there, and the
	// directory must end before that record instead.
	if (directory->entries == 0xffff || directory->size == 0xffffffff || directory->start == 0xffffffff) {
		if (endOffset < kLocator64Size + kEnd64Size)
			return B_BAD_DATA;
		uint8 locator[kLocator64Size];
		if ((status = Read(endOffset - kLocator64Size, locator, sizeof(locator))) != B_OK)
			return status;
		uint64 end64Offset = Get64(locator + 8);
		if (Get32(locator) != kLocator64Signature || end64Offset > endOffset - kLocator64Size - kEnd64Size)
			return B_BAD_DATA;
		uint8 end64[kEnd64Size];
		if ((status = Read(end64Offset, end64, sizeof(end64))) != B_OK)
			return status;
		if (Get32(end64) != kEnd64Signature)
			return B_BAD_DATA;
		directory->entries = Get64(end64 + 32);
		directory->size = Get64(end64 + 40);
		directory->start = Get64(end64 + 48);
		limit = end64Offset;
	}
	// Compared by subtraction, since start + size could wrap around with 64-bit values from the
	// file.
	if (directory->start > limit || directory->size > limit - directory->start)
		return B_BAD_DATA;
	return B_OK;
}

status_t ZipNameMarker::Mark()
{
	fMarked = 0;
	struct stat st;
	if (fstat(fFd, &st) != 0)
		return b_from_errno(errno);
	fSize = st.st_size;
	Directory directory;
	status_t status = FindDirectory(&directory);
	if (status != B_OK)
		return status;

	// The central directory is read in windows, each holding at least one whole header.
	std::vector<uint8> window(std::min<uint64>(kWindowSize, directory.size));
	uint64 windowStart = directory.start;
	uint64 windowLength = 0;
	const uint64 stop = directory.start + directory.size;
	uint64 at = directory.start;
	for (uint64 i = 0; i < directory.entries; i++) {
		if (stop - at < kCentralSize)
			return B_BAD_DATA;
		uint64 length = kCentralSize;
		// The first pass makes sure of the 46 fixed bytes and learns the full length from them;
		// the second makes sure of the whole header. If 50 bytes are left in the window and the
		// header takes 56, the second pass reads a new window starting at the header. The longest
		// header, 46 + 3 * 65535 = 196651 bytes, fits in kWindowSize.
		for (int pass = 0; pass < 2; pass++) {
			if (at < windowStart || at + length > windowStart + windowLength) {
				windowStart = at;
				windowLength = std::min<uint64>(window.size(), stop - at);
				if ((status = Read(windowStart, window.data(), windowLength)) != B_OK)
					return status;
			}
			const uint8* header = &window[at - windowStart];
			if (Get32(header) != kCentralSignature)
				return B_BAD_DATA;
			length = kCentralSize + Get16(header + 28) + Get16(header + 30) + Get16(header + 32);
			if (length > stop - at)
				return B_BAD_DATA;
		}
		// Taken anew, because the second pass may have refilled the window.
		const uint8* header = &window[at - windowStart];
		uint16 nameLength = Get16(header + 28);
		std::string name(reinterpret_cast<const char*>(header + kCentralSize), nameLength);
		status = MarkEntry(header, name, header + kCentralSize + nameLength, Get16(header + 30), at,
			directory.start);
		if (status != B_OK)
			return status;
		at += length;
	}
	return B_OK;
}

// Marks one entry, given its central header at centralOffset.
status_t ZipNameMarker::MarkEntry(const uint8* header, const std::string& name, const uint8* extra,
	uint16 extraLength, off_t centralOffset, off_t directoryStart)
{
	// ASCII names read the same with or without the flag, and a name that is not well-formed UTF-8
	// is in some other encoding, which the flag would misstate.
	uint16 flags = Get16(header + 8);
	if ((flags & kUtf8Flag) != 0 || IsAscii(name) || !Utf8::IsWellFormed(name))
		return B_OK;

	uint64 local = Get32(header + 42);
	if (local == 0xffffffff) {
		// The true offset is in the Zip64 field, after the sizes that are there too.
		uint64 skip = (Get32(header + 24) == 0xffffffff ? 8 : 0) + (Get32(header + 20) == 0xffffffff ? 8 : 0);
		bool found = false;
		// Each field is a 2-byte tag, a 2-byte size and that many bytes, so a field of size 8
		// moves on by 12.
		for (uint32 at = 0; at + 4 <= extraLength; at += 4 + Get16(extra + at + 2)) {
			uint16 size = Get16(extra + at + 2);
			if (at + 4 + size > extraLength)
				return B_BAD_DATA;
			if (Get16(extra + at) == kZip64Tag && skip + 8 <= size) {
				// With both 32-bit sizes at their maximum, skip is 16 and the offset is read 20
				// bytes into the field; with neither, 4 bytes in.
				local = Get64(extra + at + 4 + skip);
				found = true;
				break;
			}
		}
		if (!found)
			return B_BAD_DATA;
	}
	// The local header and its name must end before the central directory. The first test keeps
	// the subtraction in the second from wrapping below zero.
	if ((uint64)directoryStart < kLocalSize + name.size() || local > directoryStart - kLocalSize - name.size())
		return B_BAD_DATA;

	uint8 localHeader[kLocalSize];
	status_t status = Read(local, localHeader, sizeof(localHeader));
	if (status != B_OK)
		return status;
	if (Get32(localHeader) != kLocalSignature || Get16(localHeader + 26) != name.size())
		return B_BAD_DATA;
	// The names must agree byte for byte before anything is written, which shows that the offset
	// leads to this entry's own header.
	std::string localName(name.size(), '\0');
	if ((status = Read(local + kLocalSize, &localName[0], localName.size())) != B_OK)
		return status;
	if (localName != name)
		return B_BAD_DATA;

	// The central flag goes last because it is the one tested at the top: if only the local write
	// was done, the next run finds the entry unmarked and sets both.
	if ((status = SetFlag(local + 6, Get16(localHeader + 6) | kUtf8Flag)) != B_OK
		|| (status = SetFlag(centralOffset + 8, flags | kUtf8Flag)) != B_OK)
		return status;
	fMarked++;
	return B_OK;
}

status_t mark_zip_names_utf8(const char* path)
{
	return ZipNameMarker::MarkFile(path);
}
