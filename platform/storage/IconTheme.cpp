/*
 * Finds the PNG file for an icon name and pixel size by searching themes in order. FindIcon lists
 * the current theme, those it inherits, hicolor and Adwaita, tries all names in one theme before
 * going to the next, and at last looks directly in the base folders. theme_named hands out the
 * layouts that load_theme builds and keeps them in sThemes for the life of the process, so later
 * changes on disk go unseen. For each theme, lookup lets icon_files gather the subfolders that
 * have the icon, from caches or listings, and picks the best size.
 */
#include "IconTheme.h"

#include "IconCache.h"
#include "XdgFolders.h"

#include <FindDirectory.h>
#include <Path.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// One subfolder of a theme as index.theme describes it. The sizes are before scaling: size 16 at
// scale 2 holds icons of 32 pixels.
struct ThemeFolder {
	std::string subdir;
	int size = 0;
	int scale = 1;
	int minSize = 0;
	int maxSize = 0;
	int threshold = 2;
	enum { kFixed, kScalable, kThreshold } type = kThreshold;
	// icon name -> the first base folder without a cache that has it, and its PNG there
	std::unordered_map<std::string, std::pair<size_t, std::string>> files;
};

// What a theme's folders hold, read once per process: only the layout, never an icon.
struct Theme {
	bool found = false;
	std::vector<std::string> inherits;
	std::vector<ThemeFolder> folders;
	// The theme's folder in each base, and its cache where it has a fresh one.
	std::vector<std::string> roots;
	// Runs parallel to roots and to the bases given to load_theme; NULL where that base has no
	// fresh cache.
	std::vector<std::unique_ptr<IconCache>> caches;
};

