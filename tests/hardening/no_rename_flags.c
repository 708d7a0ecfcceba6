/* Preloaded to act as a file system without rename flags or O_TMPFILE (FUSE, NFS):
 * renameat2() with flags fails with EINVAL and open() with O_TMPFILE with EOPNOTSUPP. Each
 * refusal is written to $NO_RENAME_FLAGS_LOG. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void Note(const char* what)
{
	const char* log = getenv("NO_RENAME_FLAGS_LOG");
	int fd = log != NULL ? open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
	if (fd >= 0) {
		ssize_t ignored = write(fd, what, strlen(what));
		(void)ignored;
		close(fd);
	}
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
	if (flags != 0) {
		Note("renameat2\n");
		errno = EINVAL;
		return -1;
	}
	return renameat(fromDir, from, toDir, to);
}

typedef int (*OpenFunction)(const char*, int, ...);

static int Open(const char* name, const char* path, int flags, va_list arguments)
{
	mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE
		? va_arg(arguments, mode_t) : 0;
	if ((flags & O_TMPFILE) == O_TMPFILE) {
		Note("O_TMPFILE\n");
		errno = EOPNOTSUPP;
		return -1;
	}
	OpenFunction real = (OpenFunction)dlsym(RTLD_NEXT, name);
	return real(path, flags, mode);
}

int open(const char* path, int flags, ...)
{
	va_list arguments;
	va_start(arguments, flags);
	int fd = Open("open", path, flags, arguments);
	va_end(arguments);
	return fd;
}

int open64(const char* path, int flags, ...)
{
	va_list arguments;
	va_start(arguments, flags);
	int fd = Open("open64", path, flags, arguments);
	va_end(arguments);
	return fd;
}
