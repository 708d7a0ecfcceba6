/*
 * Holds a message as a command code and an ordered list of named fields, each with one type and
 * one or more values kept as raw bytes. The typed Add methods end in AddData, which checks a value
 * before storing it, and the typed Find methods end in FindData, which hands out pointers into the
 * stored bytes. Flatten writes the message as one run of bytes, and Unflatten rebuilds it through
 * the same AddData checks. A nested message is stored in that flattened form and parsed again when
 * it is read. Field names are unique within a message, and a field goes away with its last value.
 */
#include <Message.h>

#include "FlatRef.h"

#include <cstdio>
#include <cstring>
#include <deque>

namespace {

// The values of one field. Most fields hold one value, kept inline; further ones go into a
// deque, made only when needed, which keeps every value in place as more are added.
class ValueList {
public:
	// Walks by index because the first value lives outside the deque. The list must outlive the
	// iterator.
	class Iterator {
	public:
		Iterator(const ValueList* list, size_t index) : fList(list), fIndex(index) {}
		const std::string& operator*() const { return (*fList)[fIndex]; }
		Iterator& operator++() { fIndex++; return *this; }
		bool operator!=(const Iterator& other) const { return fIndex != other.fIndex; }

	private:
		const ValueList* fList;
		size_t fIndex;
	};

	ValueList() = default;
	// Written out because a unique_ptr cannot be copied; the deque is duplicated, so the two lists
	// share nothing.
	ValueList(const ValueList& other)
		: fFirst(other.fFirst),
		  fRest(other.fRest ? std::make_unique<std::deque<std::string>>(*other.fRest) : nullptr),
		  fCount(other.fCount)
	{
	}
	ValueList& operator=(const ValueList& other)
	{
		// The copy is completed in a temporary and then moved in, so a failed allocation leaves
		// the old values in place.
		if (this != &other)
			*this = ValueList(other);
		return *this;
	}
	// A move leaves the source's fCount as it was, so a moved-from list may only be assigned to or
	// destroyed.
	ValueList(ValueList&&) = default;
	ValueList& operator=(ValueList&&) = default;

	size_t size() const { return fCount; }
	std::string& front() { return fFirst; }
	const std::string& front() const { return fFirst; }
	// Index 0 is the inline value and index 3 is (*fRest)[2]. There is no range check, so the
	// index must be below size().
	std::string& operator[](size_t index) { return index == 0 ? fFirst : (*fRest)[index - 1]; }
	const std::string& operator[](size_t index) const { return index == 0 ? fFirst : (*fRest)[index - 1]; }
	Iterator begin() const { return Iterator(this, 0); }
	Iterator end() const { return Iterator(this, fCount); }

	void push_back(std::string value)
	{
		if (fCount == 0) {
			fFirst = std::move(value);
		} else {
			// The deque can exist and be empty, after values were erased, and is then used again.
			if (!fRest)
				fRest = std::make_unique<std::deque<std::string>>();
			fRest->push_back(std::move(value));
		}
		fCount++;
	}

	// Removes the value at index, which is below size().
	void erase(size_t index)
	{
		if (index == 0) {
			if (fCount == 1) {
				fFirst.clear();
			} else {
				// The next value moves into the inline slot: erasing index 0 of A, B, C leaves B
				// inline and C alone in the deque.
				fFirst = std::move(fRest->front());
				fRest->pop_front();
			}
		} else {
			fRest->erase(fRest->begin() + (index - 1));
		}
		fCount--;
	}

private:
	std::string fFirst;
	std::unique_ptr<std::deque<std::string>> fRest;
	size_t fCount = 0;
};

} // namespace

struct BMessage::Field {
	std::string name;
	type_code type;
	// When set, each value added later must be as long as the first one.
	bool fixedSize;
	ValueList values; // never empty
};

