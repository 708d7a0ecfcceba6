/*
 * Takes and releases an exclusive flock on the node's descriptor, waiting again when a signal
 * interrupts the wait.
 */
#include <Node.h>

#include <cerrno>
#include <sys/file.h>

status_t BNode::Lock()
{
	if (fd < 0)
		return B_NO_INIT;
	while (flock(fd, LOCK_EX) != 0) {
		if (errno != EINTR)
			return b_from_errno(errno);
	}
	return B_OK;
}

status_t BNode::Unlock()
{
	if (fd < 0)
		return B_NO_INIT;
	return flock(fd, LOCK_UN) == 0 ? B_OK : b_from_errno(errno);
}
