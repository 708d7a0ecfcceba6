#pragma once

#include <SupportDefs.h>

#include <cstring>
#include <string>
#include <string_view>

// An entry_ref as bytes: device, folder, whether it has a name, the name, the folder hint.
inline std::string flatten_ref(int64 device, int64 directory, bool hasName, std::string_view name,
	std::string_view hint)
{
	auto put = [](std::string* out, auto value) {
		out->append(reinterpret_cast<const char*>(&value), sizeof(value));
	};
	std::string out;
	out.reserve(8 + 8 + 1 + 4 + name.size() + 4 + hint.size());
	put(&out, device);
	put(&out, directory);
	out.push_back(hasName ? 1 : 0);
	put(&out, (uint32)name.size());
	out.append(name);
	put(&out, (uint32)hint.size());
	out.append(hint);
	return out;
}

// A flattened reference read back, its texts left where they are in the bytes.
struct FlatRefView {
	int64 device = 0;
	int64 directory = 0;
	bool hasName = false;
	std::string_view name;
	std::string_view hint;
};

// False for bytes that are not exactly one flattened reference.
inline bool parse_flat_ref(std::string_view bytes, FlatRefView* ref)
{
	size_t at = 0;
	auto get = [&](void* out, size_t size) {
		if (bytes.size() - at < size)
			return false;
		memcpy(out, bytes.data() + at, size);
		at += size;
		return true;
	};
	auto text = [&](std::string_view* out, uint32 size) {
		if (bytes.size() - at < size)
			return false;
		*out = bytes.substr(at, size);
		at += size;
		return true;
	};
	uint8 hasName;
	uint32 nameLength, hintLength;
	if (!get(&ref->device, 8) || !get(&ref->directory, 8) || !get(&hasName, 1) || hasName > 1
		|| !get(&nameLength, 4) || !text(&ref->name, nameLength) || !get(&hintLength, 4)
		|| !text(&ref->hint, hintLength) || at != bytes.size())
		return false;
	if ((!hasName && nameLength != 0) || ref->name.find('\0') != std::string_view::npos
		|| ref->hint.find('\0') != std::string_view::npos)
		return false;
	ref->hasName = hasName != 0;
	return true;
}
