#pragma once

#include <OS.h>

#include <string>
#include <sys/types.h>

// Starts a program found through PATH with its own argument list (argv[0] names it; no shell)
// in a suspended thread: resume_thread starts it and wait_for_thread gives its exit status
// (128 + the signal's number when a signal ended it). B_ENTRY_NOT_FOUND when no such program.
thread_id load_image(int32 argc, const char** argv, const char** envp);
// As load_image, with length bytes of input as the program's standard input.
thread_id load_image_with_input(int32 argc, const char** argv, const char** envp, const char* input,
	size_t length);
// Sets the file-mode creation mask of a program loaded but not yet resumed; this process's own
// mask stays as it is for its other threads. B_BAD_THREAD_ID when image is not such a program.
status_t set_image_umask(thread_id image, mode_t mask);
// True when a program can be started with these arguments and environment (NULL: this
// process's), with room to spare below the system's limit.
bool arguments_fit(int32 argc, const char** argv, const char** envp);

// Bytes the program started by load_image has read so far (its files and its own binaries);
// B_BAD_THREAD_ID when it is not running.
status_t get_image_bytes_read(thread_id image, off_t* bytes);

// The full path of a program: the name itself when it holds a '/', else the first executable
// file of that name in the absolute folders of PATH; "" when there is none.
std::string find_program(const char* name);
// True for a regular file the caller may execute.
bool is_executable_file(const std::string& path);
