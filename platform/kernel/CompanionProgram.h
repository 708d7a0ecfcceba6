#pragma once

#include <string>

// The path of the running program, "" when it cannot be read.
std::string running_program();

// Another program of Tessolt's for the program at exe: the build tree's (built) while exe runs
// from that tree, else the one beside exe (an install moved to another prefix), else the one
// where it was to be installed; "" when none of these can be run.
std::string companion_program(const std::string& exe, const std::string& name,
	const std::string& built, const std::string& installed);
