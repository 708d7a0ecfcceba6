/*
 * Derives each answer from one fresh GetStat call of the subclass; nothing is cached, so two calls
 * may see different states of the node.
 */
#include <Statable.h>

BStatable::~BStatable()
{
}

bool BStatable::IsFile() const
{
	// A failed GetStat also gives false, so false does not prove another kind.
	struct stat st;
	return GetStat(&st) == B_OK && S_ISREG(st.st_mode);
}

bool BStatable::IsDirectory() const
{
	struct stat st;
	return GetStat(&st) == B_OK && S_ISDIR(st.st_mode);
}

bool BStatable::IsSymLink() const
{
	// Can be true only if GetStat does not follow links.
	struct stat st;
	return GetStat(&st) == B_OK && S_ISLNK(st.st_mode);
}

// One field of the stat data, picked by pick, into *out.
template <typename T, typename Pick>
static status_t stat_field(const BStatable* statable, T* out, Pick pick)
{
	struct stat st;
	// On an error *out keeps its old value.
	status_t status = out != NULL ? statable->GetStat(&st) : B_BAD_VALUE;
	if (status == B_OK)
		*out = pick(st);
	return status;
}

status_t BStatable::GetSize(off_t* size) const
{
	return stat_field(this, size, [](const struct stat& st) { return st.st_size; });
}

status_t BStatable::GetModificationTime(time_t* mtime) const
{
	return stat_field(this, mtime, [](const struct stat& st) { return st.st_mtime; });
}

status_t BStatable::GetPermissions(mode_t* perms) const
{
	// The mask drops the file type bits: 0100644 becomes 0644.
	return stat_field(this, perms, [](const struct stat& st) { return st.st_mode & 07777; });
}
