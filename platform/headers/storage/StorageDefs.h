/*
 * Names the storage limits, open modes and node flavors; the modes are the fcntl.h flags
 * themselves, so they combine with |.
 */
#pragma once

#include <SupportDefs.h>

#include <fcntl.h>

const int32 B_FILE_NAME_LENGTH = 256;
const int32 B_PATH_NAME_LENGTH = 1024;
const int32 B_ATTR_NAME_LENGTH = 256;
const int32 B_MIME_TYPE_LENGTH = 256;

enum : uint32 {
	B_READ_ONLY = O_RDONLY,
	B_WRITE_ONLY = O_WRONLY,
	B_READ_WRITE = O_RDWR,
	B_FAIL_IF_EXISTS = O_EXCL,
	B_CREATE_FILE = O_CREAT,
	B_ERASE_FILE = O_TRUNC,
	B_OPEN_AT_END = O_APPEND,
};

typedef int32 node_flavor;
enum : int32 {
	B_FILE_NODE = 0x01,
	B_SYMLINK_NODE = 0x02,
	B_DIRECTORY_NODE = 0x04,
	/* The three flavors or-ed together: 1 | 2 | 4 = 7. */
	B_ANY_NODE = 0x07,
};
