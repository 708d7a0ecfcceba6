#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// Starting a helper program: no PATH search and no shell, with the signal mask and signal
// dispositions of a fresh process and nothing open but its standard input, output and errors.
class ChildProcess {
public:
	// input, output and errors become the child's 0, 1 and 2; -1 gives it /dev/null there.
	// arguments[0] is the name it is given. newSession puts it in a session of its own.
	// 0 with *child set, or the errno of the fault.
	static int Spawn(const std::string& program, std::vector<std::string> arguments, int input,
		int output, int errors, bool newSession, pid_t* child);

	// After poll() marked *item: one read of what the child wrote, added to *text while it holds
	// less than most. At its end (or a fault) the pipe is closed and item->fd set to -1.
	static void ReadSome(struct pollfd* item, std::string* text, size_t most);
};
