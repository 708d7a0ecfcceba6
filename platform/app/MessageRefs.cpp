// The entry_ref parts of BMessage, apart so that messages without references need no
// storage kit.
#include <Message.h>

#include <Entry.h>

#include "FlatRef.h"

#include <cstring>
#include <string>

// Stores an entry_ref in a message as one flattened B_REF_TYPE item and reads it back, parsing the
// bytes before the caller's reference is touched. Whether there is a name travels as a flag beside
// the text, so a null name and an empty one stay distinct.
status_t BMessage::AddRef(const char* name, const entry_ref* ref)
{
	if (ref == NULL)
		return B_BAD_VALUE;
	std::string bytes = flatten_ref((int64)ref->device, (int64)ref->directory, ref->name != NULL,
		ref->name != NULL ? ref->name : "", ref->dir_hint);
	return AddData(name, B_REF_TYPE, bytes.data(), (ssize_t)bytes.size(), false);
}

status_t BMessage::FindRef(const char* name, entry_ref* ref) const
{
	return FindRef(name, 0, ref);
}

status_t BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const
{
	const void* data;
	ssize_t size;
	status_t status = FindData(name, B_REF_TYPE, index, &data, &size);
	if (status != B_OK)
		return status;
	FlatRefView flat;
	if (!parse_flat_ref(std::string_view(static_cast<const char*>(data), (size_t)size), &flat))
		return B_BAD_DATA;
	// With a null ref the call only checks that a well-formed reference exists at that index.
	if (ref == NULL)
		return B_OK;
	// Written into the caller's reference: one reused for every index keeps its blocks.
	char shortName[256];
	std::string longName;
	const char* leaf = NULL;
	if (flat.hasName && flat.name.size() < sizeof(shortName)) {
		memcpy(shortName, flat.name.data(), flat.name.size());
		shortName[flat.name.size()] = '\0';
		leaf = shortName;
	} else if (flat.hasName) {
		longName.assign(flat.name);
		leaf = longName.c_str();
	}
	// Set first because it can fail: on B_NO_MEMORY the device, directory and hint keep their old
	// values.
	if (ref->set_name(leaf) != B_OK)
		return B_NO_MEMORY;
	ref->device = (dev_t)flat.device;
	ref->directory = (ino_t)flat.directory;
	ref->dir_hint.assign(flat.hint);
	return B_OK;
}