namespace {

// Opens each flattened message; unflatten_into refuses data that starts otherwise.
const char kMagic[4] = {'T', 'S', 'M', '1'};
const int kMaxDepth = 32; // messages inside messages

// The size every value of a type must have, or -1 when the type has values of any size.
ssize_t fixed_size_of(type_code type)
{
	switch (type) {
		case B_BOOL_TYPE:
		case B_CHAR_TYPE:
		case B_INT8_TYPE:
		case B_UINT8_TYPE:
			return 1;
		case B_INT16_TYPE:
		case B_UINT16_TYPE:
			return 2;
		case B_INT32_TYPE:
		case B_UINT32_TYPE:
		case B_FLOAT_TYPE:
		case B_RGB_COLOR_TYPE:
			return 4;
		case B_INT64_TYPE:
		case B_UINT64_TYPE:
		case B_DOUBLE_TYPE:
		case B_POINT_TYPE:
			return 8;
		case B_RECT_TYPE:
			return 16;
		case B_POINTER_TYPE:
			return sizeof(void*);
		default:
			// Strings, refs, nested messages and unlisted types land here; valid_value looks at
			// the first three more closely.
			return -1;
	}
}

// Steps forward through a buffer it does not own. A read that asks for more than is left fails
// without moving, so fLeft cannot wrap below zero.
class Reader {
public:
	Reader(const void* data, size_t size) : fData(static_cast<const uint8*>(data)), fLeft(size) {}

	bool Bytes(void* out, size_t size)
	{
		if (size > fLeft)
			return false;
		if (size > 0)
			memcpy(out, fData, size);
		fData += size;
		fLeft -= size;
		return true;
	}
	// Copies the bytes as they are, so the value has native byte order and its place in the buffer
	// needs no alignment.
	template <typename T> bool Get(T* value) { return Bytes(value, sizeof(T)); }
	bool String(std::string* out, size_t size)
	{
		// Tested before the copy, so a huge length in the data fails without allocating memory for
		// it.
		if (size > fLeft)
			return false;
		out->assign(reinterpret_cast<const char*>(fData), size);
		fData += size;
		fLeft -= size;
		return true;
	}
	size_t Left() const { return fLeft; }

private:
	const uint8* fData;
	size_t fLeft;
};

// Callers spell out T, which fixes the number of bytes written whatever type the argument has.
template <typename T> void put(std::string* out, T value)
{
	out->append(reinterpret_cast<const char*>(&value), sizeof(T));
}

} // namespace

// Declared ahead because the calls form a circle: valid_value calls this for a nested message,
// this calls AddData, and AddData calls valid_value.
static status_t unflatten_into(BMessage* message, const void* data, size_t size,
	bool* dropped = NULL, BPoint* dropPoint = NULL);

// How deep the message being checked lies inside others.
static thread_local int tDepth = 0;

// Checks one value of a type; nested messages are checked to a bounded depth.
static bool valid_value(type_code type, const std::string& bytes)
{
	ssize_t fixed = fixed_size_of(type);
	if (fixed >= 0)
		return (ssize_t)bytes.size() == fixed;
	switch (type) {
		case B_STRING_TYPE:
			return !bytes.empty() && bytes.back() == '\0';
		case B_REF_TYPE: {
			FlatRefView parts;
			return parse_flat_ref(bytes, &parts);
		}
		case B_MESSAGE_TYPE: {
			// The first nested message is checked at depth 0 and the thirty-second at 31; a
			// thirty-third finds 32 here and is refused, which bounds the recursion.
			if (tDepth >= kMaxDepth)
				return false;
			tDepth++;
			BMessage nested;
			bool valid = unflatten_into(&nested, bytes.data(), bytes.size()) == B_OK;
			// Put back on success and failure alike, since the counter is shared by every later
			// check on this thread.
			tDepth--;
			return valid;
		}
		default:
			// Types without a rule here are taken with whatever bytes they carry, even none.
			return true;
	}
}

BMessage::BMessage() = default;

BMessage::BMessage(uint32 command) : what(command) {}

BMessage::BMessage(const BMessage& other)
{
	*this = other;
}

BMessage& BMessage::operator=(const BMessage& other)
{
	if (this == &other)
		return *this;
	what = other.what;
	fDropped = other.fDropped;
	fDropPoint = other.fDropPoint;
	std::vector<std::unique_ptr<Field>> fields;
	// Each field is cloned with its values, so pointers found in one message do not refer to the
	// other, and changing one leaves the other alone.
	fields.reserve(other.fFields.size());
	for (const auto& field : other.fFields)
		fields.push_back(std::make_unique<Field>(*field));
	fFields = std::move(fields);
	return *this;
}

BMessage::~BMessage() = default;

// A linear search in the order of adding. The pointer allows changes even though the method is
// const, so const callers must only read through it.
BMessage::Field* BMessage::FindField(const char* name) const
{
	if (name == NULL)
		return nullptr;
	for (const auto& field : fFields) {
		if (field->name == name)
			return field.get();
	}
	return nullptr;
}

