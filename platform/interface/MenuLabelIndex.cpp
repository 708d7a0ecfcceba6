/*
 * Keeps counted pairs of label hash and item in an open-addressing table. An entry starts probing
 * at its hash masked by the table size and takes the next free slot. Add keeps at least half the
 * slots free, so that each probe meets a free one and ends, and Remove closes the gap it makes,
 * since a gap would end a probe too early.
 */
#include "MenuLabelIndex.h"

#include <functional>

uint32 MenuLabelIndex::Hash(std::string_view label)
{
	return uint32(std::hash<std::string_view>()(label));
}

void MenuLabelIndex::Add(uint32 hash, BMenuItem* child, int32 delta)
{
	if (delta == 0)
		return;
	// With 8 of 16 slots used, the next positive Add doubles the table, even if its entry exists
	// already.
	if (delta > 0 && (fUsed + 1) * 2 > fSlots.size())
		Grow();
	if (fSlots.empty())
		return;
	size_t mask = fSlots.size() - 1;
	for (size_t at = hash & mask;; at = (at + 1) & mask) {
		Slot& slot = fSlots[at];
		if (slot.child == NULL) {
			if (delta > 0) {
				slot = Slot{child, hash, delta};
				fUsed++;
			}
			return;
		}
		if (slot.hash == hash && slot.child == child) {
			slot.count += delta;
			if (slot.count <= 0)
				Remove(at);
			return;
		}
	}
}

int32 MenuLabelIndex::Find(uint32 hash, BMenuItem** out, int32 max) const
{
	if (fSlots.empty())
		return 0;
	size_t mask = fSlots.size() - 1;
	int32 found = 0;
	for (size_t at = hash & mask; fSlots[at].child != NULL; at = (at + 1) & mask) {
		if (fSlots[at].hash == hash) {
			// Counting goes on past max, so a result above max tells that out is incomplete.
			if (found < max)
				out[found] = fSlots[at].child;
			found++;
		}
	}
	return found;
}

void MenuLabelIndex::Grow()
{
	std::vector<Slot> old;
	old.swap(fSlots);
	fSlots.assign(old.empty() ? 16 : old.size() * 2, Slot{NULL, 0, 0});
	size_t mask = fSlots.size() - 1;
	for (const Slot& slot : old) {
		if (slot.child == NULL)
			continue;
		size_t at = slot.hash & mask;
		while (fSlots[at].child != NULL)
			at = (at + 1) & mask;
		fSlots[at] = slot;
	}
}

// Frees a slot and moves back the ones after it that would no longer be found.
void MenuLabelIndex::Remove(size_t at)
{
	size_t mask = fSlots.size() - 1;
	size_t next = at;
	for (;;) {
		next = (next + 1) & mask;
		if (fSlots[next].child == NULL)
			break;
		size_t home = fSlots[next].hash & mask;
		// It stays when its home lies cyclically in (at, next].
		bool stays = at <= next ? (at < home && home <= next) : (at < home || home <= next);
		// With 16 slots and the gap at 14, an entry in slot 1 with home 15 stays, while one with
		// home 14 moves into the gap.
		if (stays)
			continue;
		fSlots[at] = fSlots[next];
		at = next;
	}
	fSlots[at] = Slot{NULL, 0, 0};
	fUsed--;
}
