#pragma once

#include <OS.h>

// Starts a program found through PATH with its own argument list (argv[0] names it; no shell)
// in a suspended thread: resume_thread starts it and wait_for_thread gives its exit status
// (128 + the signal's number when a signal ended it). B_ENTRY_NOT_FOUND when no such program.
thread_id load_image(int32 argc, const char** argv, const char** envp);
