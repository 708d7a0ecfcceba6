/*
 * Reads the resource records of an ELF executable into memory. SetTo checks the file's
 * identification, picks the 32-bit or 64-bit layout, and has read_sections collect the bytes of
 * the matching sections. It then walks those bytes record by record and fills fItems, which the
 * lookup methods search in file order. Loading is all or nothing: one damaged record empties the
 * list. Pointers handed out by the lookups point into fItems, so they do not outlive the next
 * SetTo.
 */
#include <Resources.h>

#include <ResourceRecord.h>

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Limits each section to 64 MiB, so a damaged size field cannot cause a huge allocation.
const uint64 kMaxSectionSize = 64 << 20;

class FileReader {
public:
	explicit FileReader(int fd, uint64 size) : fFd(fd), fSize(size) {}

	bool Read(uint64 offset, void* out, uint64 size) const
	{
		// Subtracting avoids the wraparound that offset + size could have. In a 100-byte file, 20
		// bytes at offset 90 fail because 20 > 10.
		if (offset > fSize || size > fSize - offset)
			return false;
		uint8* to = static_cast<uint8*>(out);
		while (size > 0) {
			ssize_t got = pread(fFd, to, size, (off_t)offset);
			if (got < 0 && errno == EINTR)
				continue;
			// Zero means the file ended before the requested range was filled, so it counts as a
			// failure. Short reads go round the loop again.
			if (got <= 0)
				return false;
			to += got;
			offset += (uint64)got;
			size -= (uint64)got;
		}
		return true;
	}
	uint64 Size() const { return fSize; }

private:
	int fFd;
	uint64 fSize;
};

uint32 le32(const uint8* p)
{
	// Built byte by byte, so p needs no alignment and the host's byte order does not matter.
	return (uint32)p[0] | (uint32)p[1] << 8 | (uint32)p[2] << 16 | (uint32)p[3] << 24;
}

// The bytes of every section named B_RESOURCE_SECTION, one after the other.
template <typename Ehdr, typename Shdr>
status_t read_sections(const FileReader& file, std::vector<std::vector<uint8>>* sections)
{
	Ehdr header;
	if (!file.Read(0, &header, sizeof(header)))
		return B_BAD_DATA;
	// No section table means no resources, which is not an error.
	if (header.e_shoff == 0)
		return B_OK;
	if (header.e_shentsize != sizeof(Shdr))
		return B_BAD_DATA;
	// The first header is read alone because ELF keeps the real section count and name table index
	// there when they do not fit the file header.
	Shdr first;
	if (!file.Read(header.e_shoff, &first, sizeof(first)))
		return B_BAD_DATA;
	uint64 count = header.e_shnum != 0 ? header.e_shnum : (uint64)first.sh_size;
	uint64 namesIndex = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : (uint64)first.sh_link;
	// Dividing the remaining bytes keeps count * sizeof(Shdr) from overflowing and bounds the
	// allocation below. The subtraction cannot wrap, as the read at e_shoff succeeded.
	if (count == 0 || count > (file.Size() - header.e_shoff) / sizeof(Shdr) || namesIndex >= count)
		return B_BAD_DATA;
	std::vector<Shdr> headers(count);
	if (!file.Read(header.e_shoff, headers.data(), count * sizeof(Shdr)))
		return B_BAD_DATA;

	const Shdr& namesHeader = headers[namesIndex];
	if (namesHeader.sh_type != SHT_STRTAB || namesHeader.sh_size > kMaxSectionSize)
		return B_BAD_DATA;
	std::vector<char> names(namesHeader.sh_size);
	if (!file.Read(namesHeader.sh_offset, names.data(), names.size()))
		return B_BAD_DATA;

	static const char kName[] = B_RESOURCE_SECTION;
	for (const Shdr& section : headers) {
		// sizeof(kName) is 13 with the NUL, so the whole name must match and not just its start.
		// The length test comes first to keep memcmp inside the table.
		if (section.sh_name >= names.size() || names.size() - section.sh_name < sizeof(kName)
			|| memcmp(&names[section.sh_name], kName, sizeof(kName)) != 0)
			continue;
		// A NOBITS section takes up no bytes in the file, so there is nothing to read.
		if (section.sh_type == SHT_NOBITS || section.sh_size > kMaxSectionSize)
			return B_BAD_DATA;
		std::vector<uint8> bytes(section.sh_size);
		if (!file.Read(section.sh_offset, bytes.data(), bytes.size()))
			return B_BAD_DATA;
		sections->push_back(std::move(bytes));
	}
	return B_OK;
}

} // namespace

BResources::BResources() = default;

BResources::BResources(const char* path)
{
	SetTo(path);
}

BResources::~BResources() = default;

