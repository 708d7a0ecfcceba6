/*
 * Fills a message with one field of many types and checks what comes out after finding, replacing,
 * removing, copying and flattening. One helper builds the message and another compares its
 * contents, so a copy or a rebuilt message is held to the same values as the original. The later
 * tests feed damaged, random and hand-built bytes to Unflatten, which must either produce a
 * message or return B_BAD_DATA. Where a refusal is expected for malformed bytes, the target's
 * earlier contents must also survive.
 */
#include <Message.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

BMessage full_message()
{
	BMessage message('test');
	message.AddString("string", "first");
	message.AddString("string", "second");
	message.AddInt8("int8", -8);
	message.AddInt16("int16", -1600);
	message.AddInt32("int32", -320000);
	message.AddInt32("int32", 7);
	// The minus binds before the shift, so this is -1099511627776, a value that does not fit in 32
	// bits.
	message.AddInt64("int64", -(int64)1 << 40);
	message.AddBool("bool", true);
	message.AddFloat("float", 1.5f);
	message.AddDouble("double", 2.25);
	message.AddPoint("point", BPoint(3, 4));
	message.AddRect("rect", BRect(1, 2, 3, 4));
	// Stores the address of the message being built; callers compare it with the address of their
	// own object, so the returned message has to be constructed in place there.
	message.AddPointer("pointer", &message);
	BMessage nested('nest');
	nested.AddString("inner", "deep");
	message.AddMessage("message", &nested);
	uint8 raw[3] = {0, 1, 2};
	message.AddData("raw", B_RAW_TYPE, raw, sizeof(raw), false);
	return message;
}

// Copies hold the pointer value unchanged, so the caller passes the address of the message first
// built, not that of the copy under test. A failed ASSERT leaves this helper only; the calling
// test carries on.
void expect_full(const BMessage& message, const void* pointer)
{
	EXPECT_EQ(message.what, (uint32)'test');
	EXPECT_STREQ(message.FindString("string", 0), "first");
	EXPECT_STREQ(message.FindString("string", 1), "second");
	int8 i8;
	int16 i16;
	int32 i32;
	int64 i64;
	bool b;
	float f;
	double d;
	BPoint p;
	BRect r;
	void* ptr;
	ASSERT_EQ(message.FindInt8("int8", 0, &i8), B_OK);
	EXPECT_EQ(i8, -8);
	ASSERT_EQ(message.FindInt16("int16", 0, &i16), B_OK);
	EXPECT_EQ(i16, -1600);
	ASSERT_EQ(message.FindInt32("int32", &i32), B_OK);
	EXPECT_EQ(i32, -320000);
	ASSERT_EQ(message.FindInt32("int32", 1, &i32), B_OK);
	EXPECT_EQ(i32, 7);
	ASSERT_EQ(message.FindInt64("int64", &i64), B_OK);
	EXPECT_EQ(i64, -(int64)1 << 40);
	ASSERT_EQ(message.FindBool("bool", &b), B_OK);
	EXPECT_TRUE(b);
	ASSERT_EQ(message.FindFloat("float", &f), B_OK);
	EXPECT_EQ(f, 1.5f);
	ASSERT_EQ(message.FindDouble("double", 0, &d), B_OK);
	EXPECT_EQ(d, 2.25);
	ASSERT_EQ(message.FindPoint("point", &p), B_OK);
	EXPECT_EQ(p, BPoint(3, 4));
	ASSERT_EQ(message.FindRect("rect", 0, &r), B_OK);
	EXPECT_EQ(r, BRect(1, 2, 3, 4));
	ASSERT_EQ(message.FindPointer("pointer", &ptr), B_OK);
	EXPECT_EQ(ptr, pointer);
	BMessage nested;
	ASSERT_EQ(message.FindMessage("message", &nested), B_OK);
	EXPECT_EQ(nested.what, (uint32)'nest');
	EXPECT_STREQ(nested.FindString("inner"), "deep");
	const void* data;
	ssize_t size;
	ASSERT_EQ(message.FindData("raw", B_RAW_TYPE, &data, &size), B_OK);
	ASSERT_EQ(size, 3);
	// The data starts with a zero byte, so it has to be compared by size and memcmp; a string
	// comparison would stop at once.
	EXPECT_EQ(memcmp(data, "\0\1\2", 3), 0);
}

} // namespace

