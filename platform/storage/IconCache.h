#pragma once

// The icon-theme.cache that gtk-update-icon-cache writes into a theme's folder: which of the
// theme's subfolders hold an icon, found without listing them; kit-internal.

#include <string>
#include <vector>

class IconCache {
public:
	// Reads folder/icon-theme.cache; false when there is none, it is older than the folder
	// (icons were added since) or it is not one.
	bool Read(const std::string& folder);
	// The subfolders that hold icon as a PNG, in the cache's order.
	std::vector<std::string> PngFolders(const std::string& icon) const;
	// Every subfolder the cache knows.
	std::vector<std::string> Folders() const;

private:
	bool Get16(size_t offset, unsigned* value) const;
	bool Get32(size_t offset, unsigned* value) const;
	const char* StringAt(size_t offset) const;

	std::vector<char> fData;
};
