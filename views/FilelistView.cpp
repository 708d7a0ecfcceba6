/*
 * Keeps a hash index, m_Rows, beside the list's own rows so that a duplicate is found without
 * walking the list. The overrides of AddItem(), RemoveItem() and MakeEmpty() change the base list
 * first and then the index. The index holds bare pointers and hashes what they point to, so a row
 * must leave it before it is deleted or its reference altered.
 */
#include "FilelistView.h"

#include "FilelistItem.h"

#include <ListItem.h>

#include <functional>
#include <string_view>

CFilelistView::CFilelistView(BRect frame, const char* name)
	: BListView(frame, name, B_SINGLE_SELECTION_LIST, B_FOLLOW_LEFT | B_FOLLOW_TOP,
		B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE)
{
}

CFilelistView::~CFilelistView()
{
}

void CFilelistView::KeyDown(const char* bytes, int32)
{
	for (int32 i = 0; i < CountItems(); i++) {
		// RemoveItem() drops the row from m_Rows and hands it back, so it can be deleted here.
		if (ItemAt(i)->IsSelected() && bytes[0] == B_DELETE)
			delete RemoveItem(i);
	}
}

bool CFilelistView::AddItem(BListItem* item, int32 index)
{
	if (!BListView::AddItem(item, index))
		return false;
	if (CFilelistItem* row = dynamic_cast<CFilelistItem*>(item))
		m_Rows.insert(row);
	return true;
}

BListItem* CFilelistView::RemoveItem(int32 index)
{
	BListItem* item = BListView::RemoveItem(index);
	if (CFilelistItem* row = dynamic_cast<CFilelistItem*>(item)) {
		// Equal rows may have been added past FindEqual: take out this very one.
		auto range = m_Rows.equal_range(row);
		for (auto at = range.first; at != range.second; ++at) {
			if (*at == row) {
				m_Rows.erase(at);
				break;
			}
		}
	}
	return item;
}

void CFilelistView::MakeEmpty()
{
	BListView::MakeEmpty();
	m_Rows.clear();
}

CFilelistItem* CFilelistView::FindEqual(const CFilelistItem* item) const
{
	auto found = m_Rows.find(item);
	return found == m_Rows.end() ? NULL : const_cast<CFilelistItem*>(*found);
}

size_t CFilelistView::RowHash::operator()(const CFilelistItem* item) const
{
	// Uses the three fields of an entry_ref that equality compares: equal rows must hash alike, or
	// FindEqual() would miss them. The cast is there because Ref() is not const.
	const entry_ref* ref = const_cast<CFilelistItem*>(item)->Ref();
	size_t hash = std::hash<std::string_view>()(ref->name != NULL ? ref->name : "");
	hash ^= std::hash<long long>()((long long)ref->directory) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
	hash ^= std::hash<long long>()((long long)ref->device) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
	return hash;
}

bool CFilelistView::RowEqual::operator()(const CFilelistItem* a, const CFilelistItem* b) const
{
	return *a == *b;
}
