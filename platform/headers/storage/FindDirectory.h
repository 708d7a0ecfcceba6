#pragma once

#include <SupportDefs.h>

class BPath;
class BVolume;

typedef enum {
	B_USER_DIRECTORY = 3000, // the home folder: $HOME, else the password database
	B_USER_CONFIG_DIRECTORY,  // $XDG_CONFIG_HOME, else ~/.config
	B_USER_SETTINGS_DIRECTORY,
	B_USER_DATA_DIRECTORY,    // $XDG_DATA_HOME, else ~/.local/share
	B_USER_CACHE_DIRECTORY,   // $XDG_CACHE_HOME, else ~/.cache
	B_SYSTEM_TEMP_DIRECTORY,  // $TMPDIR, else /tmp
	B_USER_RUNTIME_DIRECTORY, // $XDG_RUNTIME_DIR, else a private folder under /tmp (refused,
	                          // B_NOT_ALLOWED, when another user made it or it is not private)
} directory_which;

status_t find_directory(directory_which which, BPath* path, bool createIt = false, BVolume* volume = NULL);
