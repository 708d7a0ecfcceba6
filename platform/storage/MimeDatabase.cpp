/*
 * Guesses the type of a file from its name and leading bytes. The constructor parses the text and
 * binary tables of each data folder into lookup maps and a list of content rules sorted by
 * priority; afterwards the object is only read. Guess ties the parts together: name patterns
 * first, content rules when the name is unknown or ambiguous, the subclass graph to reconcile the
 * two, and a charset check for text. Current shares one instance per list of data folders and
 * locks only while finding or building it.
 */
#include "MimeDatabase.h"

#include "XdgFolders.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fnmatch.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>

namespace {

// Content rules never look further than this, whatever a rule says.
const size_t kMaxSniffBytes = 64 * 1024;
// The floor for SniffBytes, which holds even when the rules need less or there are none. The
// indent limit below bounds how deep Matches can recurse.
const size_t kMinSniffBytes = 4096;
const int kMaxIndent = 64;

std::string lower(const std::string& text)
{
	std::string result = text;
	// Works byte by byte and keeps the length, so a position in the lowered name is also valid in
	// the original; GlobTypes relies on that. The cast is needed because tolower is undefined for
	// negative values.
	for (char& c : result)
		c = (char)tolower((unsigned char)c);
	return result;
}

bool read_file(const std::string& path, std::string* bytes)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		return false;
	bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	return true;
}

// Reads decimal digits from *at and moves it past them. The loop stops once the value exceeds 32
// bits, so the 64-bit sum can't wrap. On failure *number keeps its old value, which lets callers
// set a default first, but *at may have moved.
bool parse_number(const std::string& text, size_t* at, uint32* number)
{
	size_t start = *at;
	uint64 value = 0;
	while (*at < text.size() && isdigit((unsigned char)text[*at]) && value <= UINT32_MAX)
		value = value * 10 + (text[(*at)++] - '0');
	if (*at == start || value > UINT32_MAX)
		return false;
	*number = (uint32)value;
	return true;
}

// The length of a UTF-8 sequence that starts with c, or 0 for a byte that starts none.
size_t lead_length(uint8 c)
{
	return c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
}

// Length of the valid UTF-8 sequence at data, or 0.
size_t utf8_length(const uint8* data, size_t size)
{
	// Reads the first byte at once, so size must be at least 1.
	uint8 c = data[0];
	size_t length = lead_length(c);
	if (length == 0 || length > size)
		return 0;
	for (size_t i = 1; i < length; i++) {
		if ((data[i] & 0xc0) != 0x80)
			return 0;
	}
	// The second byte rules out what the lead byte alone can't: overlong forms (e0 80), surrogates
	// (ed a0), and values above U+10FFFF (f4 90). All these leads need three or more bytes, so
	// data[1] is within size.
	if ((c == 0xe0 && data[1] < 0xa0) || (c == 0xed && data[1] > 0x9f) || (c == 0xf0 && data[1] < 0x90)
		|| (c == 0xf4 && data[1] > 0x8f))
		return 0;
	return length;
}

} // namespace

const MimeDatabase& MimeDatabase::Current()
{
	static std::mutex lock;
	static std::map<std::vector<std::string>, std::unique_ptr<MimeDatabase>> databases;
	std::vector<std::string> folders = XdgFolders::Data();
	// Held while the database is built, so a second thread waits rather than parsing the same
	// files. Entries are never removed and live behind pointers, so the returned reference stays
	// valid when the map grows.
	std::lock_guard guard(lock);
	std::unique_ptr<MimeDatabase>& database = databases[folders];
	if (database == nullptr)
		database = std::make_unique<MimeDatabase>(folders);
	return *database;
}