status_t BResources::SetTo(const char* path)
{
	// Cleared first, so a failed call does not leave the previous file's resources behind.
	fItems.clear();
	if (path == NULL)
		return fStatus = B_BAD_VALUE;
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return fStatus = b_from_errno(errno);
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		close(fd);
		return fStatus = B_BAD_DATA;
	}
	FileReader file(fd, (uint64)st.st_size);
	unsigned char ident[EI_NIDENT];
	std::vector<std::vector<uint8>> sections;
	status_t status = B_BAD_DATA;
	if (file.Read(0, ident, sizeof(ident)) && memcmp(ident, ELFMAG, SELFMAG) == 0
		&& ident[EI_DATA] == ELFDATA2LSB) {
		if (ident[EI_CLASS] == ELFCLASS64)
			status = read_sections<Elf64_Ehdr, Elf64_Shdr>(file, &sections);
		else if (ident[EI_CLASS] == ELFCLASS32)
			status = read_sections<Elf32_Ehdr, Elf32_Shdr>(file, &sections);
	}
	close(fd);
	if (status != B_OK)
		return fStatus = status;

	auto damaged = [this] {
		fItems.clear();
		return fStatus = B_BAD_DATA;
	};
	for (const std::vector<uint8>& bytes : sections) {
		size_t at = 0;
		while (at < bytes.size()) {
			if (bytes.size() - at < 8) {
				// What is left over must be padding.
				for (; at < bytes.size(); at++) {
					if (bytes[at] != 0)
						return damaged();
				}
				break;
			}
			const uint8* p = &bytes[at];
			// Skips zero padding between records. A record cannot be mistaken for it, since its
			// magic is not zero.
			if (le32(p) == 0 && le32(p + 4) == 0) {
				at += 8;
				continue;
			}
			if (le32(p) != B_RESOURCE_MAGIC || bytes.size() - at < B_RESOURCE_HEADER_SIZE)
				return damaged();
			// Kept in 64 bits so that adding two 32-bit sizes cannot wrap.
			uint64 nameSize = le32(p + 12), dataSize = le32(p + 16);
			if (nameSize == 0 || le32(p + 20) != 0
				|| nameSize + dataSize > bytes.size() - at - B_RESOURCE_HEADER_SIZE)
				return damaged();
			const uint8* name = p + B_RESOURCE_HEADER_SIZE;
			// The stored name must hold exactly one NUL, at its end.
			if (name[nameSize - 1] != 0 || memchr(name, 0, nameSize - 1) != NULL)
				return damaged();
			Item item;
			item.type = le32(p + 4);
			item.id = (int32)le32(p + 8);
			item.name.assign(reinterpret_cast<const char*>(name), nameSize - 1);
			item.data.assign(name + nameSize, name + nameSize + dataSize);
			fItems.push_back(std::move(item));
			// Sizes round up to 8: a 5-byte name and 4 data bytes give 24 + 5 + 4 = 33, so the
			// step is 40. Stepping past the end simply ends the loop.
			at += resource_record_size(nameSize, dataSize);
		}
	}
	return fStatus = B_OK;
}

status_t BResources::InitCheck() const
{
	return fStatus;
}

int32 BResources::CountResources() const
{
	return (int32)fItems.size();
}

bool BResources::GetResourceInfo(int32 index, type_code* type, int32* id, const char** name,
	size_t* size) const
{
	if (index < 0 || (size_t)index >= fItems.size())
		return false;
	const Item& item = fItems[(size_t)index];
	if (type != NULL)
		*type = item.type;
	if (id != NULL)
		*id = item.id;
	if (name != NULL)
		*name = item.name.c_str();
	if (size != NULL)
		*size = item.data.size();
	return true;
}

bool BResources::GetResourceInfo(type_code type, int32 index, int32* id, const char** name,
	size_t* size) const
{
	for (size_t i = 0; i < fItems.size(); i++) {
		// index drops only on a type match, so index 1 picks the second resource of that type.
		if (fItems[i].type == type && index-- == 0)
			return GetResourceInfo((int32)i, NULL, id, name, size);
	}
	return false;
}

const BResources::Item* BResources::Find(type_code type, int32 id) const
{
	// With duplicates, the first in file order wins.
	for (const Item& item : fItems) {
		if (item.type == type && item.id == id)
			return &item;
	}
	return nullptr;
}

const BResources::Item* BResources::Find(type_code type, const char* name) const
{
	if (name == NULL)
		return nullptr;
	for (const Item& item : fItems) {
		if (item.type == type && item.name == name)
			return &item;
	}
	return nullptr;
}

bool BResources::HasResource(type_code type, int32 id) const
{
	return Find(type, id) != nullptr;
}

bool BResources::HasResource(type_code type, const char* name) const
{
	return Find(type, name) != nullptr;
}

const void* BResources::LoadResource(type_code type, int32 id, size_t* size) const
{
	const Item* item = Find(type, id);
	if (item == nullptr)
		return NULL;
	if (size != NULL)
		*size = item->data.size();
	// An empty vector may give a null pointer, which callers would read as not found, so empty
	// data gets a non-null one.
	return item->data.empty() ? static_cast<const void*>("") : item->data.data();
}

const void* BResources::LoadResource(type_code type, const char* name, size_t* size) const
{
	const Item* item = Find(type, name);
	if (item == nullptr)
		return NULL;
	if (size != NULL)
		*size = item->data.size();
	return item->data.empty() ? static_cast<const void*>("") : item->data.data();
}
