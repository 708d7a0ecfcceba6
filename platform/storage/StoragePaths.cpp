/*
 * Translates between paths and entry references, which name an entry by its folder's device and
 * inode, a leaf name and the folder's path as a hint. ref_for_path cleans a path and resolves its
 * folder; dir_of and path_of go back, accepting the hint only while the folder found there has the
 * same device and inode. folder_of makes that check on an open descriptor and remembers the last
 * folder in thread-local state, so threads do not share this cache.
 */
#include "StoragePaths.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storage_paths {

folder_handle::~folder_handle()
{
	if (fd >= 0)
		close(fd);
}

node_descriptor::~node_descriptor()
{
	if (fd >= 0)
		close(fd);
}

// The folder last opened on this thread, found again only while some node or keeper holds it:
// a folder kept open for nothing would keep its disk busy.
static thread_local std::weak_ptr<const folder_handle> tLast;
static thread_local std::string tLastPath;
// The one strong reference here, set only while a folder_keeper lives on this thread; tLast alone
// keeps nothing open.
static thread_local std::shared_ptr<const folder_handle> tKept;
static thread_local int tKeepers = 0;

// Only counts: the folder is taken hold of by the next folder_of call. Keepers may nest, but each
// must end on the thread it began on, as the count is per thread.
folder_keeper::folder_keeper()
{
	tKeepers++;
}

folder_keeper::~folder_keeper()
{
	if (--tKeepers == 0)
		tKept.reset();
}

