#pragma once

#include <Node.h>

class BBitmap;

enum icon_size {
	B_LARGE_ICON = 32,
	B_MINI_ICON = 16,
};

class BNodeInfo {
public:
	BNodeInfo();
	BNodeInfo(BNode* node);
	virtual ~BNodeInfo();

	status_t InitCheck() const;
	status_t SetTo(BNode* node);

	// The "BEOS:TYPE" attribute.
	status_t GetType(char* type) const; // at most B_MIME_TYPE_LENGTH bytes
	status_t SetType(const char* type);
	// The node's own "BEOS:M:STD_ICON" / "BEOS:L:STD_ICON" attribute.
	status_t GetIcon(BBitmap* icon, icon_size which = B_LARGE_ICON) const;
	// The icon the file manager shows: the node's own, else its type's, else a generic one.
	// B_OK when an icon of that size was written into the B_CMAP8 bitmap.
	status_t GetTrackerIcon(BBitmap* icon, icon_size which = B_LARGE_ICON) const;

private:
	BNode* fNode = nullptr;
	status_t fStatus = B_NO_INIT;
};