// Adds a value to the named field, making the field when there is none. Every check comes before
// the change, so a refused value leaves the message as it was. The flag isFixedSize counts only
// when the field is made; later values follow the flag the field already has.
status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
	bool isFixedSize, int32 /*count*/)
{
	// B_ANY_TYPE is the wildcard of the search methods, so no field may have it as its own type.
	if (name == NULL || name[0] == '\0' || numBytes < 0 || (data == NULL && numBytes > 0)
		|| type == B_ANY_TYPE)
		return B_BAD_VALUE;
	std::string bytes(static_cast<const char*>(data), (size_t)numBytes);
	// Text passed without its NUL gains one: the three bytes of "abc" are stored as four.
	if (type == B_STRING_TYPE && (bytes.empty() || bytes.back() != '\0'))
		bytes.push_back('\0');
	if (!valid_value(type, bytes))
		return B_BAD_VALUE;
	// Types with a set size are marked fixed whatever the caller passed.
	if (fixed_size_of(type) >= 0)
		isFixedSize = true;

	Field* field = FindField(name);
	if (field == nullptr) {
		auto created = std::make_unique<Field>();
		created->name = name;
		created->type = type;
		created->fixedSize = isFixedSize;
		created->values.push_back(std::move(bytes));
		fFields.push_back(std::move(created));
		return B_OK;
	}
	// A field keeps the type of its first value; a second type under the same name is refused, not
	// converted.
	if (field->type != type)
		return B_BAD_TYPE;
	// A raw field made as fixed with a 12-byte value refuses one of 8 bytes.
	if (field->fixedSize && field->values.front().size() != bytes.size())
		return B_BAD_VALUE;
	field->values.push_back(std::move(bytes));
	return B_OK;
}

status_t BMessage::AddString(const char* name, const char* string)
{
	if (string == NULL)
		return B_BAD_VALUE;
	// The added 1 counts the NUL, so an empty string is stored as one byte.
	return AddData(name, B_STRING_TYPE, string, (ssize_t)strlen(string) + 1, false);
}

// Goes through a C string, so text after an embedded NUL is cut off.
status_t BMessage::AddString(const char* name, const std::string& string)
{
	return AddString(name, string.c_str());
}

status_t BMessage::AddInt8(const char* name, int8 value)
{
	return AddData(name, B_INT8_TYPE, &value, sizeof(value));
}

status_t BMessage::AddInt16(const char* name, int16 value)
{
	return AddData(name, B_INT16_TYPE, &value, sizeof(value));
}

status_t BMessage::AddInt32(const char* name, int32 value)
{
	return AddData(name, B_INT32_TYPE, &value, sizeof(value));
}

status_t BMessage::AddInt64(const char* name, int64 value)
{
	return AddData(name, B_INT64_TYPE, &value, sizeof(value));
}

status_t BMessage::AddBool(const char* name, bool value)
{
	// Stored as one byte, 0 or 1, to match the size fixed_size_of gives for the type whatever size
	// bool has.
	uint8 byte = value ? 1 : 0;
	return AddData(name, B_BOOL_TYPE, &byte, sizeof(byte));
}

status_t BMessage::AddFloat(const char* name, float value)
{
	return AddData(name, B_FLOAT_TYPE, &value, sizeof(value));
}

status_t BMessage::AddDouble(const char* name, double value)
{
	return AddData(name, B_DOUBLE_TYPE, &value, sizeof(value));
}

status_t BMessage::AddPoint(const char* name, BPoint point)
{
	// Packed as two floats, 8 bytes, so the stored form does not depend on how BPoint is laid out;
	// FindPoint unpacks them in the same order.
	float xy[2] = {point.x, point.y};
	return AddData(name, B_POINT_TYPE, xy, sizeof(xy));
}

status_t BMessage::AddRect(const char* name, BRect rect)
{
	float ltrb[4] = {rect.left, rect.top, rect.right, rect.bottom};
	return AddData(name, B_RECT_TYPE, ltrb, sizeof(ltrb));
}

status_t BMessage::AddPointer(const char* name, const void* pointer)
{
	// Stores the address itself, not what it points to, so the object must still exist when the
	// pointer is found and used.
	return AddData(name, B_POINTER_TYPE, &pointer, sizeof(pointer));
}

