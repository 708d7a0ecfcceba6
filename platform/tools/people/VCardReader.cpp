/*
 * Turns the raw bytes of an address book export into cards, or fails with one message. Read drives
 * it: the text is brought to UTF-8 and unfolded into logical lines, and each line is split into
 * name, parameters and value. Names, addresses and categories of an outermost card are decoded and
 * stored, and the card is handed over when its END line comes. Quoted-printable and charset are
 * resolved before backslash escapes, which belong to the decoded text.
 */
#include "VCardReader.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <strings.h>

static std::string upper(std::string text)
{
	for (char& c : text) {
		if (c >= 'a' && c <= 'z')
			c = c - 'a' + 'A';
	}
	return text;
}

static std::string trim(const std::string& text)
{
	size_t start = text.find_first_not_of(" \t");
	// Without this, substr() would throw for a text of nothing but blanks.
	if (start == std::string::npos)
		return "";
	size_t end = text.find_last_not_of(" \t");
	return text.substr(start, end - start + 1);
}

// Splits at every separator not escaped by a backslash, and unescapes each part.
static std::vector<std::string> split_text(const std::string& value, char separator)
{
	// There is one part from the start, so callers may read [0] even for an empty value. With ","
	// as separator, "a,b\,c" gives "a" and "b,c".
	std::vector<std::string> parts(1);
	for (size_t i = 0; i < value.size(); i++) {
		char c = value[i];
		if (c == '\\' && i + 1 < value.size()) {
			char next = value[++i];
			if (next == 'n' || next == 'N')
				parts.back() += '\n';
			else if (next == ',' || next == ';' || next == '\\' || next == ':')
				parts.back() += next;
			else {
				parts.back() += '\\';
				parts.back() += next;
			}
		} else if (c == separator)
			parts.emplace_back();
		else
			parts.back() += c;
	}
	return parts;
}

static std::string unescape(const std::string& value)
{
	return split_text(value, '\0')[0];
}

static bool convert(const std::string& text, const char* from, std::string* out)
{
	iconv_t cd = iconv_open("UTF-8", from);
	if (cd == (iconv_t)-1)
		return false;
	std::string result;
	char buffer[4096];
	char* in = const_cast<char*>(text.data());
	size_t inLeft = text.size();
	bool ok = true;
	// A full buffer (E2BIG) is no failure: iconv() has moved in and inLeft past what it took, and
	// the next round goes on from there. Any other error, such as a sequence cut off at the end,
	// ends the conversion.
	while (inLeft > 0) {
		char* outPtr = buffer;
		size_t outLeft = sizeof(buffer);
		size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
		result.append(buffer, outPtr - buffer);
		if (done == (size_t)-1 && errno != E2BIG) {
			ok = false;
			break;
		}
	}
	iconv_close(cd);
	if (ok)
		*out = result;
	return ok;
}

bool VCardReader::ToUtf8(const std::string& text, std::string* out, std::string* error)
{
	// A mark left in place would become part of the first property's name. Text without a mark
	// goes on unchanged; Decode converts single values that name a charset.
	if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
		*out = text.substr(3);
		return true;
	}
	const char* from = NULL;
	if (text.compare(0, 2, "\xFF\xFE") == 0)
		from = "UTF-16LE";
	else if (text.compare(0, 2, "\xFE\xFF") == 0)
		from = "UTF-16BE";
	if (from == NULL) {
		*out = text;
		return true;
	}
	if (!convert(text.substr(2), from, out)) {
		*error = std::string("the file is not valid ") + from;
		return false;
	}
	return true;
}

std::vector<VCardReader::Line> VCardReader::Unfold(const std::string& text)
{
	std::vector<Line> lines;
	int number = 0;
	size_t at = 0;
	// The "<=" lets a text that ends in a line break give one last empty line, which Read skips.
	// Numbers count physical lines, so a folded line keeps the number it began on.
	while (at <= text.size()) {
		size_t end = text.find_first_of("\r\n", at);
		if (end == std::string::npos)
			end = text.size();
		std::string physical = text.substr(at, end - at);
		number++;
		if (!physical.empty() && (physical[0] == ' ' || physical[0] == '\t') && !lines.empty())
			lines.back().text += physical.substr(1);
		else
			lines.push_back({number, physical});
		if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
			end++;
		at = end + 1;
	}
	return lines;
}

bool VCardReader::ParseProperty(const std::string& text, Property* property)
{
	// name and parameters end at the first colon outside a quoted parameter value
	size_t colon = std::string::npos;
	bool quoted = false;
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] == '"')
			quoted = !quoted;
		else if (text[i] == ':' && !quoted) {
			colon = i;
			break;
		}
	}
	if (colon == std::string::npos)
		return false;
	std::string head = text.substr(0, colon);
	property->value = text.substr(colon + 1);

	std::vector<std::string> parts;
	std::string part;
	quoted = false;
	for (char c : head) {
		if (c == '"')
			quoted = !quoted;
		if (c == ';' && !quoted) {
			parts.push_back(part);
			part.clear();
		} else
			part += c;
	}
	parts.push_back(part);

	std::string name = trim(parts[0]);
	// A group prefix goes: "item1.EMAIL" becomes "EMAIL".
	size_t dot = name.rfind('.');
	if (dot != std::string::npos)
		name = name.substr(dot + 1);
	if (name.empty())
		return false;
	property->name = upper(name);
	for (size_t i = 1; i < parts.size(); i++) {
		std::string key = upper(trim(parts[i])), value;
		size_t equals = key.find('=');
		if (equals != std::string::npos) {
			// upper() keeps the length, so the position found in the key also fits the original
			// part, whose value keeps its case.
			value = trim(parts[i]).substr(equals + 1);
			key = key.substr(0, equals);
			if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
				value = value.substr(1, value.size() - 2);
		}
		// Version 2.1 also allows the encoding as a bare parameter, without "ENCODING=".
		if ((key == "ENCODING" && upper(value) == "QUOTED-PRINTABLE") || key == "QUOTED-PRINTABLE")
			property->quotedPrintable = true;
		else if (key == "CHARSET")
			property->charset = value;
	}
	return true;
}

