// The entry_ref parts of BMessage, apart so that messages without references need no
// storage kit.
#include <Message.h>

#include <Entry.h>

#include "FlatRef.h"

status_t BMessage::AddRef(const char* name, const entry_ref* ref)
{
	if (ref == NULL)
		return B_BAD_VALUE;
	FlatRef flat;
	flat.device = (int64)ref->device;
	flat.directory = (int64)ref->directory;
	// A NULL name and an empty one both store "" as text, so this flag is what lets FindRef
	// restore NULL.
	flat.hasName = ref->name != NULL;
	flat.name = ref->name != NULL ? ref->name : "";
	flat.hint = ref->dir_hint;
	std::string bytes = flat.Flatten();
	// Not fixed in size, because the length follows the name.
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
	FlatRef flat;
	// Parsing comes before the NULL test on ref, so damaged bytes are reported even to a caller
	// that wants no result.
	if (!parse_flat_ref(std::string(static_cast<const char*>(data), (size_t)size), &flat))
		return B_BAD_DATA;
	if (ref == NULL)
		return B_OK;
	entry_ref found((dev_t)flat.device, (ino_t)flat.directory, flat.hasName ? flat.name.c_str() : NULL);
	found.dir_hint = flat.hint;
	*ref = found;
	return B_OK;
}
