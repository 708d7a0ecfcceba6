#include <PrivateFolder.h>

#include <Errors.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

status_t Refuse(const std::string& path, const char* why, status_t status, std::string* problem)
{
	if (problem != NULL)
		*problem = path + " " + why;
	return status;
}

// Why a folder that could not be opened or trusted is refused, from what it is.
status_t Describe(const std::string& path, const struct stat& st, std::string* problem)
{
	if (S_ISLNK(st.st_mode))
		return Refuse(path, "is a symbolic link, not a folder of this user's", B_NOT_ALLOWED, problem);
	if (!S_ISDIR(st.st_mode))
		return Refuse(path, "is not a folder", B_NOT_ALLOWED, problem);
	if (st.st_uid != getuid()) {
		std::string owner = "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
		return Refuse(path, owner.c_str(), B_NOT_ALLOWED, problem);
	}
	if ((st.st_mode & 077) != 0) {
		char why[64];
		snprintf(why, sizeof(why), "is open to other users (mode %04o)", (unsigned)(st.st_mode & 07777));
		return Refuse(path, why, B_NOT_ALLOWED, problem);
	}
	return B_OK;
}

} // namespace

status_t make_private_folder(const std::string& path, bool create, std::string* problem)
{
	if (path.empty() || path[0] != '/')
		return Refuse(path, "is not an absolute path", B_BAD_VALUE, problem);
	// mkdir never follows a link at the last component: a link there makes it fail with EEXIST.
	if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
		int fault = errno;
		return Refuse(path, (std::string("cannot be made: ") + strerror(fault)).c_str(),
			b_from_errno(fault), problem);
	}
	int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0) {
		int fault = errno;
		struct stat st;
		if (lstat(path.c_str(), &st) != 0) {
			if (errno == ENOENT && !create)
				return B_ENTRY_NOT_FOUND;
			return Refuse(path, (std::string("cannot be used: ") + strerror(errno)).c_str(),
				b_from_errno(errno), problem);
		}
		status_t status = Describe(path, st, problem);
		if (status != B_OK)
			return status;
		return Refuse(path, (std::string("cannot be opened: ") + strerror(fault)).c_str(),
			b_from_errno(fault), problem);
	}
	// What was opened is what counts: the name may have been changed since.
	struct stat st;
	status_t status = fstat(fd, &st) == 0 ? Describe(path, st, problem) : b_from_errno(errno);
	close(fd);
	return status;
}
