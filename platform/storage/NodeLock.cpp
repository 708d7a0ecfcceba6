/*
 * Takes and drops an exclusive advisory flock on the node's file; Lock waits until it is free,
 * also across signals.
 */
#include <Node.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <sys/file.h>

status_t BNode::Lock()
{
	if (fd < 0)
		return B_NO_INIT;
	if (fShared != NULL && fShared.use_count() > 1 && !fPathOnly) {
		// A descriptor that another node holds too shares its lock with that node.
		char link[64];
		// flock belongs to the open file description, which a duplicate would share; reopening
		// through /proc makes a separate one.
		snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
		int own = open(link, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		if (own < 0)
			return b_from_errno(errno);
		fShared.reset();
		fd = own;
	}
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