MimeDatabase::MimeDatabase(const std::vector<std::string>& folders)
{
	for (const std::string& folder : folders) {
		std::string mime = folder + "/mime/";
		ReadGlobs(mime + "globs2");
		ReadMagic(mime + "magic");
		// A type may have several parents and they add up over the folders, whereas for icons the
		// first folder to name one wins.
		ReadPairs(mime + "subclasses", ' ', &fParents, false);
		ReadPairs(mime + "icons", ':', &fIcons, true);
		ReadPairs(mime + "generic-icons", ':', &fGenericIcons, true);
	}
	// Higher priorities first; the more important folder first among equals.
	std::stable_sort(fMagic.begin(), fMagic.end(),
		[](const MagicSection& a, const MagicSection& b) { return a.priority > b.priority; });
	// ReadMagic has raised this to the furthest byte a kept rule can touch. If that is 300, the
	// result is 4096.
	fSniffBytes = std::min(kMaxSniffBytes, std::max(kMinSniffBytes, fSniffBytes));
}

void MimeDatabase::ReadGlobs(const std::string& path)
{
	std::ifstream in(path);
	std::string line;
	while (std::getline(in, line)) {
		if (line.empty() || line[0] == '#')
			continue;
		// weight:type:pattern[:flags[:...]]
		size_t first = line.find(':');
		size_t second = first == std::string::npos ? first : line.find(':', first + 1);
		if (second == std::string::npos)
			continue;
		Glob glob;
		uint32 weight = 0;
		size_t at = 0;
		// The weight must fill its whole field: a line starting with "50x:" is skipped.
		if (!parse_number(line, &at, &weight) || at != first)
			continue;
		glob.weight = (int)weight;
		glob.type = line.substr(first + 1, second - first - 1);
		size_t third = line.find(':', second + 1);
		glob.pattern = line.substr(second + 1, third == std::string::npos ? third : third - second - 1);
		if (third != std::string::npos)
			glob.caseSensitive = line.find("cs", third) != std::string::npos;
		if (glob.type.empty() || glob.pattern.empty() || glob.pattern == "__NOGLOBS__")
			continue;
		if (!glob.caseSensitive)
			glob.pattern = lower(glob.pattern);
		bool wild = glob.pattern.find_first_of("*?[") != std::string::npos;
		// Plain suffixes and literal names get maps, so most lookups avoid fnmatch. "*.tar.gz" is
		// filed under ".tar.gz", while "*.[ch]" has a second wildcard and goes to the list that is
		// tried one by one.
		if (glob.pattern.size() > 2 && glob.pattern.compare(0, 2, "*.") == 0
			&& glob.pattern.find_first_of("*?[", 1) == std::string::npos)
			fSuffixGlobs[lower(glob.pattern.substr(1))].push_back(glob);
		else if (!wild)
			fLiteralGlobs[lower(glob.pattern)].push_back(glob);
		else
			fOtherGlobs.push_back(glob);
	}
}

