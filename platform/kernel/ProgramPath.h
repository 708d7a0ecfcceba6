#pragma once

#include <string>

// The full path of a program: the name itself when it holds a '/', else the first executable
// file of that name in the absolute folders of PATH; "" when there is none.
std::string find_program(const char* name);
// True for a regular file the caller may execute.
bool is_executable_file(const std::string& path);
