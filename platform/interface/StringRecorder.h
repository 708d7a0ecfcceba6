#pragma once

#include <SupportDefs.h>

#include <string>
#include <vector>

// While one lives on a thread, the views drawn there paint nothing and hand it the strings
// they would draw: how a view that shows text of its own tells a screen reader what it shows.
class StringRecorder {
public:
	StringRecorder();
	~StringRecorder();

	static StringRecorder* Current();
	void Add(const char* string, int32 length);
	const std::vector<std::string>& Strings() const { return fStrings; }

private:
	StringRecorder* fOuter;
	std::vector<std::string> fStrings;
};