TEST(Message, EveryTypeGoesInAndComesOut)
{
	BMessage message = full_message();
	expect_full(message, &message);
	// Names are counted, not values: "string" and "int32" hold two values each, which makes 15
	// values under 13 names.
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 13);
	EXPECT_EQ(message.CountNames(B_INT32_TYPE), 1);
	type_code type;
	int32 count;
	ASSERT_EQ(message.GetInfo("string", &type, &count), B_OK);
	EXPECT_EQ(type, (type_code)B_STRING_TYPE);
	EXPECT_EQ(count, 2);
	char* name;
	ASSERT_EQ(message.GetInfo(B_INT32_TYPE, 0, &name, &type, &count), B_OK);
	EXPECT_STREQ(name, "int32");
	EXPECT_EQ(count, 2);
	// A type that is present but has too few names gives B_BAD_INDEX, while a type that no field
	// has gives B_BAD_TYPE.
	EXPECT_EQ(message.GetInfo(B_INT32_TYPE, 1, &name, &type), B_BAD_INDEX);
	EXPECT_EQ(message.GetInfo(B_REF_TYPE, 0, &name, &type), B_BAD_TYPE);
	// Index 12 is the last of the 13 names, and names keep the order in which they were added.
	ASSERT_EQ(message.GetInfo(B_ANY_TYPE, 12, &name, &type), B_OK);
	EXPECT_STREQ(name, "raw");
}

TEST(Message, FindGivesNameTypeAndIndexErrors)
{
	BMessage message = full_message();
	int32 value;
	const char* text;
	std::string copy;
	// The calls run while the array is being filled, from top to bottom, on one shared message.
	// The rows rely on failed calls leaving it unchanged: "int32" must still hold exactly two
	// values when a row asks for index 2.
	struct Case {
		const char* what;
		status_t got;
		status_t expected;
	} cases[] = {
		{"missing name", message.FindInt32("nothing", &value), B_NAME_NOT_FOUND},
		{"wrong type", message.FindInt32("string", &value), B_BAD_TYPE},
		{"past the end", message.FindInt32("int32", 2, &value), B_BAD_INDEX},
		{"negative index", message.FindInt32("int32", -1, &value), B_BAD_INDEX},
		{"string past the end", message.FindString("string", 2, &text), B_BAD_INDEX},
		{"string of an int", message.FindString("int32", &copy), B_BAD_TYPE},
		{"no name at all", message.FindString(NULL, &text), B_BAD_VALUE},
		{"any type matches", message.FindData("int32", B_ANY_TYPE, 1, NULL, NULL), B_OK},
		{"add another type", message.AddString("int32", "x"), B_BAD_TYPE},
		{"add without a name", message.AddInt32(NULL, 1), B_BAD_VALUE},
		{"add an empty name", message.AddInt32("", 1), B_BAD_VALUE},
		{"fixed size mismatch", message.AddData("int32", B_INT32_TYPE, "ab", 2), B_BAD_VALUE},
		{"ref that is no ref", message.AddData("ref", B_REF_TYPE, "xyz", 3), B_BAD_VALUE},
		{"message that is no message", message.AddData("msg", B_MESSAGE_TYPE, "xyz", 3), B_BAD_VALUE},
		{"replace missing", message.ReplaceString("nothing", "x"), B_NAME_NOT_FOUND},
		{"replace wrong type", message.ReplaceInt32("string", 1), B_BAD_TYPE},
		{"remove past the end", message.RemoveData("string", 5), B_BAD_INDEX},
		{"remove missing", message.RemoveName("nothing"), B_NAME_NOT_FOUND},
	};
	for (const Case& c : cases)
		EXPECT_EQ(c.got, c.expected) << c.what;
	// The form that returns the pointer has no status to give, so a bad index and a wrong type
	// both show as null.
	EXPECT_EQ(message.FindString("string", 2), nullptr);
	EXPECT_EQ(message.FindString("int32"), nullptr);
	EXPECT_FALSE(message.HasString("int32"));
	EXPECT_TRUE(message.HasString("string", 1));
	EXPECT_FALSE(message.HasRef("string"));
	// Failed adds change nothing.
	int32 count;
	message.GetInfo("int32", NULL, &count);
	EXPECT_EQ(count, 2);
	// A refused add under a new name must not leave an empty field behind.
	EXPECT_EQ(message.GetInfo("ref", NULL), B_NAME_NOT_FOUND);
}

