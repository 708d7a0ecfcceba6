#pragma once

#include <string>
#include <vector>

// What a person file is made from: one card of an address book.
struct VCard {
	int line = 0;       // where BEGIN:VCARD stands
	std::string name;   // FN, else N; as written
	std::string email;  // the first EMAIL that is not empty
	std::string group;  // the first value of the first CATEGORIES
	std::string nameFromN;
};

// Reads vCard 2.1, 3.0 and 4.0 text: folded lines, escapes, property groups, and for 2.1
// exports QUOTED-PRINTABLE values and CHARSET parameters.
class VCardReader {
public:
	// False, with a message naming the line, when the text is not a well-formed list of cards.
	bool Read(const std::string& text, std::vector<VCard>* cards, std::string* error);

private:
	struct Line {
		int number;
		std::string text;
	};
	struct Property {
		std::string name; // upper case, group removed
		std::string value;
		bool quotedPrintable = false;
		std::string charset;
	};

	static bool ToUtf8(const std::string& text, std::string* out, std::string* error);
	static std::vector<Line> Unfold(const std::string& text);
	static bool ParseProperty(const std::string& text, Property* property);
	static bool Decode(Property* property, std::string* error);
	static void TakeProperty(const Property& property, VCard* card);
};