// Stores a snapshot: later changes to the given message do not show. As the bytes are made first,
// a message can even be added to itself.
status_t BMessage::AddMessage(const char* name, const BMessage* message)
{
	if (message == NULL)
		return B_BAD_VALUE;
	std::string bytes;
	status_t status = message->Flatten(&bytes);
	if (status != B_OK)
		return status;
	return AddData(name, B_MESSAGE_TYPE, bytes.data(), (ssize_t)bytes.size(), false);
}

// The pointer handed out leads into the message's own storage. It stays good while values or
// fields are added, but not once this value is replaced or removed or the message is assigned to
// or destroyed. Both results may be NULL, which makes this a plain test for presence, as in
// HasString.
status_t BMessage::FindData(const char* name, type_code type, int32 index, const void** data,
	ssize_t* numBytes) const
{
	if (name == NULL)
		return B_BAD_VALUE;
	Field* field = FindField(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (type != B_ANY_TYPE && field->type != type)
		return B_BAD_TYPE;
	if (index < 0 || (size_t)index >= field->values.size())
		return B_BAD_INDEX;
	const std::string& value = field->values[(size_t)index];
	if (data != NULL)
		*data = value.data();
	if (numBytes != NULL)
		*numBytes = (ssize_t)value.size();
	return B_OK;
}

status_t BMessage::FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const
{
	return FindData(name, type, 0, data, numBytes);
}

// Copies a fixed-size value out of the message.
template <typename T>
static status_t find_fixed(const BMessage* message, const char* name, type_code type, int32 index, T* value)
{
	const void* data;
	ssize_t size;
	status_t status = message->FindData(name, type, index, &data, &size);
	if (status != B_OK)
		return status;
	// Keeps the copy below from reading past a value shorter than T or taking part of a longer
	// one.
	if (size != (ssize_t)sizeof(T))
		return B_BAD_DATA;
	// A NULL value asks only whether the field has such an entry.
	if (value != NULL)
		memcpy(value, data, sizeof(T));
	return B_OK;
}

status_t BMessage::FindString(const char* name, const char** string) const
{
	return FindString(name, 0, string);
}

status_t BMessage::FindString(const char* name, int32 index, const char** string) const
{
	const void* data;
	status_t status = FindData(name, B_STRING_TYPE, index, &data, NULL);
	// The text can be used as a C string because AddData and ReplaceString both store the NUL. It
	// belongs to the message and must not be freed.
	if (status == B_OK && string != NULL)
		*string = static_cast<const char*>(data);
	return status;
}

status_t BMessage::FindString(const char* name, std::string* string) const
{
	return FindString(name, 0, string);
}

status_t BMessage::FindString(const char* name, int32 index, std::string* string) const
{
	const char* text;
	status_t status = FindString(name, index, &text);
	// A copy, which stays valid after the message changes; on failure the caller's string is left
	// alone.
	if (status == B_OK && string != NULL)
		*string = text;
	return status;
}

// NULL stands for a missing field, a wrong type and a bad index alike; the overloads with a status
// tell them apart.
const char* BMessage::FindString(const char* name, int32 index) const
{
	const char* text;
	return FindString(name, index, &text) == B_OK ? text : NULL;
}

status_t BMessage::FindInt8(const char* name, int32 index, int8* value) const
{
	return find_fixed(this, name, B_INT8_TYPE, index, value);
}

status_t BMessage::FindInt16(const char* name, int32 index, int16* value) const
{
	return find_fixed(this, name, B_INT16_TYPE, index, value);
}

status_t BMessage::FindInt32(const char* name, int32* value) const
{
	return find_fixed(this, name, B_INT32_TYPE, 0, value);
}

status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const
{
	return find_fixed(this, name, B_INT32_TYPE, index, value);
}

status_t BMessage::FindInt64(const char* name, int64* value) const
{
	return find_fixed(this, name, B_INT64_TYPE, 0, value);
}

status_t BMessage::FindInt64(const char* name, int32 index, int64* value) const
{
	return find_fixed(this, name, B_INT64_TYPE, index, value);
}

status_t BMessage::FindBool(const char* name, bool* value) const
{
	return FindBool(name, 0, value);
}

status_t BMessage::FindBool(const char* name, int32 index, bool* value) const
{
	// Read as a byte and compared with zero, since flattened data may carry values other than 0
	// and 1, and such a byte must not be copied into a bool.
	uint8 byte;
	status_t status = find_fixed(this, name, B_BOOL_TYPE, index, &byte);
	if (status == B_OK && value != NULL)
		*value = byte != 0;
	return status;
}

status_t BMessage::FindFloat(const char* name, float* value) const
{
	return find_fixed(this, name, B_FLOAT_TYPE, 0, value);
}

status_t BMessage::FindFloat(const char* name, int32 index, float* value) const
{
	return find_fixed(this, name, B_FLOAT_TYPE, index, value);
}

status_t BMessage::FindDouble(const char* name, int32 index, double* value) const
{
	return find_fixed(this, name, B_DOUBLE_TYPE, index, value);
}

status_t BMessage::FindPoint(const char* name, BPoint* point) const
{
	return FindPoint(name, 0, point);
}

status_t BMessage::FindPoint(const char* name, int32 index, BPoint* point) const
{
	float xy[2];
	// The address of the whole array makes T a float[2], so both the size check and the copy cover
	// 8 bytes.
	status_t status = find_fixed(this, name, B_POINT_TYPE, index, &xy);
	if (status == B_OK && point != NULL)
		point->Set(xy[0], xy[1]);
	return status;
}

status_t BMessage::FindRect(const char* name, int32 index, BRect* rect) const
{
	float ltrb[4];
	status_t status = find_fixed(this, name, B_RECT_TYPE, index, &ltrb);
	if (status == B_OK && rect != NULL)
		rect->Set(ltrb[0], ltrb[1], ltrb[2], ltrb[3]);
	return status;
}

status_t BMessage::FindPointer(const char* name, void** pointer) const
{
	return find_fixed(this, name, B_POINTER_TYPE, 0, pointer);
}

status_t BMessage::FindPointer(const char* name, int32 index, void** pointer) const
{
	return find_fixed(this, name, B_POINTER_TYPE, index, pointer);
}

status_t BMessage::FindMessage(const char* name, BMessage* message) const
{
	return FindMessage(name, 0, message);
}

status_t BMessage::FindMessage(const char* name, int32 index, BMessage* message) const
{
	const void* data;
	ssize_t size;
	status_t status = FindData(name, B_MESSAGE_TYPE, index, &data, &size);
	// With a NULL message this only reports whether the entry exists.
	if (status != B_OK || message == NULL)
		return status;
	// Parses the stored bytes into a separate message, so changing the result does not change the
	// field it came from.
	return message->Unflatten(data, (size_t)size);
}

// The first value of an existing field of that type becomes data.
status_t BMessage::ReplaceFirst(const char* name, type_code type, const void* data, size_t size)
{
	if (name == NULL)
		return B_BAD_VALUE;
	Field* field = FindField(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (field->type != type)
		return B_BAD_TYPE;
	// Further values of the field stay. The new value is not checked here, so the caller must pass
	// bytes of a form that suits the type. Pointers found earlier to the first value are no longer
	// good.
	field->values.front().assign(static_cast<const char*>(data), size);
	return B_OK;
}

status_t BMessage::ReplaceString(const char* name, const char* string)
{
	if (string == NULL)
		return B_BAD_VALUE;
	return ReplaceFirst(name, B_STRING_TYPE, string, strlen(string) + 1);
}

status_t BMessage::ReplaceInt32(const char* name, int32 value)
{
	return ReplaceFirst(name, B_INT32_TYPE, &value, sizeof(value));
}

status_t BMessage::RemoveName(const char* name)
{
	if (name == NULL)
		return B_BAD_VALUE;
	for (auto it = fFields.begin(); it != fFields.end(); ++it) {
		if ((*it)->name == name) {
			// The erase makes the iterator invalid, so the method returns at once; names are
			// unique, so there is no second match to look for.
			fFields.erase(it);
			return B_OK;
		}
	}
	return B_NAME_NOT_FOUND;
}

status_t BMessage::RemoveData(const char* name, int32 index)
{
	if (name == NULL)
		return B_BAD_VALUE;
	Field* field = FindField(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (index < 0 || (size_t)index >= field->values.size())
		return B_BAD_INDEX;
	// Removing the last value removes the field, which keeps the rule that a field has at least
	// one value; ReplaceFirst and AddData rely on it when they call front().
	if (field->values.size() == 1)
		return RemoveName(name);
	// Later values move down by one: after removing index 0 of three, the former index 1 is found
	// at 0.
	field->values.erase((size_t)index);
	return B_OK;
}

// Clears the fields and the drop state but keeps the command code in what.
status_t BMessage::MakeEmpty()
{
	fFields.clear();
	fDropped = false;
	fDropPoint = BPoint();
	return B_OK;
}

bool BMessage::IsEmpty() const
{
	return fFields.empty();
}

bool BMessage::HasString(const char* name, int32 index) const
{
	return FindData(name, B_STRING_TYPE, index, NULL, NULL) == B_OK;
}

bool BMessage::HasRef(const char* name, int32 index) const
{
	return FindData(name, B_REF_TYPE, index, NULL, NULL) == B_OK;
}

// Counts fields, not values: one field with three strings counts as one.
int32 BMessage::CountNames(type_code type) const
{
	int32 count = 0;
	for (const auto& field : fFields) {
		if (type == B_ANY_TYPE || field->type == type)
			count++;
	}
	return count;
}

status_t BMessage::GetInfo(const char* name, type_code* type, int32* count) const
{
	if (name == NULL)
		return B_BAD_VALUE;
	Field* field = FindField(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (type != NULL)
		*type = field->type;
	if (count != NULL)
		*count = (int32)field->values.size();
	return B_OK;
}

// The index counts only fields of the wanted type, in the order of adding. With fields of int32,
// string and int32, type B_INT32_TYPE and index 1 give the third field, while B_ANY_TYPE and index
// 1 give the second. A negative index matches nothing.
status_t BMessage::GetInfo(type_code type, int32 index, char** nameFound, type_code* typeFound,
	int32* countFound) const
{
	int32 seen = 0;
	for (const auto& field : fFields) {
		if (type != B_ANY_TYPE && field->type != type)
			continue;
		if (seen++ != index)
			continue;
		// Points to the field's own name; the caller must neither change nor free it.
		if (nameFound != NULL)
			*nameFound = const_cast<char*>(field->name.c_str());
		if (typeFound != NULL)
			*typeFound = field->type;
		if (countFound != NULL)
			*countFound = (int32)field->values.size();
		return B_OK;
	}
	// No field had the type at all; an empty message ends here even for B_ANY_TYPE.
	if (seen == 0)
		return B_BAD_TYPE;
	return B_BAD_INDEX;
}

// Layout: magic, what, flags (1: dropped), drop point, field count; per field: type, fixed-size
// flag, name length and name, value count; per value: its size and its bytes. Native byte order.
ssize_t BMessage::FlattenedSize() const
{
	// Must add up the same parts that Flatten writes. The head takes 21 bytes; a field called
	// "name" with one int32 adds 17 for itself and 8 for its value, 46 in total.
	size_t size = sizeof(kMagic) + 4 + 1 + 8 + 4;
	for (const auto& field : fFields) {
		size += 4 + 1 + 4 + field->name.size() + 4;
		for (const auto& value : field->values)
			size += 4 + value.size();
	}
	return (ssize_t)size;
}

status_t BMessage::Flatten(std::string* out) const
{
	if (out == NULL)
		return B_BAD_VALUE;
	// Built apart and moved out at the end, so the caller's string changes only once the result is
	// complete.
	std::string bytes;
	bytes.reserve((size_t)FlattenedSize());
	bytes.append(kMagic, sizeof(kMagic));
	put<uint32>(&bytes, what);
	put<uint8>(&bytes, fDropped ? 1 : 0);
	put<float>(&bytes, fDropPoint.x);
	put<float>(&bytes, fDropPoint.y);
	put<uint32>(&bytes, (uint32)fFields.size());
	for (const auto& field : fFields) {
		put<uint32>(&bytes, field->type);
		put<uint8>(&bytes, field->fixedSize ? 1 : 0);
		put<uint32>(&bytes, (uint32)field->name.size());
		bytes.append(field->name);
		put<uint32>(&bytes, (uint32)field->values.size());
		for (const auto& value : field->values) {
			put<uint32>(&bytes, (uint32)value.size());
			bytes.append(value);
		}
	}
	*out = std::move(bytes);
	return B_OK;
}

// Parses into a message of its own and assigns it at the very end, so on failure the target is
// unchanged. Drop data goes out through the last two parameters, as this is no member and cannot
// set those fields; the check of nested messages passes none.
static status_t unflatten_into(BMessage* message, const void* data, size_t size,
	bool* dropped, BPoint* dropPoint)
{
	if (data == NULL)
		return B_BAD_DATA;
	Reader reader(data, size);
	char magic[4];
	uint32 what, fieldCount;
	uint8 flags;
	float x, y;
	// The order of these tests is the order of the bytes, as each read moves the reader on. Flag
	// values above 1 are refused.
	if (!reader.Bytes(magic, sizeof(magic)) || memcmp(magic, kMagic, sizeof(kMagic)) != 0
		|| !reader.Get(&what) || !reader.Get(&flags) || flags > 1 || !reader.Get(&x) || !reader.Get(&y)
		|| !reader.Get(&fieldCount))
		return B_BAD_DATA;

	BMessage result(what);
	for (uint32 i = 0; i < fieldCount; i++) {
		uint32 type, nameLength, count;
		uint8 fixed;
		std::string name;
		if (!reader.Get(&type) || !reader.Get(&fixed) || fixed > 1 || !reader.Get(&nameLength)
			|| nameLength == 0 || !reader.String(&name, nameLength) || !reader.Get(&count) || count == 0)
			return B_BAD_DATA;
		// A name with a NUL inside would be cut short by c_str(), and a repeated name would have
		// its values merged into the earlier field by AddData, so both are refused.
		if (type == B_ANY_TYPE || name.find('\0') != std::string::npos || result.GetInfo(name.c_str(), NULL) == B_OK)
			return B_BAD_DATA;
		// Each value takes at least the 4 bytes of its size, so with 40 bytes left a count above
		// 10 cannot be true and fails before the loop.
		if (count > reader.Left() / 4)
			return B_BAD_DATA;
		for (uint32 j = 0; j < count; j++) {
			uint32 valueSize;
			std::string value;
			if (!reader.Get(&valueSize) || !reader.String(&value, valueSize))
				return B_BAD_DATA;
			// A string must carry its NUL here; AddData would add one.
			if (type == B_STRING_TYPE && (value.empty() || value.back() != '\0'))
				return B_BAD_DATA;
			// Applies the size and content rules of the type, and goes one level deeper for a
			// nested message.
			if (result.AddData(name.c_str(), type, value.data(), (ssize_t)value.size(), fixed != 0) != B_OK)
				return B_BAD_DATA;
		}
	}
	// Bytes after the last field make the whole input invalid.
	if (reader.Left() != 0)
		return B_BAD_DATA;
	*message = result;
	if (dropped != NULL)
		*dropped = flags != 0;
	if (dropPoint != NULL)
		*dropPoint = BPoint(x, y);
	return B_OK;
}

status_t BMessage::Unflatten(const void* data, size_t size)
{
	// Parsing ends before this message changes, so data may lie inside one of its own fields.
	BMessage result;
	bool dropped;
	BPoint dropPoint;
	status_t status = unflatten_into(&result, data, size, &dropped, &dropPoint);
	if (status != B_OK)
		return status;
	*this = result;
	// Set after the assignment, which has just overwritten both with the blank drop state of
	// result.
	fDropped = dropped;
	fDropPoint = dropPoint;
	return B_OK;
}

bool BMessage::WasDropped() const
{
	return fDropped;
}

BPoint BMessage::DropPoint() const
{
	return fDropPoint;
}

void BMessage::PrintToStream() const
{
	// Writes a code as four characters, high byte first, with a dot for each unprintable byte:
	// 0x41420043 becomes "AB.C".
	auto code = [](uint32 value) {
		std::string text;
		for (int shift = 24; shift >= 0; shift -= 8) {
			char c = (char)((value >> shift) & 0xff);
			text.push_back(c >= 32 && c < 127 ? c : '.');
		}
		return text;
	};
	printf("BMessage('%s') {\n", code(what).c_str());
	for (const auto& field : fFields) {
		for (size_t i = 0; i < field->values.size(); i++) {
			const std::string& value = field->values[i];
			printf("        %s[%zu] (%s, %zu bytes)", field->name.c_str(), i, code(field->type).c_str(), value.size());
			if (field->type == B_STRING_TYPE)
				printf(" \"%s\"", value.c_str());
			else if (field->type == B_INT32_TYPE) {
				int32 v;
				// Copies exactly 4 bytes, the only size AddData accepts for this type.
				memcpy(&v, value.data(), sizeof(v));
				printf(" %d", (int)v);
			}
			printf("\n");
		}
	}
	printf("}\n");
	// Pushes the text out at once, so it is not left in the buffer if the process ends abruptly.
	fflush(stdout);
}