static int hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	return -1;
}

bool VCardReader::Decode(Property* property, std::string* error)
{
	if (property->quotedPrintable) {
		std::string decoded;
		const std::string& value = property->value;
		for (size_t i = 0; i < value.size(); i++) {
			int high, low;
			// A "=" without two hex digits after it stays as text; "=41" becomes "A".
			if (value[i] == '=' && i + 2 < value.size() && (high = hex_digit(value[i + 1])) >= 0
				&& (low = hex_digit(value[i + 2])) >= 0) {
				decoded += (char)(high * 16 + low);
				i += 2;
			} else
				decoded += value[i];
		}
		property->value = decoded;
	}
	// Conversion comes after the quoted-printable step, because that step yields bytes in the
	// named charset.
	std::string charset = upper(property->charset);
	if (!charset.empty() && charset != "UTF-8" && charset != "US-ASCII") {
		std::string converted;
		if (!convert(property->value, property->charset.c_str(), &converted)) {
			*error = "cannot read its text as " + property->charset;
			return false;
		}
		property->value = converted;
	}
	return true;
}

void VCardReader::TakeProperty(const Property& property, VCard* card)
{
	if (property.name == "FN") {
		std::string name = trim(unescape(property.value));
		if (!name.empty())
			card->name = name;
	} else if (property.name == "N" && card->name.empty()) {
		std::vector<std::string> parts = split_text(property.value, ';');
		// Missing components become empty strings, so the indexes below exist.
		parts.resize(5);
		std::string name;
		// The value runs family, given, additional, prefix, suffix; the name is built in spoken
		// order, so "Doe;Jane;Ann;Dr.;" gives "Dr. Jane Ann Doe".
		for (int index : {3, 1, 2, 0, 4}) {
			std::string part;
			for (const std::string& item : split_text(parts[index], ','))
				part += (part.empty() || item.empty() ? "" : " ") + trim(item);
			part = trim(part);
			if (!part.empty())
				name += (name.empty() ? "" : " ") + part;
		}
		// Kept apart from the name, so that an FN line further down still wins.
		card->nameFromN = name;
	} else if (property.name == "EMAIL" && card->email.empty()) {
		std::string email = trim(unescape(property.value));
		if (strncasecmp(email.c_str(), "mailto:", 7) == 0)
			email = trim(email.substr(7));
		card->email = email;
	} else if (property.name == "CATEGORIES" && card->group.empty())
		card->group = trim(split_text(property.value, ',')[0]);
}

// The cards vector must come in empty, since the test for none looks at it as a whole. On failure
// it may hold cards finished before the bad line.
bool VCardReader::Read(const std::string& raw, std::vector<VCard>* cards, std::string* error)
{
	std::string text;
	if (!ToUtf8(raw, &text, error))
		return false;
	std::vector<Line> lines = Unfold(text);
	int depth = 0;
	VCard card;
	for (size_t i = 0; i < lines.size(); i++) {
		const Line& line = lines[i];
		if (trim(line.text).empty())
			continue;
		Property property;
		if (!ParseProperty(line.text, &property)) {
			*error = "line " + std::to_string(line.number) + ": not a vCard line";
			return false;
		}
		// a quoted-printable value ending in "=" goes on in the next line
		while (property.quotedPrintable && !property.value.empty() && property.value.back() == '='
			&& i + 1 < lines.size()) {
			// Lines are joined before decoding, and ++i keeps the joined line from being read as a
			// property: "Caf=" and "=C3=A9" make "Caf=C3=A9".
			property.value.pop_back();
			property.value += lines[++i].text;
		}
		std::string value = upper(trim(property.value));
		if ((property.name == "BEGIN" && value == "VCARD") || (property.name == "AGENT" && value == "BEGIN:VCARD")) {
			if (depth++ == 0) {
				card = VCard();
				card.line = line.number;
			}
			continue;
		}
		if (depth == 0) {
			*error = "line " + std::to_string(line.number) + ": text outside BEGIN:VCARD and END:VCARD";
			return false;
		}
		if (property.name == "END" && value == "VCARD") {
			if (--depth == 0) {
				if (card.name.empty())
					card.name = card.nameFromN;
				cards->push_back(card);
			}
			continue;
		}
		if (depth > 1)
			continue; // a card inside a card (2.1 AGENT) is not a person of its own
		// Other properties are passed over before decoding, so an unknown charset in one of them
		// does not fail the file.
		if (property.name != "FN" && property.name != "N" && property.name != "EMAIL"
			&& property.name != "CATEGORIES")
			continue;
		std::string problem;
		if (!Decode(&property, &problem)) {
			*error = "line " + std::to_string(line.number) + ": " + problem;
			return false;
		}
		TakeProperty(property, &card);
	}
	if (depth > 0) {
		*error = "line " + std::to_string(card.line) + ": card has no END:VCARD";
		return false;
	}
	if (cards->empty()) {
		*error = "no vCard in it";
		return false;
	}
	return true;
}
