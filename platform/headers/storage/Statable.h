/*
 * Declares file status queries over one pure virtual, GetStat, which a concrete subclass has to
 * supply.
 */
#pragma once

#include <SupportDefs.h>

#include <sys/stat.h>

class BStatable {
public:
	virtual ~BStatable();

	virtual status_t GetStat(struct stat* st) const = 0;

	bool IsFile() const;
	bool IsDirectory() const;
	bool IsSymLink() const;
	status_t GetSize(off_t* size) const;
	status_t GetModificationTime(time_t* mtime) const;
	status_t GetPermissions(mode_t* perms) const;
};
