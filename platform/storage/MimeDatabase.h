#pragma once

// The desktop's shared MIME database (globs2, magic, subclasses, icons, generic-icons of each
// <data folder>/mime); kit-internal. Read once per set of data folders and never changed after,
// so that any thread may use it without a lock.

#include <SupportDefs.h>

#include <map>
#include <string>
#include <vector>

class MimeDatabase {
public:
	// The database of the data folders in use now; empty when none of them holds one.
	static const MimeDatabase& Current();

	// Reads <folder>/mime of each folder, the first the most important.
	explicit MimeDatabase(const std::vector<std::string>& folders);

	// True when there are content rules to sniff with.
	bool HasMagic() const { return !fMagic.empty(); }
	// How many leading bytes of a file the content rules look at.
	size_t SniffBytes() const { return fSniffBytes; }

	// The type of a file from its name and its first bytes (complete tells whether they are the
	// whole file), as the database's recommended order says: an unambiguous name wins, else the
	// content, else a text check. "text/..." types carry "; charset=us-ascii" or "utf-8" or
	// "iso-8859-1" when the bytes show it. "application/octet-stream" when nothing fits.
	std::string Guess(const std::string& leaf, const uint8* data, size_t size, bool complete) const;

	// The type named by a file name alone; empty when the name gives none or more than one.
	std::string GlobType(const std::string& leaf) const;
	// The type of the highest priority content rule that matches; empty when none does.
	std::string MagicType(const uint8* data, size_t size) const;
	// Whether type is parent or, through the subclasses file or the implicit rules, a kind of it.
	bool IsA(const std::string& type, const std::string& parent) const;

	// The icon names the database gives a type; empty when it gives none.
	std::string Icon(const std::string& type) const;
	std::string GenericIcon(const std::string& type) const;

	// The charset of text, or empty when the bytes are not text.
	static std::string TextCharset(const uint8* data, size_t size, bool complete);

private:
	struct Matchlet {
		int indent = 0;
		uint32 offset = 0;
		uint32 range = 1;
		std::string value;
		std::string mask;
	};
	struct MagicSection {
		int priority = 0;
		std::string type;
		std::vector<Matchlet> matchlets;
	};
	struct Glob {
		int weight = 0;
		std::string type;
		std::string pattern;
		bool caseSensitive = false;
	};

	void ReadGlobs(const std::string& path);
	void ReadMagic(const std::string& path);
	void ReadPairs(const std::string& path, char separator, std::multimap<std::string, std::string>* pairs,
		bool keepFirst);
	static bool Matches(const std::vector<Matchlet>& matchlets, size_t index, const uint8* data, size_t size);
	std::vector<std::string> GlobTypes(const std::string& leaf) const;

	std::vector<MagicSection> fMagic;
	size_t fSniffBytes = 0;
	std::map<std::string, std::vector<Glob>> fSuffixGlobs; // "*.ext" by the lower-case ".ext"
	std::map<std::string, std::vector<Glob>> fLiteralGlobs; // by the lower-case name
	std::vector<Glob> fOtherGlobs;
	std::multimap<std::string, std::string> fParents;
	std::multimap<std::string, std::string> fIcons;
	std::multimap<std::string, std::string> fGenericIcons;
};
