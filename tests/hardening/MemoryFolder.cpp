/*
 * Finds a fitting folder by trying: the constructor probes a new folder in /dev/shm, then a tmpfs
 * mounted for the purpose. fPath is set only after a probe has succeeded, and fReason gathers what
 * failed on the way.
 */
#include "MemoryFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <unistd.h>

MemoryFolder::MemoryFolder()
{
	std::string shm = "/dev/shm/tessolt-attributes-XXXXXX";
	if (access("/dev/shm", W_OK) == 0 && mkdtemp(shm.data()) != NULL) {
		if (TakesLargeAttributes(shm)) {
			fPath = shm;
			return;
		}
		std::filesystem::remove_all(shm);
		fReason = "/dev/shm does not take user attributes of 64 KiB";
	} else {
		fReason = "there is no /dev/shm";
	}
	if (geteuid() != 0) {
		fReason += ", and mounting a tmpfs needs root";
		return;
	}
	std::string point = "/tmp/tessolt-tmpfs-XXXXXX";
	if (mkdtemp(point.data()) == NULL)
		return;
	if (mount("tmpfs", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0700") != 0) {
		fReason += std::string(", and a tmpfs cannot be mounted: ") + strerror(errno);
		rmdir(point.c_str());
		return;
	}
	// Set before the probe, so the destructor unmounts the tmpfs even when the probe fails.
	fMounted = point;
	if (TakesLargeAttributes(point))
		fPath = point;
	else
		fReason += ", nor does a tmpfs mounted for the test (the kernel keeps them from tmpfs)";
}

MemoryFolder::~MemoryFolder()
{
	std::error_code ignored;
	if (!fMounted.empty()) {
		// The unmount comes first, since rmdir fails on a mount point.
		umount2(fMounted.c_str(), MNT_DETACH);
		rmdir(fMounted.c_str());
	} else if (!fPath.empty()) {
		std::filesystem::remove_all(fPath, ignored);
	}
}

bool MemoryFolder::TakesLargeAttributes(const std::string& folder)
{
	std::string probe = folder + "/.probe";
	std::ofstream(probe).put('x');
	// 64 KiB is the largest attribute value Linux accepts.
	std::string value(64 * 1024, 'v');
	bool taken = setxattr(probe.c_str(), "user.probe", value.data(), value.size(), 0) == 0;
	unlink(probe.c_str());
	return taken;
}
