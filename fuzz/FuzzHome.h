#pragma once

#include <string>

// A private home folder for the fuzz targets, made once per process on a memory file system
// when there is one (attributes up to 64 KiB, no disk writes) and removed at exit. HOME and the
// XDG folders point into it.
class FuzzHome {
public:
	static const FuzzHome& Get();

	std::string Path(const std::string& relative) const { return fRoot + "/" + relative; }
	const std::string& Root() const { return fRoot; }

	// Empties a folder inside the home (making it when missing).
	void Clear(const std::string& relative) const;

private:
	FuzzHome();

	std::string fRoot;
};
