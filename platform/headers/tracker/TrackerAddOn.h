#pragma once

#include <Entry.h>
#include <Message.h>

// What a file manager add-on exports: called on a thread of the host's own, with the folder
// it was invoked from and the selection as "refs".
extern "C" void process_refs(entry_ref directory, BMessage* message, void* reserved);
typedef void (*process_refs_func)(entry_ref directory, BMessage* message, void* reserved);
