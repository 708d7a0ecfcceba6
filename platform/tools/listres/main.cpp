// listres FILE: one line per resource of an executable: name, type code, id, size in bytes,
// separated by tabs.
#include <Resources.h>

#include <cstdio>
#include <string>

// Writes control characters, DEL and the backslash as \xNN, so a tab in a name becomes \x09 and
// cannot be taken for a separator. Bytes from 128 up pass unchanged, which keeps UTF-8 text whole.
static std::string printable(const char* text)
{
	std::string out;
	// Read as unsigned, since bytes from 128 up could otherwise be negative and count as control
	// characters.
	for (const unsigned char* p = (const unsigned char*)text; *p != 0; p++) {
		if (*p < 32 || *p == 127 || *p == '\\') {
			char escaped[8];
			snprintf(escaped, sizeof(escaped), "\\x%02x", *p);
			out += escaped;
		} else
			out.push_back((char)*p);
	}
	return out;
}

static std::string type_text(type_code type)
{
	std::string out;
	// The highest byte comes first: 0x49434F4E gives ICON. Blanks and unprintable bytes become
	// dots.
	for (int shift = 24; shift >= 0; shift -= 8) {
		char c = (char)((type >> shift) & 0xff);
		out.push_back(c > 32 && c < 127 ? c : '.');
	}
	return out;
}

int main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: listres FILE\n");
		return 2;
	}
	BResources resources(argv[1]);
	if (resources.InitCheck() != B_OK) {
		fprintf(stderr, "listres: %s: %s\n", argv[1], strerror_status(resources.InitCheck()));
		return 1;
	}
	type_code type;
	int32 id;
	const char* name;
	size_t size;
	for (int32 i = 0; resources.GetResourceInfo(i, &type, &id, &name, &size); i++)
		printf("%s\t%s\t%d\t%zu\n", printable(name).c_str(), type_text(type).c_str(), (int)id, size);
	return 0;
}