// "MIME-Magic\0\n", then sections "[priority:type]\n" of lines
// "[indent]>offset=<2-byte length><value>[&<mask>][~word size][+range]\n".
void MimeDatabase::ReadMagic(const std::string& path)
{
	std::string bytes;
	static const char kHeader[] = "MIME-Magic\0\n";
	// The header contains a zero byte, so the comparison takes its length from sizeof, not from
	// strlen.
	if (!read_file(path, &bytes) || bytes.compare(0, sizeof(kHeader) - 1, kHeader, sizeof(kHeader) - 1) != 0)
		return;
	size_t at = sizeof(kHeader) - 1;
	MagicSection* section = NULL;
	auto skip_line = [&]() {
		size_t end = bytes.find('\n', at);
		at = end == std::string::npos ? bytes.size() : end + 1;
	};
	while (at < bytes.size()) {
		if (bytes[at] == '[') {
			size_t end = bytes.find("]\n", at);
			size_t colon = bytes.find(':', at);
			uint32 priority = 0;
			size_t number = at + 1;
			// Cleared first, so the rules under a malformed header are dropped instead of joining
			// the previous section. The pointer into fMagic is replaced whenever the vector grows,
			// so it doesn't dangle.
			section = NULL;
			if (end != std::string::npos && colon < end && parse_number(bytes, &number, &priority)
				&& number == colon) {
				fMagic.push_back({(int)priority, bytes.substr(colon + 1, end - colon - 1), {}});
				section = &fMagic.back();
			}
			skip_line();
			continue;
		}
		Matchlet matchlet;
		uint32 indent = 0;
		if (bytes[at] != '>' && !parse_number(bytes, &at, &indent)) {
			skip_line();
			continue;
		}
		matchlet.indent = (int)indent;
		if (at >= bytes.size() || bytes[at] != '>') {
			skip_line();
			continue;
		}
		at++;
		if (!parse_number(bytes, &at, &matchlet.offset) || at + 3 > bytes.size() || bytes[at] != '=') {
			skip_line();
			continue;
		}
		// The length is big-endian: bytes 01 02 mean 258. Values are binary and may contain
		// newlines, so they are taken by length and not by searching for the end of the line.
		size_t length = ((uint8)bytes[at + 1] << 8) | (uint8)bytes[at + 2];
		at += 3;
		// A value that runs past the end leaves no way to find the next rule, so reading stops and
		// the rules so far are kept.
		if (at + length > bytes.size())
			break;
		matchlet.value = bytes.substr(at, length);
		at += length;
		if (at < bytes.size() && bytes[at] == '&') {
			if (at + 1 + length > bytes.size())
				break;
			matchlet.mask = bytes.substr(at + 1, length);
			at += 1 + length;
		}
		uint32 wordSize = 1;
		if (at < bytes.size() && bytes[at] == '~') {
			at++;
			parse_number(bytes, &at, &wordSize);
		}
		if (at < bytes.size() && bytes[at] == '+') {
			at++;
			parse_number(bytes, &at, &matchlet.range);
		}
		// Anything left before the newline is a part this parser doesn't know, and the rule is
		// dropped. The line is skipped before the checks so that each path moves on.
		bool wellFormed = at < bytes.size() && bytes[at] == '\n';
		skip_line();
		// Matching nests as deep as the rules do: a rule past any real database's depth is dropped.
		if (!wellFormed || section == NULL || length == 0 || matchlet.range == 0 || matchlet.indent > kMaxIndent)
			continue;
		// Words are stored big-endian.
		if ((wordSize == 2 || wordSize == 4) && length % wordSize == 0 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
			// Turns each word into host order: with a word size of 2, the stored bytes 12 34
			// become 34 12. The mask is reversed along with the value to keep their bytes paired.
			for (size_t i = 0; i < length; i += wordSize) {
				std::reverse(matchlet.value.begin() + i, matchlet.value.begin() + i + wordSize);
				if (!matchlet.mask.empty())
					std::reverse(matchlet.mask.begin() + i, matchlet.mask.begin() + i + wordSize);
			}
		}
		// The last possible start is offset + range - 1. With offset 10, range 5 and length 4 that
		// is 14, so 18 bytes are needed. The sum is done in 64 bits because both fields can be
		// near the 32-bit limit.
		fSniffBytes = std::max<size_t>(fSniffBytes,
			std::min<uint64>(kMaxSniffBytes, (uint64)matchlet.offset + matchlet.range - 1 + length));
		section->matchlets.push_back(std::move(matchlet));
	}
}

void MimeDatabase::ReadPairs(const std::string& path, char separator,
	std::multimap<std::string, std::string>* pairs, bool keepFirst)
{
	std::ifstream in(path);
	std::string line;
	while (std::getline(in, line)) {
		size_t split = line.find(separator);
		// Both sides of the separator must be non-empty; the line is split at the first one.
		if (line.empty() || line[0] == '#' || split == std::string::npos || split == 0 || split + 1 == line.size())
			continue;
		std::string key = line.substr(0, split);
		if (keepFirst && pairs->count(key) != 0)
			continue;
		pairs->emplace(key, line.substr(split + 1));
	}
}

