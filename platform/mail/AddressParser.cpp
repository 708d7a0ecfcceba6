#include <AddressParser.h>

#include <GMimeSetup.h>

#if defined(__SANITIZE_ADDRESS__)
#define TESSOLT_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSOLT_LSAN 1
#endif
#endif
#ifdef TESSOLT_LSAN
#include <sanitizer/lsan_interface.h>
#endif

#include <GMimeCalls.h>

namespace {

// The top-level items of an address text: commas inside quotes, comments, angle brackets
// or a group do not separate. Returns false when the text is not balanced.
bool SplitItems(const std::string& text, std::vector<std::string>* items)
{
	std::string current;
	bool quoted = false;
	bool angle = false;
	bool group = false;
	int comment = 0;
	// The text "Sales, West" <x>, Team: y, z; gives two items. The first comma is inside quotes,
	// the second separates, and the third is inside the group that the colon opened and the
	// semicolon closes. Quotes, brackets and the group's semicolon stay in their items, because
	// GMime parses them again.
	for (size_t i = 0; i < text.size(); i++) {
		char c = text[i];
		if (quoted || comment > 0) {
			current += c;
			// The escaped character is copied unseen, so \" does not end a quoted string and \)
			// does not close a comment.
			if (c == '\\' && i + 1 < text.size()) {
				current += text[++i];
				continue;
			}
			if (quoted && c == '"')
				quoted = false;
			else if (!quoted && c == '(')
				comment++;
			else if (!quoted && c == ')')
				comment--;
			continue;
		}
		switch (c) {
			case '"':
				quoted = true;
				break;
			case '(':
				comment = 1;
				break;
			case '<':
				if (angle)
					return false;
				angle = true;
				break;
			case '>':
				if (!angle)
					return false;
				angle = false;
				break;
			case ':':
				// Inside angle brackets a colon belongs to the address. A group within a group is
				// refused.
				if (!angle) {
					if (group)
						return false;
					group = true;
				}
				break;
			case ';':
				// Outside a group it separates like a comma, as some mail programs write.
				if (!group && !angle) {
					items->push_back(current);
					current.clear();
					continue;
				}
				if (!angle)
					group = false;
				break;
			case ',':
				if (!angle && !group) {
					items->push_back(current);
					current.clear();
					continue;
				}
				break;
		}
		current += c;
	}
	if (quoted || comment > 0 || angle || group)
		return false;
	// The last item has no separator after it. An empty text gives one empty item, which Parse
	// skips.
	items->push_back(current);
	return true;
}

bool IsBlank(const std::string& text)
{
	return text.find_first_not_of(" \t") == std::string::npos;
}

// After the closing '>' of an item only blanks may follow (GMime would drop the rest).
bool EndsCleanly(const std::string& item)
{
	size_t close = std::string::npos;
	bool quoted = false;
	for (size_t i = 0; i < item.size(); i++) {
		if (quoted) {
			if (item[i] == '\\')
				i++;
			else if (item[i] == '"')
				quoted = false;
		} else if (item[i] == '"') {
			quoted = true;
		} else if (item[i] == '>') {
			// Later ones overwrite this, so the check looks behind the last '>' outside quotes. An
			// item without one passes.
			close = i;
		}
	}
	return close == std::string::npos || IsBlank(item.substr(close + 1));
}

// GMime 3.2's strict parser loses a string or two each time it refuses a mailbox; under
// LeakSanitizer what it allocates here is not counted.
InternetAddressList* ParseStrictly(const std::string& item)
{
#ifdef TESSOLT_LSAN
	__lsan::ScopedDisabler gmimeLosesRefusedMailboxes;
#endif
	return internet_address_list_parse(GMimeSetup::ParserOptions(), item.c_str());
}

std::string Trimmed(const std::string& text)
{
	size_t start = text.find_first_not_of(" \t");
	if (start == std::string::npos)
		return "";
	size_t end = text.find_last_not_of(" \t");
	return text.substr(start, end - start + 1);
}

bool AddMailbox(InternetAddress* address, std::vector<std::string>* envelope)
{
	if (!INTERNET_ADDRESS_IS_MAILBOX(address))
		return false;
	InternetAddressMailbox* mailbox = INTERNET_ADDRESS_MAILBOX(address);
	// This form has an international domain encoded in ASCII. The string belongs to the mailbox;
	// push_back makes the copy that outlives it.
	const char* bare = internet_address_mailbox_get_idn_addr(mailbox);
	if (bare == NULL || !AddressParser::IsValidAddress(bare))
		return false;
	internet_address_set_charset(address, "UTF-8");
	envelope->push_back(bare);
	return true;
}

} // namespace

bool AddressParser::IsValidAddress(const std::string& address)
{
	// A longer one cannot travel through SMTP (RFC 5321) nor stand on one header line.
	if (address.empty() || address.size() > 254 || address.front() == '@' || address.back() == '@')
		return false;
	// Unsigned, so that the bytes of UTF-8 letters (0x80 and up) do not compare as less than a
	// space.
	for (unsigned char c : address) {
		if (c <= ' ' || c == 0x7f)
			return false;
		switch (c) {
			case '<': case '>': case '(': case ')': case ',': case ';': case ':':
			case '\\': case '"': case '[': case ']':
				return false;
		}
	}
	return true;
}

status_t AddressParser::Parse(const std::string& text, InternetAddressList* list,
	std::vector<std::string>* envelope, std::string* error)
{
	// Without GMime no text passes: nothing is appended.
	status_t loaded = GMimeSetup::Init(error);
	if (loaded != B_OK)
		return loaded;
	std::vector<std::string> items;
	if (!SplitItems(text, &items)) {
		*error = "\"" + text + "\" is not a list of e-mail addresses: a quote, bracket or "
			"group is not closed, or a closing one is missing its opening one.";
		return B_BAD_VALUE;
	}

	std::vector<std::string> found;
	InternetAddressList* parsed = internet_address_list_new();
	for (const std::string& raw : items) {
		std::string item = Trimmed(raw);
		if (item.empty())
			continue;
		InternetAddressList* one = NULL;
		if (EndsCleanly(item))
			one = ParseStrictly(item);
		bool good = one != NULL && internet_address_list_length(one) == 1;
		if (good) {
			InternetAddress* address = internet_address_list_get_address(one, 0);
			if (INTERNET_ADDRESS_IS_GROUP(address)) {
				// A group needs its name: ": ;" is no header a reader can parse.
				const char* name = internet_address_get_name(address);
				good = name != NULL && name[0] != '\0';
				InternetAddressList* members
					= internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address));
				for (int i = 0; good && i < internet_address_list_length(members); i++)
					good = AddMailbox(internet_address_list_get_address(members, i), &found);
			} else {
				good = AddMailbox(address, &found);
			}
			if (good) {
				internet_address_set_charset(address, "UTF-8");
				internet_address_list_append(parsed, one);
			}
		}
		if (one != NULL)
			g_object_unref(one);
		if (!good) {
			g_object_unref(parsed);
			*error = "\"" + item + "\" is not an e-mail address.";
			return B_BAD_VALUE;
		}
	}
	if (list != NULL)
		internet_address_list_append(list, parsed);
	g_object_unref(parsed);
	envelope->insert(envelope->end(), found.begin(), found.end());
	return B_OK;
}
