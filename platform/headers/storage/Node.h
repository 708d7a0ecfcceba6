#pragma once

#include <Statable.h>
#include <StorageDefs.h>

#include <memory>
#include <string>

struct entry_ref;
namespace storage_paths { struct folder_handle; struct node_descriptor; }
class BEntry;
class BDirectory;

struct attr_info {
	uint32 type;
	off_t size; // bytes as stored; a string's count includes its NUL
};

// An open file-system node. Attributes are the node's Linux extended attributes in the
// "user." namespace: attribute "META:email" is xattr "user.META:email", raw bytes.
// Attribute types are not stored; GetAttrInfo reports B_STRING_TYPE for every attribute
// except "BEOS:TYPE", which is B_MIME_STRING_TYPE.
class BNode : public BStatable {
public:
	BNode();
	BNode(const entry_ref* ref);
	BNode(const BEntry* entry);
	BNode(const char* path);
	BNode(const BNode& other);
	BNode& operator=(const BNode& other);
	virtual ~BNode();

	status_t InitCheck() const;
	status_t SetTo(const entry_ref* ref);
	status_t SetTo(const BEntry* entry);
	status_t SetTo(const char* path);
	void Unset();

	status_t GetAttrInfo(const char* name, attr_info* info) const;
	// Bytes copied, or a negative status.
	ssize_t ReadAttr(const char* name, type_code type, off_t offset, void* buffer, size_t length) const;
	ssize_t WriteAttr(const char* name, type_code type, off_t offset, const void* buffer, size_t length);
	status_t RemoveAttr(const char* name);
	status_t GetNextAttrName(char* buffer);
	status_t RewindAttrs();
	status_t ReadAttrString(const char* name, std::string* result) const;
	status_t WriteAttrString(const char* name, const std::string* data);

	status_t GetStat(struct stat* st) const override;
	int Dup() const; // a new descriptor for the node, or -1
	// An advisory lock on the node, held until Unlock or until the node is closed; waits for
	// a lock that another node object (in this process or another) holds.
	status_t Lock();
	status_t Unlock();

protected:
	status_t SetToPath(const std::string& path, int openFlags);
	// Opens an entry, through its folder's descriptor when it has one.
	status_t SetToEntry(const BEntry* entry, int openFlags);
	int fd = -1;
	status_t fStatus = B_NO_INIT;
	std::string fPath;

	bool fPathOnly = false; // an O_PATH descriptor: a symlink held as itself
	// The descriptor when a node opened by reference holds it: another node of the same entry
	// may hold it too, and the last to let go closes it. A lock needs one of its own then.
	std::shared_ptr<const storage_paths::node_descriptor> fShared;
	// The folder it was opened in, for the next node of the same folder.
	std::shared_ptr<const storage_paths::folder_handle> fFolder;

private:
	status_t CheckAttrNode() const;
	status_t OpenAt(int dirFd, const char* path, int openFlags, bool knownRegular);

	// The value GetAttrInfo read, handed to the next ReadAttr of that attribute and then dropped,
	// so that size and bytes agree and one system call serves both.
	mutable char fHeldName[B_ATTR_NAME_LENGTH];
	mutable char fHeldValue[256];
	mutable ssize_t fHeldSize = -1;

	std::string fAttrNames;
	size_t fAttrCursor = 0;
	bool fAttrsListed = false;
};