TEST(Message, ReplaceAndRemove)
{
	BMessage message = full_message();
	ASSERT_EQ(message.ReplaceString("string", "changed"), B_OK);
	EXPECT_STREQ(message.FindString("string", 0), "changed");
	EXPECT_STREQ(message.FindString("string", 1), "second");
	ASSERT_EQ(message.ReplaceInt32("int32", 99), B_OK);
	int32 value;
	message.FindInt32("int32", &value);
	EXPECT_EQ(value, 99);

	// Removing a value moves the later ones down, so "second" is now at index 0. Removing that one
	// too takes the name away with its last value.
	ASSERT_EQ(message.RemoveData("string", 0), B_OK);
	EXPECT_STREQ(message.FindString("string", 0), "second");
	ASSERT_EQ(message.RemoveData("string", 0), B_OK);
	EXPECT_EQ(message.GetInfo("string", NULL), B_NAME_NOT_FOUND);
	ASSERT_EQ(message.RemoveName("int32"), B_OK);
	EXPECT_EQ(message.FindInt32("int32", &value), B_NAME_NOT_FOUND);
	EXPECT_FALSE(message.IsEmpty());
	message.MakeEmpty();
	EXPECT_TRUE(message.IsEmpty());
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 0);
	// Emptying drops the fields but keeps the message's code.
	EXPECT_EQ(message.what, (uint32)'test');
}

TEST(Message, StringsKeepTheirTextAndPlace)
{
	BMessage message;
	message.AddString("s", std::string("from a std::string"));
	const char* first = message.FindString("s");
	for (int i = 0; i < 100; i++)
		message.AddString("s", "more");
	// Compares addresses, not text: a pointer got from FindString must stay good while a hundred
	// more values are added to the same field.
	EXPECT_EQ(first, message.FindString("s"));
	std::string out;
	ASSERT_EQ(message.FindString("s", &out), B_OK);
	EXPECT_EQ(out, "from a std::string");
	// Index 100 is the last value: the first string plus the hundred added in the loop make 101.
	ASSERT_EQ(message.FindString("s", 100, &out), B_OK);
	EXPECT_EQ(out, "more");
	// Data added without its NUL still reads as a string.
	message.AddData("raw string", B_STRING_TYPE, "abc", 3, false);
	EXPECT_STREQ(message.FindString("raw string"), "abc");
	// The cast makes the null a C string, since AddString also accepts a std::string.
	EXPECT_EQ(message.AddString("s", (const char*)NULL), B_BAD_VALUE);
}

TEST(Message, CopiesAreIndependent)
{
	BMessage original = full_message();
	BMessage copy(original);
	copy.ReplaceString("string", "copy");
	copy.AddInt32("only in copy", 1);
	copy.what = 'copy';
	EXPECT_STREQ(original.FindString("string"), "first");
	EXPECT_EQ(original.GetInfo("only in copy", NULL), B_NAME_NOT_FOUND);
	EXPECT_EQ(original.what, (uint32)'test');

	BMessage assigned;
	assigned.AddBool("old", false);
	assigned = original;
	EXPECT_EQ(assigned.GetInfo("old", NULL), B_NAME_NOT_FOUND);
	expect_full(assigned, &original);
	// Self-assignment must not clear the fields before they are copied.
	assigned = assigned;
	expect_full(assigned, &original);
}

TEST(Message, FlattenRoundTrip)
{
	BMessage original = full_message();
	std::string bytes;
	ASSERT_EQ(original.Flatten(&bytes), B_OK);
	EXPECT_EQ((ssize_t)bytes.size(), original.FlattenedSize());
	BMessage back;
	// Unflatten replaces the contents rather than adding to them, so this field has to be gone
	// afterwards.
	back.AddInt32("left over", 1);
	ASSERT_EQ(back.Unflatten(bytes.data(), bytes.size()), B_OK);
	expect_full(back, &original);
	EXPECT_EQ(back.GetInfo("left over", NULL), B_NAME_NOT_FOUND);
	EXPECT_FALSE(back.WasDropped());

	BMessage empty;
	ASSERT_EQ(empty.Flatten(&bytes), B_OK);
	BMessage emptyBack('xxxx');
	ASSERT_EQ(emptyBack.Unflatten(bytes.data(), bytes.size()), B_OK);
	EXPECT_EQ(emptyBack.what, 0u);
	EXPECT_TRUE(emptyBack.IsEmpty());
}

