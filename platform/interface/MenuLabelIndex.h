#pragma once

#include <SupportDefs.h>

#include <string_view>
#include <vector>

class BMenuItem;

// Which of a menu's own items hold a label, as their label or inside their submenus, and how
// many times. Labels are kept by a 32-bit hash: two labels of one hash share their entries, so
// the items found for a label are the ones that may hold it, and the caller checks them.
class MenuLabelIndex {
public:
	static uint32 Hash(std::string_view label);

	// The count of the hash under child changes by delta; at 0 the entry goes.
	void Add(uint32 hash, BMenuItem* child, int32 delta);
	// The items holding the hash, in no order; at most max of them are stored in out.
	int32 Find(uint32 hash, BMenuItem** out, int32 max) const;

private:
	struct Slot {
		BMenuItem* child; // NULL: free
		uint32 hash;
		int32 count;
	};

	void Grow();
	void Remove(size_t at);

	std::vector<Slot> fSlots; // open addressing, linear probing; a power of two long
	size_t fUsed = 0;
};
