/*
 * Parses the text description of a window into an Inspection that a test can search. Read loads
 * one file and hands its text to Parse, which splits each line with Fields and files it under the
 * window or under the view read last. ReadAll does this for the files of one process. The views
 * stay in a flat list in file order, and each one's depth tells its place in the tree.
 */
#pragma once

// Reads the files that windows write when TESSOLT_INSPECT names a folder (platform/interface/
// Inspector.h): one per window, "<pid>-<title>.txt", describing its view tree.
//
//   Inspection window;
//   Inspection::Read(folder + "/123-Tessolt.txt", &window);
//   const Inspection::View* email = window.Find("email");
//   email->Get("text");  email->drawn[0].text;  window.Find("list")->Drawn();
//   Inspection::ReadAll(folder, pid);   every window of a process, popups included

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct Inspection {
	struct Box {
		float left = 0, top = 0, right = 0, bottom = 0;
		float CenterX() const { return (left + right) / 2; }
		float CenterY() const { return (top + bottom) / 2; }
	};
	struct Text {
		float x = 0, y = 0; // the pen, in window coordinates
		std::string text;
	};
	struct MenuLine {
		int depth = 0;
		std::string kind; // "item", "submenu" or "separator"
		std::string label;
	};
	struct View {
		int depth = 0;
		std::string className;
		std::string name;
		Box frame;    // in the parent
		Box inWindow;
		std::vector<std::pair<std::string, std::string>> properties; // text, label, value, focus, ...
		std::vector<Text> drawn;
		std::vector<MenuLine> items;

		// Tells a property that is absent from one that is empty, as Get gives "" for both.
		bool Has(const std::string& key) const
		{
			for (const auto& p : properties) {
				if (p.first == key)
					return true;
			}
			return false;
		}
		// Where a key occurs twice, the first one counts.
		std::string Get(const std::string& key) const
		{
			for (const auto& p : properties) {
				if (p.first == key)
					return p.second;
			}
			return "";
		}
		std::vector<std::string> Drawn() const
		{
			std::vector<std::string> texts;
			for (const Text& t : drawn)
				texts.push_back(t.text);
			return texts;
		}
	};

	std::string path;
	std::string title;
	std::string kind;
	Box frame; // on the screen
	bool active = false;
	std::string focus;
	std::vector<View> views;

	// Gives the first view of that name in file order, or null. The pointer goes into views, so it
	// lasts only while this Inspection lives and its list is unchanged.
	const View* Find(const std::string& name) const
	{
		for (const View& v : views) {
			if (v.name == name)
				return &v;
		}
		return nullptr;
	}
	const View* FindClass(const std::string& className) const
	{
		for (const View& v : views) {
			if (v.className == className)
				return &v;
		}
		return nullptr;
	}

	static std::string Unescape(const std::string& text)
	{
		std::string out;
		for (size_t i = 0; i < text.size(); i++) {
			// A backslash at the very end has nothing to escape and is kept. Otherwise the next
			// character decides: t is a tab, n a newline, and any other stands for itself, so a
			// doubled backslash gives one.
			if (text[i] != '\\' || i + 1 == text.size()) {
				out += text[i];
				continue;
			}
			char next = text[++i];
			out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
		}
		return out;
	}

	static std::vector<std::string> Fields(const std::string& line)
	{
		std::vector<std::string> fields;
		size_t start = 0;
		for (;;) {
			size_t tab = line.find('\t', start);
			// The line is split before it is unescaped, so an escaped tab inside a text does not
			// start a new field. Even an empty line gives one field, which is why Parse may read
			// f[0].
			fields.push_back(Unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
			if (tab == std::string::npos)
				return fields;
			start = tab + 1;
		}
	}

	static Box ParseBox(const std::string& text)
	{
		// Numbers that cannot be read leave their sides at 0.
		Box box;
		sscanf(text.c_str(), "%f,%f,%f,%f", &box.left, &box.top, &box.right, &box.bottom);
		return box;
	}

	static bool Parse(const std::string& text, Inspection* out)
	{
		*out = Inspection();
		std::istringstream lines(text);
		std::string line;
		bool seenWindow = false;
		while (std::getline(lines, line)) {
			std::vector<std::string> f = Fields(line);
			const std::string& key = f[0];
			// Looked up anew for each line, since adding a view can move the list. While it is
			// null the lines describe the window; after the first view, words such as "frame" or
			// "focus" become properties of the latest view.
			View* view = out->views.empty() ? nullptr : &out->views.back();
			if (key == "window" && f.size() >= 2) {
				out->title = f[1];
				seenWindow = true;
			} else if (key == "kind" && f.size() >= 2 && view == nullptr) {
				out->kind = f[1];
			} else if (key == "frame" && f.size() >= 2 && view == nullptr) {
				out->frame = ParseBox(f[1]);
			} else if (key == "active" && f.size() >= 2 && view == nullptr) {
				out->active = f[1] == "1";
			} else if (key == "focus" && view == nullptr) {
				out->focus = f.size() >= 2 ? f[1] : "";
			} else if (key == "view" && f.size() >= 6) {
				View v;
				v.depth = std::stoi(f[1]);
				v.className = f[2];
				v.name = f[3];
				v.frame = ParseBox(f[4]);
				v.inWindow = ParseBox(f[5]);
				out->views.push_back(v);
			} else if (view == nullptr) {
				// Before the first view, a line that fits none of the cases above makes the whole
				// text invalid.
				return false;
			} else if (key == "drawn" && f.size() >= 3) {
				Text t;
				sscanf(f[1].c_str(), "%f,%f", &t.x, &t.y);
				t.text = f[2];
				view->drawn.push_back(t);
			} else if (key == "item" && f.size() >= 3) {
				view->items.push_back({std::stoi(f[1]), f[2], f.size() >= 4 ? f[3] : ""});
			} else {
				view->properties.push_back({key, f.size() >= 2 ? f[1] : ""});
			}
		}
		return seenWindow;
	}

	static bool Read(const std::string& path, Inspection* out)
	{
		std::ifstream in(path, std::ios::binary);
		if (!in)
			return false;
		std::stringstream text;
		text << in.rdbuf();
		bool ok = Parse(text.str(), out);
		// Set after Parse, which starts by resetting *out and would wipe it.
		out->path = path;
		return ok;
	}

	// Every window file of the process pid in folder.
	static std::vector<Inspection> ReadAll(const std::string& folder, int pid)
	{
		std::vector<Inspection> windows;
		std::string prefix = std::to_string(pid) + "-";
		DIR* dir = opendir(folder.c_str());
		if (dir == nullptr)
			return windows;
		while (struct dirent* entry = readdir(dir)) {
			std::string name = entry->d_name;
			// The dash in the prefix keeps process 12 from matching "123-...". The length is
			// tested before the ending is compared, because size() - 4 would wrap round on a
			// shorter name.
			if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < 4
				|| name.compare(name.size() - 4, 4, ".txt") != 0)
				continue;
			Inspection window;
			// Files that do not parse are left out. The result is in the order readdir gives,
			// which is not sorted.
			if (Read(folder + "/" + name, &window))
				windows.push_back(window);
		}
		closedir(dir);
		return windows;
	}
};
