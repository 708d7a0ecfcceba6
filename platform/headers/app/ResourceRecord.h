#pragma once

// Resources are records in the executable's ELF section B_RESOURCE_SECTION, read back from
// the file by BResources. A record: magic, type code, id, name size (with its NUL), data size,
// a zero word, then the name, the data, and zeros up to a multiple of 8 bytes. All words are
// 32-bit little endian. Declare one with
//
//     B_RESOURCE auto kMyIcon = resource_record(B_LARGE_ICON_TYPE, 101, "BEOS:L:STD_ICON", kPixels);
//
// where the data is a std::array<uint8, N> (see resource_string, resource_uint32).

#include <AppDefs.h>
#include <SupportDefs.h>

#include <array>
#include <cstddef>

#define B_RESOURCE_SECTION "tessolt_rsrc"
#define B_RESOURCE [[gnu::used, gnu::section(B_RESOURCE_SECTION)]] static constexpr

const uint32 B_RESOURCE_MAGIC = 0x52535254; // "TRSR" in the file
const size_t B_RESOURCE_HEADER_SIZE = 24;

template <size_t Size>
struct alignas(8) resource_bytes {
	uint8 bytes[Size];
};

constexpr size_t resource_record_size(size_t nameSize, size_t dataSize)
{
	return (B_RESOURCE_HEADER_SIZE + nameSize + dataSize + 7) & ~(size_t)7;
}

template <size_t N>
constexpr void resource_put32(uint8 (&bytes)[N], size_t at, uint32 value)
{
	for (int i = 0; i < 4; i++)
		bytes[at + i] = (uint8)(value >> (8 * i));
}

template <size_t NameSize, size_t DataSize>
consteval auto resource_record(type_code type, int32 id, const char (&name)[NameSize],
	const std::array<uint8, DataSize>& data)
{
	resource_bytes<resource_record_size(NameSize, DataSize)> record{};
	resource_put32(record.bytes, 0, B_RESOURCE_MAGIC);
	resource_put32(record.bytes, 4, type);
	resource_put32(record.bytes, 8, (uint32)id);
	resource_put32(record.bytes, 12, (uint32)NameSize);
	resource_put32(record.bytes, 16, (uint32)DataSize);
	for (size_t i = 0; i < NameSize; i++)
		record.bytes[B_RESOURCE_HEADER_SIZE + i] = (uint8)name[i];
	for (size_t i = 0; i < DataSize; i++)
		record.bytes[B_RESOURCE_HEADER_SIZE + NameSize + i] = data[i];
	return record;
}

// A string's bytes with its terminating NUL.
template <size_t N>
consteval std::array<uint8, N> resource_string(const char (&text)[N])
{
	std::array<uint8, N> bytes{};
	for (size_t i = 0; i < N; i++)
		bytes[i] = (uint8)text[i];
	return bytes;
}

consteval std::array<uint8, 4> resource_uint32(uint32 value)
{
	return {(uint8)value, (uint8)(value >> 8), (uint8)(value >> 16), (uint8)(value >> 24)};
}

// The version resource: the application's version_info, then the system's.
consteval std::array<uint8, 2 * sizeof(version_info)> resource_versions(const version_info& app,
	const version_info& system)
{
	std::array<uint8, 2 * sizeof(version_info)> bytes{};
	size_t at = 0;
	for (const version_info* info : {&app, &system}) {
		for (uint32 word : {info->major, info->middle, info->minor, info->variety, info->internal}) {
			for (int i = 0; i < 4; i++)
				bytes[at++] = (uint8)(word >> (8 * i));
		}
		for (char c : info->short_info)
			bytes[at++] = (uint8)c;
		for (char c : info->long_info)
			bytes[at++] = (uint8)c;
	}
	return bytes;
}
