#pragma once

#include <SupportDefs.h>

#include <string>

// Makes sure path is a folder only this user can use: made with mode 0700 when missing (when
// create is set), never reached through a symbolic link, owned by the user and closed to
// everyone else. B_OK when it is; B_ENTRY_NOT_FOUND when it is missing and create is not set;
// B_NOT_ALLOWED when it is not to be trusted, or another error; problem (when given) then says
// in words what is wrong with it.
status_t make_private_folder(const std::string& path, bool create, std::string* problem = NULL);
