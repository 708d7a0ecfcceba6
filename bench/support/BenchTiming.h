#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <errno.h>
#include <string>
#include <vector>

// What every bench times and reports with.

// Seconds on the monotonic clock.
inline double Now()
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
		.count();
}

inline double Median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	return values[values.size() / 2];
}

// Ends the bench, naming it and what went wrong.
[[noreturn]] inline void Fail(const std::string& what)
{
	fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
	exit(1);
}

// The variables that give a program started by a bench home as its own home and runtime folder.
inline void AddHomeVariables(std::vector<std::string>& variables, const std::string& home)
{
	variables.push_back("HOME=" + home);
	variables.push_back("XDG_CONFIG_HOME=" + home + "/.config");
	variables.push_back("XDG_DATA_HOME=" + home + "/.local/share");
	variables.push_back("XDG_CACHE_HOME=" + home + "/.cache");
	variables.push_back("XDG_RUNTIME_DIR=" + home + "/.run");
}
