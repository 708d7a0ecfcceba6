#include "FuzzCheck.h"
#include "FuzzTargets.h"

#include <Message.h>
#include <TypeConstants.h>

#include <cstring>
#include <string>

namespace {

// Reads every field as the kit's users do, and the messages within messages in turn.
void Walk(const BMessage& message, int depth)
{
	char* name = NULL;
	type_code type;
	int32 count;
	for (int32 i = 0; message.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK; i++) {
		FUZZ_CHECK(count > 0, "a field of %d values", (int)count);
		for (int32 j = 0; j < count; j++) {
			const void* data = NULL;
			ssize_t size = -1;
			FUZZ_CHECK(message.FindData(name, type, j, &data, &size) == B_OK && size >= 0,
				"value %d of \"%s\" cannot be found", (int)j, name);
			if (type == B_STRING_TYPE) {
				const char* text = message.FindString(name, j);
				FUZZ_CHECK(text != NULL && strlen(text) < (size_t)size,
					"a string read past its %zd bytes", size);
			} else if (type == B_MESSAGE_TYPE && depth < 8) {
				BMessage inner;
				if (message.FindMessage(name, j, &inner) == B_OK)
					Walk(inner, depth + 1);
			}
		}
	}
}

} // namespace

// Unflatten refuses bytes that are not a flat message. What it takes flattens to a form of no
// more bytes that it takes again and that flattens to itself, and every value in it can be read.
int FuzzMessageUnflatten(const uint8_t* data, size_t size)
{
	BMessage message;
	if (message.Unflatten(data, size) != B_OK)
		return 0;
	std::string flat;
	FUZZ_CHECK(message.Flatten(&flat) == B_OK, "a taken message cannot be flattened");
	FUZZ_CHECK(message.FlattenedSize() == (ssize_t)flat.size(), "FlattenedSize %zd for %zu bytes",
		message.FlattenedSize(), flat.size());
	FUZZ_CHECK(flat.size() == size, "flattened again, %zu bytes become %zu", size, flat.size());
	BMessage again;
	FUZZ_CHECK(again.Unflatten(flat.data(), flat.size()) == B_OK, "its own flat form is refused");
	std::string flatAgain;
	FUZZ_CHECK(again.Flatten(&flatAgain) == B_OK && flatAgain == flat,
		"the flat form changes when taken again");
	Walk(message, 0);
	return 0;
}
