#pragma once

#include <string>
#include <sys/types.h>

// Makes path and each missing folder above it with mode; folders already there are kept as
// they are. 0, or the errno of the first mkdir that failed.
int make_folders(const std::string& path, mode_t mode);
