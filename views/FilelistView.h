#pragma once

#include <ListView.h>

#include <cstddef>
#include <unordered_set>

class CFilelistItem;

// The list of files to send; the Delete key removes the selected row.
class CFilelistView : public BListView {
public:
	CFilelistView(BRect frame, const char* name);
	virtual ~CFilelistView();

	virtual void KeyDown(const char* bytes, int32 numBytes);

	using BListView::AddItem;
	using BListView::RemoveItem;
	virtual bool AddItem(BListItem* item, int32 index);
	virtual BListItem* RemoveItem(int32 index);
	virtual void MakeEmpty();

	// A listed row equal to item, NULL when there is none; as fast at any length.
	CFilelistItem* FindEqual(const CFilelistItem* item) const;

private:
	struct RowHash {
		size_t operator()(const CFilelistItem* item) const;
	};
	struct RowEqual {
		bool operator()(const CFilelistItem* a, const CFilelistItem* b) const;
	};
	std::unordered_multiset<const CFilelistItem*, RowHash, RowEqual> m_Rows;
};
