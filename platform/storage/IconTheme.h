#pragma once

// Icons of the desktop's icon theme, found by the freedesktop icon theme rules; kit-internal.

#include <string>
#include <vector>

class IconTheme {
public:
	// The PNG file of the first of names that the theme in use (and those it inherits), then
	// hicolor, then Adwaita, then the unthemed folders have, in the size nearest to size.
	static bool FindIcon(const std::vector<std::string>& names, int size, std::string* file);
	// The theme in use: gtk-icon-theme-name of the GTK 3 settings, else Adwaita.
	static std::string CurrentName();
	// Where themes live: ~/.icons, $XDG_DATA_HOME/icons, each of $XDG_DATA_DIRS + /icons,
	// /usr/share/pixmaps.
	static std::vector<std::string> BaseFolders();
};
