#pragma once

#include <SupportDefs.h>

#include <gmime/gmime.h>

#include <string>
#include <vector>

// Reads the addresses of a To, Cc or Bcc text strictly: the text is split at the commas (or
// semicolons outside a group) that separate its items, and every item must be exactly one mailbox or one group.
// GMime alone skips what it cannot read; here such a text is refused instead.
class AddressParser {
public:
	// Appends the text's addresses to list (when not NULL) and their bare addresses to
	// envelope. On a fault, nothing is appended and error says which item is wrong.
	static status_t Parse(const std::string& text, InternetAddressList* list,
		std::vector<std::string>* envelope, std::string* error);

	// True when address can stand on its own as an envelope address.
	static bool IsValidAddress(const std::string& address);
};
