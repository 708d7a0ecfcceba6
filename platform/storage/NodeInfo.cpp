/*
 * Keeps a file's MIME type in its "BEOS:TYPE" attribute, through a BNode that is borrowed, not
 * owned, and must outlive its use here.
 */
#include <NodeInfo.h>

#include <TypeConstants.h>

#include <cstring>

BNodeInfo::BNodeInfo()
{
}

BNodeInfo::BNodeInfo(BNode* node)
{
	SetTo(node);
}

BNodeInfo::~BNodeInfo()
{
}

status_t BNodeInfo::InitCheck() const
{
	return fStatus;
}

status_t BNodeInfo::SetTo(BNode* node)
{
	fNode = NULL;
	if (node == NULL || node->InitCheck() != B_OK)
		return fStatus = B_BAD_VALUE;
	fNode = node;
	return fStatus = B_OK;
}

status_t BNodeInfo::GetType(char* type) const
{
	if (type == NULL)
		return B_BAD_VALUE;
	type[0] = '\0';
	if (fStatus != B_OK)
		return fStatus;
	ssize_t got = fNode->ReadAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, type, B_MIME_TYPE_LENGTH);
	if (got < 0)
		return (status_t)got;
	// type must have room for B_MIME_TYPE_LENGTH bytes. The stored value may lack a terminator; if
	// it fills the buffer without one, there is no room to add it and the result is B_BAD_DATA.
	size_t length = strnlen(type, got);
	if (length == 0)
		return B_ENTRY_NOT_FOUND;
	if (length >= (size_t)B_MIME_TYPE_LENGTH)
		return B_BAD_DATA;
	type[length] = '\0';
	return B_OK;
}

status_t BNodeInfo::SetType(const char* type)
{
	if (fStatus != B_OK)
		return fStatus;
	if (type == NULL) {
		status_t status = fNode->RemoveAttr("BEOS:TYPE");
		// Removing a type that was not set counts as success.
		return status == B_ENTRY_NOT_FOUND ? B_OK : status;
	}
	size_t length = strlen(type);
	if (length >= (size_t)B_MIME_TYPE_LENGTH)
		return B_BAD_VALUE;
	ssize_t written = fNode->WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, type, length + 1);
	return written < 0 ? (status_t)written : B_OK;
}