status_t folder_of(const entry_ref& ref, std::shared_ptr<const folder_handle>* folder)
{
	if (ref.name == NULL)
		return B_BAD_VALUE;
	if (ref.dir_hint.empty())
		return B_ENTRY_NOT_FOUND;
	// Made a strong reference before the comparison, since the last holder may be on another
	// thread and let go at any moment.
	std::shared_ptr<const folder_handle> held = tLast.lock();
	if (held != NULL && held->device == ref.device && held->inode == ref.directory && tLastPath == ref.dir_hint) {
		if (tKeepers > 0 && tKept != held)
			tKept = held;
		*folder = std::move(held);
		return B_OK;
	}
	auto opened = std::make_shared<folder_handle>();
	// O_PATH asks for no read permission on the folder. The hint may lead to a different folder by
	// now, hence the comparison after opening; on a mismatch the handle's destructor closes the
	// descriptor.
	opened->fd = open(ref.dir_hint.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
	struct stat st;
	if (opened->fd < 0 || fstat(opened->fd, &st) != 0 || st.st_dev != ref.device || st.st_ino != ref.directory)
		return B_ENTRY_NOT_FOUND;
	opened->device = st.st_dev;
	opened->inode = st.st_ino;
	tLast = opened;
	tLastPath = ref.dir_hint;
	if (tKeepers > 0)
		tKept = opened;
	*folder = std::move(opened);
	return B_OK;
}

status_t handle_path(const folder_handle& folder, std::string* path)
{
	char link[64], target[PATH_MAX];
	snprintf(link, sizeof(link), "/proc/self/fd/%d", folder.fd);
	// readlink adds no terminator, so one byte of the buffer is held back for it.
	ssize_t length = readlink(link, target, sizeof(target) - 1);
	if (length <= 0 || target[0] != '/')
		return B_ENTRY_NOT_FOUND;
	target[length] = '\0';
	struct stat st;
	// A removed folder reads "... (deleted)"; the check also catches a folder put in its place.
	if (stat(target, &st) != 0 || st.st_dev != folder.device || st.st_ino != folder.inode)
		return B_ENTRY_NOT_FOUND;
	*path = target;
	return B_OK;
}

std::string absolute(const char* path)
{
	if (path[0] == '/')
		return path;
	char cwd[PATH_MAX];
	if (getcwd(cwd, sizeof(cwd)) == NULL)
		return std::string("/") + path;
	return join(cwd, path);
}

std::string clean(const std::string& path)
{
	// "/a//./b/" becomes "/a/b", and "/./" becomes "/". A ".." stays, because after a symbolic
	// link it does not lead to the parent that the text suggests.
	std::string out;
	size_t i = 0;
	while (i < path.size()) {
		while (i < path.size() && path[i] == '/')
			i++;
		size_t end = path.find('/', i);
		if (end == std::string::npos)
			end = path.size();
		if (end > i) {
			std::string_view part(path.data() + i, end - i);
			if (part != ".") {
				out += '/';
				out += part;
			}
		}
		i = end;
	}
	return out.empty() ? "/" : out;
}

bool has_dot_dot(const std::string& path)
{
	for (size_t i = path.find("/.."); i != std::string::npos; i = path.find("/..", i + 1)) {
		// The two dots must be a whole component: "/a/../b" and "/a/.." match, "/a/..b" does not.
		if (i + 3 == path.size() || path[i + 3] == '/')
			return true;
	}
	return false;
}

void split(const std::string& path, std::string* dir, std::string* leaf)
{
	// "/a/b" gives "/a" and "b"; "/a" has its only slash at 0 and gives "/" and "a".
	size_t slash = path.rfind('/');
	*dir = slash == 0 ? "/" : path.substr(0, slash);
	*leaf = path.substr(slash + 1);
}

std::string join(const std::string& dir, const char* leaf)
{
	if (dir.empty() || dir.back() == '/')
		return dir + leaf;
	return dir + "/" + leaf;
}

static status_t real_dir(const std::string& path, std::string* real, struct stat* st)
{
	char buffer[PATH_MAX];
	if (realpath(path.c_str(), buffer) == NULL)
		return b_from_errno(errno);
	if (stat(buffer, st) != 0)
		return b_from_errno(errno);
	if (!S_ISDIR(st->st_mode))
		return B_NOT_A_DIRECTORY;
	*real = buffer;
	return B_OK;
}

status_t ref_for_path(const char* path, entry_ref* ref)
{
	return ref_for_path(path, ref, NULL);
}

status_t ref_for_path(const char* path, entry_ref* ref, folder_memo* memo)
{
	if (path == NULL || ref == NULL)
		return B_BAD_VALUE;
	if (path[0] == '\0')
		return B_ENTRY_NOT_FOUND;
	// A leaf in the folder the memo holds, as a run of a selection's paths are: already clean.
	if (memo != NULL && memo->status == B_OK && path[0] == '/' && memo->dir.size() > 1
		&& strncmp(path, memo->dir.c_str(), memo->dir.size()) == 0 && path[memo->dir.size()] == '/') {
		// With "/a/b" in the memo, "/a/b/c" is answered here with the leaf "c", without a system
		// call. "/a/b/", "/a/b/.." and "/a/b/c/d" take the long way below.
		const char* leaf = path + memo->dir.size() + 1;
		if (leaf[0] != '\0' && strchr(leaf, '/') == NULL && strcmp(leaf, ".") != 0 && strcmp(leaf, "..") != 0) {
			if (strlen(leaf) >= (size_t)B_FILE_NAME_LENGTH)
				return B_NAME_TOO_LONG;
			ref->device = memo->device;
			ref->directory = memo->inode;
			ref->dir_hint = memo->realDir;
			return ref->set_name(leaf);
		}
	}
	std::string full = clean(absolute(path));
	std::string dir, leaf;
	if (full != "/")
		split(full, &dir, &leaf);
	struct stat st = {};
	std::string realDir;
	if (full == "/" || leaf == "..") {
		// The entry is a folder itself: it is named by its own parent.
		status_t status = real_dir(full, &realDir, &st);
		if (status != B_OK)
			return status;
		// The root has no parent to be named by, so it is named "." in itself; path_of turns that
		// back into "/".
		if (realDir == "/") {
			ref->device = st.st_dev;
			ref->directory = st.st_ino;
			ref->dir_hint = "/";
			return ref->set_name(".");
		}
		split(realDir, &dir, &leaf);
	}
	if (leaf.size() >= (size_t)B_FILE_NAME_LENGTH)
		return B_NAME_TOO_LONG;
	folder_memo once;
	folder_memo* folder = memo != NULL ? memo : &once;
	// The memo is keyed by the cleaned folder path, before links are resolved. A failure is
	// remembered as well, so further paths in the same folder return the same error without
	// another lookup.
	if (folder->status == B_NO_INIT || folder->dir != dir) {
		folder->status = real_dir(dir, &realDir, &st);
		folder->dir = dir;
		folder->realDir = realDir;
		folder->device = st.st_dev;
		folder->inode = st.st_ino;
	}
	if (folder->status != B_OK)
		return folder->status;
	ref->device = folder->device;
	ref->directory = folder->inode;
	ref->dir_hint = folder->realDir;
	return ref->set_name(leaf.c_str());
}

status_t ref_for_path_traversed(const char* path, entry_ref* ref)
{
	std::string current = path != NULL ? path : "";
	// Round 0 looks at the given path itself, so a chain of 40 links still resolves and one of 41
	// ends in B_LINK_LIMIT.
	for (int hops = 0; hops <= 40; hops++) {
		status_t status = ref_for_path(current.c_str(), ref);
		if (status != B_OK)
			return status;
		std::string full;
		if (path_of(*ref, &full) != B_OK)
			return B_ENTRY_NOT_FOUND;
		struct stat st;
		// A leaf that does not exist is a success too: a dangling link yields a reference to its
		// missing target.
		if (lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
			return B_OK;
		char target[PATH_MAX];
		ssize_t length = readlink(full.c_str(), target, sizeof(target) - 1);
		if (length < 0)
			return b_from_errno(errno);
		target[length] = '\0';
		// A relative target counts from the folder that holds the link, not from the working
		// folder.
		current = target[0] == '/' ? std::string(target) : join(ref->dir_hint, target);
	}
	return B_LINK_LIMIT;
}

status_t dir_of(const entry_ref& ref, std::string* dir)
{
	if (ref.name == NULL)
		return B_BAD_VALUE;
	if (ref.dir_hint.empty())
		return B_ENTRY_NOT_FOUND;
	struct stat st;
	if (stat(ref.dir_hint.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)
		|| st.st_dev != ref.device || st.st_ino != ref.directory)
		return B_ENTRY_NOT_FOUND;
	*dir = ref.dir_hint;
	return B_OK;
}

status_t path_of(const entry_ref& ref, std::string* path)
{
	std::string dir;
	status_t status = dir_of(ref, &dir);
	if (status != B_OK)
		return status;
	*path = strcmp(ref.name, ".") == 0 ? dir : join(dir, ref.name);
	return B_OK;
}

status_t path_of(const entry_ref* ref, std::string* path)
{
	return ref != NULL ? path_of(*ref, path) : B_BAD_VALUE;
}

} // namespace storage_paths
