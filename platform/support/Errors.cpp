/*
 * Translates system error numbers into status codes, and status codes into English text. The two
 * switches are independent: a code added to the first also needs a line in the second, or it reads
 * as "Unknown error". Several errno values share one status, so the way from errno to text loses
 * detail: EDQUOT becomes B_DEVICE_FULL and reads "No space left on device".
 */
#include <Errors.h>

#include <cstring>

// Takes a positive errno value, read before another call can change it. Zero gives B_OK, so call
// it only after a real failure.
status_t b_from_errno(int error)
{
	switch (error) {
		case 0: return B_OK;
		case ENOMEM: return B_NO_MEMORY;
		case EIO: return B_IO_ERROR;
		case EACCES:
		case EPERM: return B_PERMISSION_DENIED;
		case EINVAL: return B_BAD_VALUE;
		case ENOENT: return B_ENTRY_NOT_FOUND;
		case EEXIST: return B_FILE_EXISTS;
		case ENOTDIR: return B_NOT_A_DIRECTORY;
		case EISDIR: return B_IS_A_DIRECTORY;
		case ENOTEMPTY: return B_DIRECTORY_NOT_EMPTY;
		case ENAMETOOLONG: return B_NAME_TOO_LONG;
		case ENOSPC:
		case EDQUOT: return B_DEVICE_FULL;
		case EROFS: return B_READ_ONLY_DEVICE;
		case ELOOP: return B_LINK_LIMIT;
		case EXDEV: return B_CROSS_DEVICE_LINK;
		case EPIPE: return B_BUSTED_PIPE;
		case EFBIG:
		case E2BIG: return B_FILE_TOO_LARGE;
		case ETIMEDOUT: return B_TIMED_OUT;
		case EINTR: return B_INTERRUPTED;
		// EWOULDBLOCK has the same value on Linux, so this label covers both.
		case EAGAIN: return B_WOULD_BLOCK;
		case EBUSY: return B_BUSY;
		// Linux reports a missing extended attribute this way, so it reads as not found.
		case ENODATA: return B_ENTRY_NOT_FOUND;
		case ENOTSUP: return B_UNSUPPORTED;
		// Extended attribute calls also use this for a buffer that is too small.
		case ERANGE: return B_BAD_VALUE;
		// A number not listed still becomes an error, never B_OK.
		default: return B_ERROR;
	}
}

// Returns string literals: they stay valid for the whole run and must not be freed. Unlike
// strerror, it has no buffer that a later call could overwrite.
const char* strerror_status(status_t status)
{
	switch (status) {
		case B_OK: return "No error";
		case B_ERROR: return "General error";
		case B_NO_MEMORY: return "Out of memory";
		case B_IO_ERROR: return "I/O error";
		case B_PERMISSION_DENIED: return "Permission denied";
		case B_BAD_INDEX: return "Index out of range";
		case B_BAD_TYPE: return "Bad type";
		case B_BAD_VALUE: return "Invalid argument";
		case B_NAME_NOT_FOUND: return "Name not found";
		case B_NAME_IN_USE: return "Name in use";
		case B_TIMED_OUT: return "Operation timed out";
		case B_INTERRUPTED: return "Interrupted";
		case B_WOULD_BLOCK: return "Operation would block";
		case B_CANCELED: return "Operation canceled";
		case B_NO_INIT: return "Not initialized";
		case B_BUSY: return "Device or resource busy";
		case B_NOT_ALLOWED: return "Operation not allowed";
		case B_BAD_DATA: return "Bad data";
		case B_UNSUPPORTED: return "Not supported";
		case B_BAD_THREAD_ID: return "No such thread";
		case B_MISSING_LIBRARY: return "Missing library";
		case B_MISSING_SYMBOL: return "Symbol not found";
		case B_ENTRY_NOT_FOUND: return "No such file or directory";
		case B_FILE_EXISTS: return "File exists";
		case B_NOT_A_DIRECTORY: return "Not a directory";
		case B_IS_A_DIRECTORY: return "Is a directory";
		case B_DIRECTORY_NOT_EMPTY: return "Directory not empty";
		case B_NAME_TOO_LONG: return "Name too long";
		case B_DEVICE_FULL: return "No space left on device";
		case B_READ_ONLY_DEVICE: return "Read-only file system";
		case B_LINK_LIMIT: return "Too many symbolic links";
		case B_CROSS_DEVICE_LINK: return "Cross-device link";
		case B_BUSTED_PIPE: return "Broken pipe";
		case B_FILE_TOO_LARGE: return "File too large";
		// b_from_errno never yields the mail codes; they have text here so that one function
		// serves both kinds.
		case B_MAIL_NO_DAEMON: return "Mail service not available";
		case B_MAIL_UNKNOWN_USER: return "Unknown mail user";
		case B_MAIL_WRONG_PASSWORD: return "Wrong mail password";
		case B_MAIL_UNKNOWN_HOST: return "Unknown mail host";
		case B_MAIL_ACCESS_ERROR: return "Mail access error";
		case B_MAIL_UNKNOWN_FIELD: return "Unknown mail field";
		case B_MAIL_NO_RECIPIENT: return "No mail recipient";
		case B_MAIL_INVALID_MAIL: return "Invalid mail";
		// Also reached by positive values that are not status codes, so a byte count passed by
		// mistake gets this text.
		default: return "Unknown error";
	}
}
