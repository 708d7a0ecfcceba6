#pragma once

#include <ListView.h>

// The list of files to send; the Delete key removes the selected row.
class CFilelistView : public BListView {
public:
	CFilelistView(BRect frame, const char* name);
	virtual ~CFilelistView();

	virtual void KeyDown(const char* bytes, int32 numBytes);
};
