/*
 * Holds a message as a numeric code plus a list of named fields, and converts it to bytes and
 * back. Values go in through the Add methods and come out through the Find methods by name and
 * type, with an index to choose among several under one name. A Find that fills an out parameter
 * returns status_t, to be checked before the value is used. BLooper and BWindow are friends and
 * can reach the private drop state directly.
 */
#pragma once

#include <Point.h>
#include <Rect.h>
#include <SupportDefs.h>
#include <TypeConstants.h>

#include <memory>
#include <string>
#include <vector>

struct entry_ref;
class BHandler;
class BMessenger;

// A what code and named, typed fields; each field holds one or more values of its type.
class BMessage {
public:
	uint32 what = 0;

	BMessage();
	explicit BMessage(uint32 what);
	// A unique_ptr cannot be copied, so the compiler can generate neither copy form: both have to
	// build Fields of their own.
	BMessage(const BMessage& other);
	BMessage& operator=(const BMessage& other);
	// Has to be defined where Field is complete, since destroying fFields deletes the Fields.
	virtual ~BMessage();

	status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
		bool isFixedSize = true, int32 count = 1);
	status_t AddString(const char* name, const char* string);
	status_t AddString(const char* name, const std::string& string);
	status_t AddInt8(const char* name, int8 value);
	status_t AddInt16(const char* name, int16 value);
	status_t AddInt32(const char* name, int32 value);
	status_t AddInt64(const char* name, int64 value);
	status_t AddBool(const char* name, bool value);
	status_t AddFloat(const char* name, float value);
	status_t AddDouble(const char* name, double value);
	status_t AddPoint(const char* name, BPoint point);
	status_t AddRect(const char* name, BRect rect);
	// Carries the address alone, so what it points to must outlive the message's readers.
	status_t AddPointer(const char* name, const void* pointer);
	status_t AddRef(const char* name, const entry_ref* ref);
	status_t AddMessage(const char* name, const BMessage* message);

	// Each Find gives B_OK while a value of that name and type exists at that index,
	// B_NAME_NOT_FOUND for a missing name, B_BAD_TYPE for another type, B_BAD_INDEX past the end.
	status_t FindData(const char* name, type_code type, int32 index, const void** data, ssize_t* numBytes) const;
	status_t FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const;
	status_t FindString(const char* name, const char** string) const;
	status_t FindString(const char* name, int32 index, const char** string) const;
	status_t FindString(const char* name, std::string* string) const;
	status_t FindString(const char* name, int32 index, std::string* string) const;
	// NULL covers every failure; to tell a missing name from a wrong type, use a form that returns
	// status_t.
	const char* FindString(const char* name, int32 index = 0) const; // NULL when absent
	status_t FindInt8(const char* name, int32 index, int8* value) const;
	status_t FindInt16(const char* name, int32 index, int16* value) const;
	status_t FindInt32(const char* name, int32* value) const;
	status_t FindInt32(const char* name, int32 index, int32* value) const;
	// Nothing is widened: a value added with AddInt32 gives B_BAD_TYPE here.
	status_t FindInt64(const char* name, int64* value) const;
	status_t FindInt64(const char* name, int32 index, int64* value) const;
	status_t FindBool(const char* name, bool* value) const;
	status_t FindBool(const char* name, int32 index, bool* value) const;
	status_t FindFloat(const char* name, float* value) const;
	status_t FindFloat(const char* name, int32 index, float* value) const;
	status_t FindDouble(const char* name, int32 index, double* value) const;
	status_t FindPoint(const char* name, BPoint* point) const;
	status_t FindPoint(const char* name, int32 index, BPoint* point) const;
	status_t FindRect(const char* name, int32 index, BRect* rect) const;
	status_t FindPointer(const char* name, void** pointer) const;
	status_t FindPointer(const char* name, int32 index, void** pointer) const;
	status_t FindRef(const char* name, entry_ref* ref) const;
	status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
	status_t FindMessage(const char* name, BMessage* message) const;
	status_t FindMessage(const char* name, int32 index, BMessage* message) const;

	status_t ReplaceString(const char* name, const char* string);
	status_t ReplaceInt32(const char* name, int32 value);
	status_t RemoveName(const char* name);
	status_t RemoveData(const char* name, int32 index = 0);
	status_t MakeEmpty();
	bool IsEmpty() const;
	bool HasString(const char* name, int32 index = 0) const;
	bool HasRef(const char* name, int32 index = 0) const;

	int32 CountNames(type_code type) const;
	status_t GetInfo(const char* name, type_code* type, int32* count = NULL) const;
	status_t GetInfo(type_code type, int32 index, char** nameFound, type_code* typeFound,
		int32* countFound = NULL) const;

	// A flat byte form that Unflatten reads back; B_BAD_DATA for bytes that are not one.
	ssize_t FlattenedSize() const;
	// The string is a byte buffer that may hold zeros: pass its size(), not a strlen, to
	// Unflatten.
	status_t Flatten(std::string* out) const;
	status_t Unflatten(const void* data, size_t size);

	bool WasDropped() const;
	// A point comes back for a message that was not dropped too, so ask WasDropped first.
	BPoint DropPoint() const;
	void PrintToStream() const;

private:
	struct Field;
	// Each Field is allocated by itself, so a Field pointer stays good while the vector grows,
	// until that Field is removed.
	std::vector<std::unique_ptr<Field>> fFields;
	bool fDropped = false;
	BPoint fDropPoint;

	friend class BLooper;
	friend class BWindow;
	// Const, yet the Field it gives can be written: const callers must not change the message
	// through it.
	Field* FindField(const char* name) const;
	status_t ReplaceFirst(const char* name, type_code type, const void* data, size_t size);
};
