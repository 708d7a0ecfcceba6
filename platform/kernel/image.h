#pragma once

#include <OS.h>

#include <string>
#include <sys/types.h>

// Starts a program found through PATH with its own argument list (argv[0] names it; no shell)
// in a suspended thread: resume_thread starts it and wait_for_thread gives its exit status
// (128 + the signal's number when a signal ended it). B_ENTRY_NOT_FOUND when no such program.
thread_id load_image(int32 argc, const char** argv, const char** envp);
// As load_image, with the program's file-mode creation mask set to mask; this process's own
// mask stays as it is for its other threads.
thread_id load_image_with_umask(int32 argc, const char** argv, const char** envp, mode_t mask);

// Bytes the program started by load_image has read so far (its files and its own binaries);
// B_BAD_THREAD_ID when it is not running.
status_t get_image_bytes_read(thread_id image, off_t* bytes);

// The full path of a program: the name itself when it holds a '/', else the first executable
// file of that name in the absolute folders of PATH; "" when there is none.
std::string find_program(const char* name);
// True for a regular file the caller may execute.
bool is_executable_file(const std::string& path);
