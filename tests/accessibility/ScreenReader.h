#pragma once

// The screen reader's side of a test: this process's objects as python3-pyatspi reads them on the
// private AT-SPI bus of an AtSpiSession (atspi_client.py).

#include <SpawnedProcess.h>

#include <string>
#include <unistd.h>
#include <vector>

class ScreenReader {
public:
	// The whole tree, one object a line: role "name" [states] text="...".
	static std::string Tree()
	{
		std::string output;
		Run({"tree"}, &output);
		return output;
	}

	// Does the named action of the first object of that role and name; true once it is sent.
	static bool Do(const std::string& role, const std::string& name, const std::string& action)
	{
		std::string output;
		return Run({"do", role, name, action}, &output) == 0 && output == "OK\n";
	}

	static int Run(const std::vector<std::string>& arguments, std::string* output)
	{
		std::string errors;
		int status = SpawnedProcess::Run(Command(arguments), {}, output, 40000, &errors);
		if (status != 0)
			*output += errors;
		return status;
	}

	static std::vector<std::string> Command(const std::vector<std::string>& arguments)
	{
		std::vector<std::string> argv = {"/usr/bin/python3", TESSOLT_ATSPI_CLIENT, arguments[0],
			std::to_string(getpid())};
		argv.insert(argv.end(), arguments.begin() + 1, arguments.end());
		return argv;
	}
};