std::string trim(const std::string& text)
{
	size_t start = text.find_first_not_of(" \t\r");
	if (start == std::string::npos)
		return "";
	return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

// Parts are trimmed and empty ones dropped: "a, ,b," gives a and b.
std::vector<std::string> split(const std::string& text, char separator)
{
	std::vector<std::string> parts;
	std::stringstream stream(text);
	std::string part;
	while (std::getline(stream, part, separator)) {
		part = trim(part);
		if (!part.empty())
			parts.push_back(part);
	}
	return parts;
}

// The key/value pairs of the ini file's groups.
std::map<std::string, std::map<std::string, std::string>> read_ini(const std::string& path)
{
	// A file that cannot be opened gives no groups. Pairs before the first header land in the
	// group with the empty name, and the last of a repeated key wins.
	std::map<std::string, std::map<std::string, std::string>> groups;
	std::ifstream in(path);
	std::string line, group;
	while (std::getline(in, line)) {
		line = trim(line);
		if (line.empty() || line[0] == '#' || line[0] == ';')
			continue;
		if (line[0] == '[' && line.back() == ']') {
			group = line.substr(1, line.size() - 2);
			continue;
		}
		// Only the first '=' separates, so a value may contain more of them.
		size_t equals = line.find('=');
		if (equals != std::string::npos)
			groups[group][trim(line.substr(0, equals))] = trim(line.substr(equals + 1));
	}
	return groups;
}

int number(const std::map<std::string, std::string>& values, const char* key, int fallback)
{
	auto found = values.find(key);
	if (found == values.end())
		return fallback;
	char* end;
	long value = strtol(found->second.c_str(), &end, 10);
	// Falls back on no digits, a negative number or one above 100000. Text after the digits is
	// ignored: "48px" gives 48.
	return end == found->second.c_str() || value < 0 || value > 100000 ? fallback : (int)value;
}

// Adds the PNG files of one folder, first one found of a name wins.
void list_pngs(const std::string& folder, size_t base,
	std::unordered_map<std::string, std::pair<size_t, std::string>>* files)
{
	DIR* dir = opendir(folder.c_str());
	if (dir == NULL)
		return;
	while (struct dirent* entry = readdir(dir)) {
		// Longer than 4, so that a file called just ".png" does not become an icon without a name.
		size_t length = strlen(entry->d_name);
		if (length > 4 && strcmp(entry->d_name + length - 4, ".png") == 0)
			files->emplace(std::string(entry->d_name, length - 4), std::make_pair(base, folder + "/" + entry->d_name));
	}
	closedir(dir);
}

Theme load_theme(const std::vector<std::string>& bases, const std::string& name)
{
	Theme theme;
	// The name becomes one part of a path, so anything that would lead to another folder is
	// refused.
	if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
		return theme;
	std::string index;
	// Only the first index.theme found describes the theme, but its icons are gathered from the
	// theme's folder in every base.
	for (const std::string& base : bases) {
		std::string candidate = base + "/" + name + "/index.theme";
		if (access(candidate.c_str(), R_OK) == 0) {
			index = candidate;
			break;
		}
	}
	if (index.empty())
		return theme;
	auto groups = read_ini(index);
	const auto& head = groups["Icon Theme"];
	auto inherits = head.find("Inherits");
	if (inherits != head.end())
		theme.inherits = split(inherits->second, ',');
	auto directories = head.find("Directories");
	std::vector<std::string> subdirs;
	if (directories != head.end())
		subdirs = split(directories->second, ',');
	auto scaled = head.find("ScaledDirectories");
	if (scaled != head.end()) {
		for (const std::string& subdir : split(scaled->second, ','))
			subdirs.push_back(subdir);
	}
	// A fresh cache tells which folders hold which icons; only folders without one are listed.
	std::set<std::string> cachedFolders;
	// Per base, whether its subfolders must be read with opendir: the theme's folder is there and
	// has no fresh cache.
	std::vector<bool> listed;
	for (const std::string& base : bases) {
		theme.roots.push_back(base + "/" + name);
		struct stat info;
		listed.push_back(stat(theme.roots.back().c_str(), &info) == 0 && S_ISDIR(info.st_mode));
		auto cache = std::make_unique<IconCache>();
		if (cache->Read(theme.roots.back())) {
			for (const std::string& folder : cache->Folders())
				cachedFolders.insert(folder);
		} else
			cache.reset();
		if (cache != nullptr)
			listed.back() = false;
		theme.caches.push_back(std::move(cache));
	}
	for (const std::string& subdir : subdirs) {
		auto group = groups.find(subdir);
		if (group == groups.end())
			continue;
		const auto& values = group->second;
		ThemeFolder folder;
		folder.subdir = subdir;
		// Without a positive Size the folder cannot be compared with a wanted size and is skipped.
		folder.size = number(values, "Size", 0);
		if (folder.size <= 0)
			continue;
		folder.scale = std::max(1, number(values, "Scale", 1));
		// Missing limits default to Size, so such a scalable folder matches that one size only.
		folder.minSize = number(values, "MinSize", folder.size);
		folder.maxSize = number(values, "MaxSize", folder.size);
		folder.threshold = number(values, "Threshold", 2);
		auto type = values.find("Type");
		if (type != values.end() && type->second == "Fixed")
			folder.type = ThemeFolder::kFixed;
		else if (type != values.end() && type->second == "Scalable")
			folder.type = ThemeFolder::kScalable;
		// Bases go in order, because list_pngs keeps the first file of a name.
		for (size_t base = 0; base < bases.size(); base++) {
			if (listed[base])
				list_pngs(theme.roots[base] + "/" + subdir, base, &folder.files);
		}
		// Folders in which neither a listing nor a cache knows anything are dropped, so lookup
		// need not go through them.
		if (!folder.files.empty() || cachedFolders.count(subdir) != 0)
			theme.folders.push_back(std::move(folder));
	}
	theme.found = true;
	return theme;
}

// Folders with a scale other than 1 are left to the nearest-size search. A threshold folder of
// size 48 and threshold 2 takes 46 to 50.
bool matches_size(const ThemeFolder& folder, int size)
{
	if (folder.scale != 1)
		return false;
	switch (folder.type) {
		case ThemeFolder::kFixed:
			return folder.size == size;
		case ThemeFolder::kScalable:
			return folder.minSize <= size && size <= folder.maxSize;
		default:
			return folder.size - folder.threshold <= size && size <= folder.size + folder.threshold;
	}
}

// Measures in real pixels, after scaling, and gives 0 inside the folder's range. A threshold
// folder of size 16, scale 2 and threshold 2 spans 28 to 36, so a wanted 48 is 12 away.
int size_distance(const ThemeFolder& folder, int size)
{
	int scale = folder.scale;
	switch (folder.type) {
		case ThemeFolder::kFixed:
			return abs(folder.size * scale - size);
		case ThemeFolder::kScalable:
			if (size < folder.minSize * scale)
				return folder.minSize * scale - size;
			if (size > folder.maxSize * scale)
				return size - folder.maxSize * scale;
			return 0;
		default:
			if (size < (folder.size - folder.threshold) * scale)
				return (folder.size - folder.threshold) * scale - size;
			if (size > (folder.size + folder.threshold) * scale)
				return size - (folder.size + folder.threshold) * scale;
			return 0;
	}
}

// Where each folder of the theme has the icon: the file of the first base folder that has it.
std::unordered_map<std::string, std::string> icon_files(const Theme& theme, const std::string& name)
{
	std::unordered_map<std::string, std::string> files;
	for (size_t base = 0; base < theme.caches.size(); base++) {
		if (theme.caches[base] != nullptr) {
			for (const std::string& subdir : theme.caches[base]->PngFolders(name)) {
				std::string path = theme.roots[base] + "/" + subdir + "/" + name + ".png";
				// emplace keeps an entry that is already there, so the earlier base wins for a
				// subfolder.
				files.emplace(subdir, path);
			}
			continue;
		}
		for (const ThemeFolder& folder : theme.folders) {
			auto found = folder.files.find(name);
			// Taking only the files recorded for this base keeps cached and listed bases in one
			// order. With base 0 listed and base 1 cached, a subfolder that has the icon in both
			// gives the file of base 0.
			if (found != folder.files.end() && found->second.first == base)
				files.emplace(folder.subdir, found->second.second);
		}
	}
	return files;
}

bool lookup(const Theme& theme, const std::string& name, int size, std::string* file)
{
	std::unordered_map<std::string, std::string> files = icon_files(theme, name);
	if (files.empty())
		return false;
	// An exact match ends the search at the first such folder in the theme's own order.
	for (const ThemeFolder& folder : theme.folders) {
		auto found = files.find(folder.subdir);
		if (found != files.end() && matches_size(folder, size)) {
			*file = found->second;
			return true;
		}
	}
	// The nearest size, the larger one on a tie, since shrinking keeps more detail.
	const std::string* best = NULL;
	int bestDistance = INT_MAX, bestSize = 0;
	for (const ThemeFolder& folder : theme.folders) {
		auto found = files.find(folder.subdir);
		if (found == files.end())
			continue;
		int distance = size_distance(folder, size);
		int pixels = folder.size * folder.scale;
		// For size 32, fixed folders of 24 and 40 are both 8 away and 40 wins. With equal pixels
		// too, the earlier folder stays.
		if (distance < bestDistance || (distance == bestDistance && pixels > bestSize)) {
			// Points into files, which outlives the loop but not this call, so the path is copied
			// at the end.
			best = &found->second;
			bestDistance = distance;
			bestSize = pixels;
		}
	}
	// Happens when a cache names only subfolders that theme.folders does not have.
	if (best == NULL)
		return false;
	*file = *best;
	return true;
}

std::mutex sLock;
// Guarded by sLock. Entries are never replaced or removed.
std::map<std::string, std::shared_ptr<const Theme>> sThemes;

std::shared_ptr<const Theme> theme_named(const std::vector<std::string>& bases, const std::string& name)
{
	// The bases are part of the key, so a changed list of them loads the theme anew.
	std::string key = name;
	for (const std::string& base : bases)
		key += '\n' + base;
	{
		std::lock_guard<std::mutex> lock(sLock);
		auto found = sThemes.find(key);
		if (found != sThemes.end())
			return found->second;
	}
	// Loaded without the lock, so that slow disk reads do not hold up other threads. Two threads
	// may load the same theme; emplace keeps the first, and both return that one.
	auto theme = std::make_shared<const Theme>(load_theme(bases, name));
	std::lock_guard<std::mutex> lock(sLock);
	return sThemes.emplace(key, theme).first->second;
}

std::string folder_of(directory_which which)
{
	BPath path;
	return find_directory(which, &path) == B_OK ? path.Path() : "";
}

} // namespace

