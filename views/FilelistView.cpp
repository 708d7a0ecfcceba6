#include "FilelistView.h"

#include <ListItem.h>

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
		if (ItemAt(i)->IsSelected() && bytes[0] == B_DELETE)
			delete RemoveItem(i);
	}
}
