#pragma once

// The screen reader's side of a test: this process's objects as python3-pyatspi reads them on the
// private AT-SPI bus of an AtSpiSession (atspi_client.py).

#include <SpawnedProcess.h>

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

class ScreenReader {
public:
	explicit ScreenReader(pid_t process = getpid())
		:
		fProcess(process)
	{
	}

	// The whole tree, one object a line: role "name" [states] text="...".
	std::string Tree() const
	{
		std::string output;
		Run({"tree"}, &output);
		return output;
	}

	// Does the named action of the first object of that role and name; true once it is sent.
	bool Do(const std::string& role, const std::string& name, const std::string& action) const
	{
		std::string output;
		return Run({"do", role, name, action}, &output) == 0 && output == "OK\n";
	}

	// A text object's contents, caret and selection: text="..." caret=N [selection=S-E].
	std::string Text(const std::string& role, const std::string& name) const
	{
		std::string output;
		Run({"text", role, name}, &output);
		return output;
	}

	// All states of the first object of that role and name: " enabled focusable ... " (a space
	// each side of every word, so " word " finds one).
	std::string States(const std::string& role, const std::string& name) const
	{
		std::string output;
		if (Run({"states", role, name}, &output) != 0)
			return output;
		output.pop_back();
		return " " + output + " ";
	}

	// The names of a combo box's selected parts, one a line.
	std::string Selection(const std::string& role, const std::string& name) const
	{
		std::string output;
		Run({"selection", role, name}, &output);
		return output;
	}

	// Selects the part at index through the selection interface; true once it is sent.
	bool Select(const std::string& role, const std::string& name, int index) const
	{
		std::string output;
		return Run({"select", role, name, std::to_string(index)}, &output) == 0 && output == "OK\n";
	}

	int Run(const std::vector<std::string>& arguments, std::string* output) const
	{
		std::string errors;
		int status = SpawnedProcess::Run(Command(arguments), {}, output, 40000, &errors);
		if (status != 0)
			*output += errors;
		return status;
	}

	std::vector<std::string> Command(const std::vector<std::string>& arguments) const
	{
		std::vector<std::string> argv = {"/usr/bin/python3", TESSOLT_ATSPI_CLIENT, arguments[0],
			std::to_string(fProcess)};
		argv.insert(argv.end(), arguments.begin() + 1, arguments.end());
		return argv;
	}

private:
	pid_t fProcess;
};

// atspi_client.py listen: the events of this process as they come, one a line
// ("EVENT type|role|name|detail1").
class ScreenReaderEvents {
public:
	explicit ScreenReaderEvents(pid_t process = getpid())
		:
		fProcess(ScreenReader(process).Command({"listen"}))
	{
		// Ready once this process answered a call made after the registration: its bridge has
		// heard of the listener then, and tells every later change of the window.
		fReady = fProcess.WaitForLine("READY", 40000);
	}

	~ScreenReaderEvents()
	{
		fProcess.Terminate();
		fProcess.Wait(5000);
	}

	bool IsReady() const { return fReady; }

	// Waits until the event line (without "EVENT ") came times times.
	bool WaitFor(const std::string& event, size_t times = 1, int timeoutMs = 20000)
	{
		return fProcess.WaitForOutput([&](const std::string&) { return Count(event) >= times; }, timeoutMs);
	}

	// The events read so far whose line starts with prefix.
	std::vector<std::string> Of(const std::string& prefix) const
	{
		std::vector<std::string> events;
		for (const std::string& line : Lines()) {
			if (line.compare(0, prefix.size(), prefix) == 0)
				events.push_back(line);
		}
		return events;
	}

	std::string Output() const { return fProcess.Output() + fProcess.Errors(); }

private:
	std::vector<std::string> Lines() const
	{
		std::vector<std::string> lines;
		const std::string& output = fProcess.Output();
		size_t start = 0;
		for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
			if (output.compare(start, 6, "EVENT ") == 0)
				lines.push_back(output.substr(start + 6, end - start - 6));
		}
		return lines;
	}

	size_t Count(const std::string& event) const
	{
		std::vector<std::string> lines = Lines();
		return std::count(lines.begin(), lines.end(), event);
	}

	SpawnedProcess fProcess;
	bool fReady = false;
};