// True when the rule at index matches and, if it has children, at least one of them does too.
// Values must not be empty, which ReadMagic ensures by dropping such rules.
bool MimeDatabase::Matches(const std::vector<Matchlet>& matchlets, size_t index, const uint8* data, size_t size)
{
	const Matchlet& rule = matchlets[index];
	size_t length = rule.value.size();
	const uint8* value = (const uint8*)rule.value.data();
	const uint8* mask = (const uint8*)rule.mask.data();
	bool found = false;
	if (rule.mask.empty()) {
		if (rule.offset < size) {
			// memchr is much faster than memmem on the windows of a few hundred bytes that
			// most ranged rules have.
			const uint8* at = data + rule.offset;
			// The window ends at the data or at the last byte a permitted start can reach. Range 3
			// and length 4 give 6 bytes.
			const uint8* last = at + std::min<uint64>(size - rule.offset, (uint64)rule.range - 1 + length);
			while (!found && last - at >= (ptrdiff_t)length) {
				// Only starts that leave room for the whole value are searched: 3 of those 6
				// bytes.
				at = (const uint8*)memchr(at, value[0], last - at - length + 1);
				if (at == NULL)
					break;
				found = memcmp(at + 1, value + 1, length - 1) == 0;
				at++;
			}
		}
	} else {
		for (uint64 offset = rule.offset; !found && offset < (uint64)rule.offset + rule.range; offset++) {
			if (offset + length > size)
				break;
			found = true;
			// Bits that are 0 in the mask are ignored: value 40 with mask f0 accepts the byte 4a.
			for (size_t i = 0; i < length && found; i++)
				found = ((data[offset + i] ^ value[i]) & mask[i]) == 0;
		}
	}
	if (!found)
		return false;
	bool hasChildren = false;
	// Children follow their parent with a larger indent, and the first rule at the parent's level
	// or above ends them. Deeper ones are passed over here, since the recursive call on their own
	// parent tries them.
	for (size_t child = index + 1; child < matchlets.size() && matchlets[child].indent > rule.indent; child++) {
		if (matchlets[child].indent != rule.indent + 1)
			continue;
		hasChildren = true;
		if (Matches(matchlets, child, data, size))
			return true;
	}
	return !hasChildren;
}

std::string MimeDatabase::MagicType(const uint8* data, size_t size) const
{
	for (const MagicSection& section : fMagic) {
		for (size_t i = 0; i < section.matchlets.size(); i++) {
			// Only top-level rules start a match; nested ones are reached through Matches.
			if (section.matchlets[i].indent == 0 && Matches(section.matchlets, i, data, size))
				return section.type;
		}
	}
	return "";
}

std::vector<std::string> MimeDatabase::GlobTypes(const std::string& leaf) const
{
	// Patterns are lower case but for the case-sensitive ones.
	std::string name = lower(leaf);
	// The heaviest, then a case-sensitive one ("*.C" over "*.c" for "x.C"), then the longest.
	std::tuple<int, bool, size_t> best(-1, false, 0);
	std::vector<std::string> types;
	auto consider = [&](const Glob& glob) {
		// Compared field by field. At equal weight and case, "*.tar.gz" beats "*.gz" by its length
		// of 8 to 4.
		std::tuple<int, bool, size_t> rank(glob.weight, glob.caseSensitive, glob.pattern.size());
		if (rank < best)
			return;
		if (rank > best)
			types.clear();
		best = rank;
		// Several folders may list the same type for a pattern, and counting it twice would make a
		// clear name look ambiguous.
		if (std::find(types.begin(), types.end(), glob.type) == types.end())
			types.push_back(glob.type);
	};
	auto literal = fLiteralGlobs.find(name);
	if (literal != fLiteralGlobs.end()) {
		for (const Glob& glob : literal->second) {
			if (!glob.caseSensitive || glob.pattern == leaf)
				consider(glob);
		}
	}
	// Tries each dot from the left: "a.tar.gz" looks up ".tar.gz" and then ".gz".
	for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
		auto suffix = fSuffixGlobs.find(name.substr(dot));
		if (suffix == fSuffixGlobs.end())
			continue;
		for (const Glob& glob : suffix->second) {
			// Compares the end of the original name with the pattern after its star, since the map
			// key has lost the case.
			if (!glob.caseSensitive || leaf.compare(dot, std::string::npos, glob.pattern, 1) == 0)
				consider(glob);
		}
	}
	for (const Glob& glob : fOtherGlobs) {
		if (fnmatch(glob.pattern.c_str(), glob.caseSensitive ? leaf.c_str() : name.c_str(), 0) == 0)
			consider(glob);
	}
	return types;
}

