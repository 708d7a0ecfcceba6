#pragma once

#include <SupportDefs.h>

#include <string>
#include <vector>

// The resources of an executable, read from its file (see ResourceRecord.h for the format).
class BResources {
public:
	BResources();
	explicit BResources(const char* path);
	~BResources();

	// B_OK for an ELF file, with or without resources; B_BAD_DATA for anything else or for
	// damaged records; the file's own error when it cannot be read.
	status_t SetTo(const char* path);
	status_t InitCheck() const;

	int32 CountResources() const;
	// False past the last index. Any of the out arguments may be NULL.
	bool GetResourceInfo(int32 index, type_code* type, int32* id, const char** name, size_t* size) const;
	bool GetResourceInfo(type_code type, int32 index, int32* id, const char** name, size_t* size) const;
	bool HasResource(type_code type, int32 id) const;
	bool HasResource(type_code type, const char* name) const;
	// The data, owned by this object, or NULL when there is no such resource.
	const void* LoadResource(type_code type, int32 id, size_t* size) const;
	const void* LoadResource(type_code type, const char* name, size_t* size) const;

private:
	struct Item {
		type_code type;
		int32 id;
		std::string name;
		std::vector<uint8> data;
	};
	const Item* Find(type_code type, int32 id) const;
	const Item* Find(type_code type, const char* name) const;

	std::vector<Item> fItems;
	status_t fStatus = B_NO_INIT;
};
