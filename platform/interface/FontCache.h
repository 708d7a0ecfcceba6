#pragma once

// Fontconfig's answers kept between starts, in $XDG_CACHE_HOME/tessolt/fonts (else
// ~/.cache/tessolt/fonts), so that a start can find its fonts without loading fontconfig's
// configuration. Kit-internal.

#include "FontEngine.h"

#include <map>
#include <string>
#include <tuple>

class FontCache {
public:
	// What was asked: family, style, face, exactFamily.
	typedef std::tuple<std::string, std::string, uint16, bool> Query;

	// What tells one font file from another that took its place: a file removed, replaced or
	// rewritten no longer has the stamp it had.
	struct Stamp {
		uint64 inode = 0;
		uint64 size = 0;
		int64 modified = 0; // nanoseconds

		// The stamp of the regular file at path; false when there is none.
		static bool Of(const std::string& path, Stamp* stamp);
		bool operator==(const Stamp& other) const;
	};

	struct Entry {
		font_engine::Match match;
		Stamp stamp;

		bool operator==(const Entry& other) const;
		bool operator!=(const Entry& other) const { return !(*this == other); }
		// Whether the file still is the one the answer named.
		bool Current() const;
	};

	typedef std::map<Query, Entry> Entries;

	// The saved answers; false (and entries empty) when there are none to be trusted: a file
	// missing, unreadable, damaged, of another user or in a folder not private to this one.
	static bool Load(Entries* entries);
	// Replaces the saved answers at once (never a half-written file); false when it cannot.
	static bool Save(const Entries& entries);

	static const size_t kMaxEntries = 64;
};