// The order is the precedence: for the same subfolder and icon, the earlier base wins. An unknown
// home folder is left out.
std::vector<std::string> IconTheme::BaseFolders()
{
	std::vector<std::string> bases;
	std::string home = folder_of(B_USER_DIRECTORY);
	if (!home.empty())
		bases.push_back(home + "/.icons");
	for (const std::string& folder : XdgFolders::Data())
		bases.push_back(folder + "/icons");
	bases.push_back("/usr/share/pixmaps");
	return bases;
}

// The first configuration folder with a value that is not empty decides; quotes around the value
// are removed.
std::string IconTheme::CurrentName()
{
	for (const std::string& folder : XdgFolders::Config()) {
		auto groups = read_ini(folder + "/gtk-3.0/settings.ini");
		auto settings = groups.find("Settings");
		if (settings == groups.end())
			continue;
		auto name = settings->second.find("gtk-icon-theme-name");
		if (name != settings->second.end()) {
			std::string value = name->second;
			// At least two characters, or a lone quote would count as both the opening and the
			// closing one.
			if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
				value = value.substr(1, value.size() - 2);
			if (!value.empty())
				return value;
		}
	}
	return "Adwaita";
}

bool IconTheme::FindIcon(const std::vector<std::string>& names, int size, std::string* file)
{
	std::vector<std::string> bases = BaseFolders();
	// The theme in use and what it inherits, depth first, then hicolor and Adwaita.
	std::vector<std::string> order;
	std::set<std::string> seen;
	std::vector<std::string> pending{CurrentName()};
	// Ends a very long inheritance after 32 themes.
	while (!pending.empty() && order.size() < 32) {
		std::string name = pending.back();
		pending.pop_back();
		// A theme already visited is skipped, which also ends circles of themes inheriting each
		// other.
		if (!seen.insert(name).second)
			continue;
		order.push_back(name);
		std::shared_ptr<const Theme> theme = theme_named(bases, name);
		// Pushed in reverse, because pending is taken from the back: for "a,b", a and what it
		// inherits come before b.
		for (auto parent = theme->inherits.rbegin(); parent != theme->inherits.rend(); ++parent)
			pending.push_back(*parent);
	}
	for (const char* fallback : {"hicolor", "Adwaita"}) {
		// A fallback that was already inherited keeps its earlier place.
		if (seen.insert(fallback).second)
			order.push_back(fallback);
	}
	// The theme counts for more than the name: the second name in the current theme beats the
	// first name in hicolor.
	for (const std::string& name : order) {
		std::shared_ptr<const Theme> theme = theme_named(bases, name);
		for (const std::string& icon : names) {
			if (lookup(*theme, icon, size, file))
				return true;
		}
	}
	// Files outside the themes have no known size, so size plays no part here.
	for (const std::string& icon : names) {
		if (icon.find('/') != std::string::npos)
			continue;
		for (const std::string& base : bases) {
			std::string candidate = base + "/" + icon + ".png";
			if (access(candidate.c_str(), R_OK) == 0) {
				*file = candidate;
				return true;
			}
		}
	}
	// file is left untouched when nothing is found.
	return false;
}
