#pragma once

#include <Point.h>

#include <string>
#include <vector>

class BMessage;

// The files of one drop, in the order they arrived.
class SDLDrop {
public:
	void AddFile(const char* path);
	// A dropped text: its file:// lines are taken as files, anything else is ignored.
	void AddText(const char* text);
	bool IsEmpty() const { return fPaths.empty(); }
	const std::vector<std::string>& Paths() const { return fPaths; }

	// B_SIMPLE_DATA with one "refs" entry per existing entry, and "_drop_point_".
	// False when none exists.
	bool MakeMessage(BPoint where, BMessage* message) const;

	// The local path of a file:// URI, percent escapes decoded; empty for anything else.
	static std::string PathFromURI(const std::string& uri);

private:
	std::vector<std::string> fPaths;
};