std::string MimeDatabase::GlobType(const std::string& leaf) const
{
	std::vector<std::string> types = GlobTypes(leaf);
	return types.size() == 1 ? types[0] : "";
}

bool MimeDatabase::IsA(const std::string& type, const std::string& parent) const
{
	if (type == parent)
		return true;
	if (parent == "text/plain" && type.compare(0, 5, "text/") == 0)
		return true;
	if (parent == "application/octet-stream" && type.compare(0, 6, "inode/") != 0)
		return true;
	// A type can be reached along several paths, or by a cycle, and the set makes sure each is
	// expanded only once.
	std::set<std::string> seen = {type};
	std::vector<std::string> pending = {type};
	while (!pending.empty()) {
		std::string current = pending.back();
		pending.pop_back();
		auto range = fParents.equal_range(current);
		for (auto it = range.first; it != range.second; ++it) {
			if (it->second == parent || (parent == "text/plain" && it->second.compare(0, 5, "text/") == 0))
				return true;
			if (seen.insert(it->second).second)
				pending.push_back(it->second);
		}
	}
	return false;
}

std::string MimeDatabase::Icon(const std::string& type) const
{
	auto found = fIcons.find(type);
	return found == fIcons.end() ? "" : found->second;
}

std::string MimeDatabase::GenericIcon(const std::string& type) const
{
	auto found = fGenericIcons.find(type);
	return found == fGenericIcons.end() ? "" : found->second;
}

// Starts with all three charsets possible and strikes them out byte by byte. Control characters
// that text doesn't use end the check at once with an empty result.
std::string MimeDatabase::TextCharset(const uint8* data, size_t size, bool complete)
{
	bool ascii = true, utf8 = true, latin1 = true;
	for (size_t i = 0; i < size;) {
		uint8 c = data[i];
		// The count of 7 leaves out the string's terminator, so a zero byte is not accepted as
		// text.
		if ((c < 0x20 && memchr("\t\n\v\f\r\b\x1b", c, 7) == NULL) || c == 0x7f)
			return "";
		if (c < 0x80) {
			i++;
			continue;
		}
		ascii = false;
		// These bytes are control codes in ISO-8859-1.
		if (c < 0xa0)
			latin1 = false;
		if (utf8) {
			size_t length = utf8_length(data + i, size - i);
			if (length > 0) {
				i += length;
				continue;
			}
			// A sequence cut where the sniffed bytes end is not a fault of the text.
			bool cut = !complete && lead_length(c) > size - i;
			// The missing part may only be excused when the bytes that are there continue the
			// sequence. For e2 82 at the end, 3 bytes are needed and 2 remain, so the text still
			// counts as UTF-8.
			for (size_t j = i + 1; cut && j < size; j++)
				cut = (data[j] & 0xc0) == 0x80;
			if (cut)
				break;
			utf8 = false;
		}
		i++;
	}
	return ascii ? "us-ascii" : utf8 ? "utf-8" : latin1 ? "iso-8859-1" : "unknown-8bit";
}

std::string MimeDatabase::Guess(const std::string& leaf, const uint8* data, size_t size, bool complete) const
{
	std::vector<std::string> globs = GlobTypes(leaf);
	std::string type;
	if (globs.size() == 1) {
		type = globs[0];
	} else {
		type = MagicType(data, size);
		for (const std::string& glob : globs) {
			// Among several types for the name, the first that equals the content's type or is a
			// kind of it wins, being the more specific. If none fits, the content's type stands.
			if (!type.empty() && IsA(glob, type)) {
				type = glob;
				break;
			}
		}
	}
	std::string charset;
	if (type.empty() || IsA(type, "text/plain"))
		charset = TextCharset(data, size, complete);
	// An empty file also passes as ASCII, so size is checked to keep it from being called text.
	if (type.empty())
		type = charset.empty() || size == 0 ? "application/octet-stream" : "text/plain";
	// No charset is added for "unknown-8bit", which only says that none of the others fits.
	if (size > 0 && (charset == "us-ascii" || charset == "utf-8" || charset == "iso-8859-1"))
		type += "; charset=" + charset;
	return type;
}