TEST(Message, UnflattenRejectsMalformedBytes)
{
	BMessage original = full_message();
	std::string bytes;
	original.Flatten(&bytes);

	// The target carries contents of its own so that a refusal can be seen to change nothing, even
	// when the bytes go bad only near their end.
	BMessage target('keep');
	target.AddString("kept", "yes");
	auto expect_rejected = [&](const std::string& garbage, const char* what) {
		EXPECT_EQ(target.Unflatten(garbage.data(), garbage.size()), B_BAD_DATA) << what;
		EXPECT_STREQ(target.FindString("kept"), "yes") << what;
		EXPECT_EQ(target.what, (uint32)'keep') << what;
	};
	expect_rejected("", "empty");
	expect_rejected("not a message at all", "text");
	EXPECT_EQ(target.Unflatten(NULL, 10), B_BAD_DATA);
	// Tries each proper prefix, so no field boundary in the format can pass for the end of a
	// complete message.
	for (size_t length = 0; length < bytes.size(); length++)
		expect_rejected(bytes.substr(0, length), "truncated");
	expect_rejected(bytes + "x", "trailing byte");

	// Any single damaged byte either still reads as some message or is refused; nothing crashes.
	std::mt19937 random(1);
	for (size_t at = 0; at < bytes.size(); at++) {
		std::string damaged = bytes;
		// The mask runs from 1 to 255, never 0, so the byte really changes. The fixed seed repeats
		// the same damage in each run.
		damaged[at] = (char)(damaged[at] ^ (1 + random() % 255));
		BMessage result;
		status_t status = result.Unflatten(damaged.data(), damaged.size());
		EXPECT_TRUE(status == B_OK || status == B_BAD_DATA);
	}
	for (int round = 0; round < 200; round++) {
		std::string noise(random() % 200, '\0');
		for (char& c : noise)
			c = (char)random();
		// Borrowing a real message's first four bytes keeps a wrong start from being the reason
		// for refusal.
		if (noise.size() >= 4)
			memcpy(noise.data(), bytes.data(), 4);
		BMessage result;
		status_t status = result.Unflatten(noise.data(), noise.size());
		EXPECT_TRUE(status == B_OK || status == B_BAD_DATA);
	}

	// A huge value count must not make it allocate or read beyond the bytes.
	std::string huge = bytes.substr(0, 4 + 4 + 1 + 8);
	uint32 fields = 1, type = B_INT32_TYPE, nameLength = 1, count = 0xffffffff;
	huge.append((const char*)&fields, 4);
	huge.append((const char*)&type, 4);
	huge.push_back(1);
	huge.append((const char*)&nameLength, 4);
	huge.push_back('n');
	huge.append((const char*)&count, 4);
	expect_rejected(huge, "huge count");
}

// The flat form of a message 'node' whose one field "inner" holds the given flat message.
static std::string wrap(const std::string& inner)
{
	// Numbers are appended in the machine's own byte order. Wrapping adds 43 bytes in front of the
	// inner message: 17 of header, 4 for the field count and 22 that describe the field, ending in
	// the inner size.
	std::string out("TSM1", 4);
	auto put32 = [&](uint32 v) { out.append((const char*)&v, 4); };
	put32('node');
	out.push_back(0);
	out.append(8, '\0');
	put32(1);
	put32(B_MESSAGE_TYPE);
	out.push_back(0);
	put32(5);
	out.append("inner");
	put32(1);
	put32((uint32)inner.size());
	out.append(inner);
	return out;
}

TEST(Message, NestingIsBounded)
{
	BMessage message('leaf');
	int depth = 0;
	// Nests one level deeper per round until AddMessage refuses. The refused message stays in
	// place, so afterwards it is the deepest one that AddMessage allows.
	for (; depth < 100; depth++) {
		BMessage outer('node');
		if (outer.AddMessage("inner", &message) != B_OK)
			break;
		message = outer;
	}
	// The exact limit is left open: from 16 to 99 successful nestings pass.
	EXPECT_GE(depth, 16);
	EXPECT_LT(depth, 100);
	std::string bytes;
	message.Flatten(&bytes);
	BMessage back;
	EXPECT_EQ(back.Unflatten(bytes.data(), bytes.size()), B_OK);
	// Wrapping by hand adds a level that AddMessage would have refused, so Unflatten has to
	// enforce the limit itself. Both calls to wrap give equal strings, and these live until the
	// whole call is over.
	EXPECT_EQ(back.Unflatten(wrap(bytes).data(), wrap(bytes).size()), B_BAD_DATA);
	std::string deep = wrap(wrap(wrap(bytes)));
	EXPECT_EQ(back.Unflatten(deep.data(), deep.size()), B_BAD_DATA);
}
