/*
 * Creates a path's folders from the top down, "/a" before "/a/b", and stops at the first error
 * other than EEXIST.
 */
#include <MakeFolders.h>

#include <cerrno>
#include <sys/stat.h>

int make_folders(const std::string& path, mode_t mode)
{
	std::string partial;
	size_t start = 0;
	while (start < path.size()) {
		size_t end = path.find('/', start + 1);
		if (end == std::string::npos)
			end = path.size();
		partial = path.substr(0, end);
		if (!partial.empty() && mkdir(partial.c_str(), mode) != 0 && errno != EEXIST)
			return errno;
		start = end;
	}
	return 0;
}
