#pragma once

#include <Entry.h>
#include <ListItem.h>

// One row of the file list: a file's reference, drawn with its icon and full path.
class CFilelistItem : public BListItem {
public:
	CFilelistItem(entry_ref* ref);
	virtual ~CFilelistItem();

	virtual void DrawItem(BView* owner, BRect frame, bool complete = false);
	virtual void Update(BView* owner, const BFont* font);

	entry_ref* Ref();
	bool operator==(const CFilelistItem& other) const;

private:
	entry_ref m_Ref;
};
