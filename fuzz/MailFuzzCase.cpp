/*
 * Turns fuzz bytes into a mail with real files on disk, queues it through the mail kit, and checks
 * the queued text line by line. The constructor makes the files, Send lists the outbox before and
 * after queuing and loads what is new, and CheckStructure judges the text on its own, without the
 * object. Send has to run before the destructor, which tells new outbox files from old ones by the
 * listing Send took first.
 */
#include "MailFuzzCase.h"
#include "FuzzInput.h"

#include <Entry.h>
#include <KitExtensions.h>
#include <MailMessage.h>
#include <Outbox.h>

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

const size_t kMaxNames = 8;
const size_t kMaxText = 20000;

// Sorted because readdir promises no order, and the listings from before and after a Send are
// compared as whole vectors. A folder that cannot be opened counts as empty.
std::vector<std::string> FolderNames(const std::string& folder)
{
	std::vector<std::string> names;
	if (DIR* dir = opendir(folder.c_str())) {
		while (dirent* entry = readdir(dir)) {
			if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
				names.push_back(entry->d_name);
		}
		closedir(dir);
	}
	std::sort(names.begin(), names.end());
	return names;
}

std::string ReadWhole(const std::string& path)
{
	std::string text;
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return text;
	char buffer[65536];
	ssize_t got;
	while ((got = read(fd, buffer, sizeof(buffer))) > 0)
		text.append(buffer, got);
	close(fd);
	return text;
}

// The size test comes first so that line[length] exists. The colon must follow the name at once:
// "Topic: x" does not pass for "To".
bool StartsWithName(const std::string& line, const char* name)
{
	size_t length = strlen(name);
	return line.size() > length && strncasecmp(line.c_str(), name, length) == 0
		&& line[length] == ':';
}

// The header lines up to the empty line at start; false when a line is not one of names
// or a continuation of one, or when a name comes twice.
std::string CheckHeaders(const std::string& text, size_t* at,
	const std::vector<const char*>& names, const char* where)
{
	std::vector<int> seen(names.size(), 0);
	bool first = true;
	// Each pass moves *at behind the line it took, the empty one included, so on success *at is
	// the first byte of the body.
	while (*at < text.size()) {
		size_t end = text.find('\n', *at);
		if (end == std::string::npos)
			return std::string(where) + ": the header block does not end";
		std::string line = text.substr(*at, end - *at);
		*at = end + 1;
		if (line.empty())
			return "";
		if (line.size() > 998)
			return std::string(where) + ": a header line of " + std::to_string(line.size())
				+ " bytes: \"" + line.substr(0, 120) + "...\"";
		if (line[0] == ' ' || line[0] == '\t') {
			if (first)
				return std::string(where) + ": the header block starts with a continuation";
			if (line.find_first_not_of(" \t") == std::string::npos)
				return std::string(where) + ": a blank continuation line";
			// A continuation belongs to the field above it, so its text is free and it is not
			// matched against names.
			continue;
		}
		first = false;
		size_t index = 0;
		while (index < names.size() && !StartsWithName(line, names[index]))
			index++;
		if (index == names.size())
			return std::string(where) + ": unexpected header line \"" + line.substr(0, 80) + "\"";
		if (++seen[index] > 1)
			return std::string(where) + ": \"" + names[index] + "\" twice";
	}
	return std::string(where) + ": the header block does not end";
}

} // namespace

MailFuzzCase::MailFuzzCase(const uint8_t* data, size_t size, const std::string& folder)
	:
	fFolder(folder)
{
	std::vector<std::string> fields = FuzzInput(data, size).Split('\0', 2 + kMaxNames);
	// Input with fewer than two fields gets empty ones, so fields[0] and fields[1] exist even for
	// no bytes at all.
	fields.resize(std::max<size_t>(fields.size(), 2));
	to = FuzzInput::Expand(fields[0], kMaxText);
	subject = FuzzInput::Expand(fields[1], kMaxText);
	for (size_t i = 2; i < fields.size(); i++) {
		std::string leaf;
		for (char c : fields[i]) {
			if (c != '/')
				leaf += c;
		}
		leaf.resize(std::min<size_t>(leaf.size(), 255));
		// Compared after slashes are dropped and the name is cut, as different fields can end up
		// alike: "a/b" and "ab" both give "ab". A second one would share the file, and leaves
		// would count one enclosure too many.
		if (leaf.empty() || leaf == "." || leaf == ".."
			|| std::find(leaves.begin(), leaves.end(), leaf) != leaves.end())
			continue;
		std::string path = fFolder + "/" + leaf;
		int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		if (fd < 0)
			continue;
		bool written = write(fd, leaf.data(), leaf.size()) == (ssize_t)leaf.size();
		close(fd);
		if (!written)
			continue;
		leaves.push_back(leaf);
		// Cutting at 255 bytes can split a UTF-8 character, and the input need not be UTF-8 at
		// all. GLib returns a new string, which is freed once copied.
		gchar* valid = g_utf8_make_valid(leaf.data(), leaf.size());
		shown.push_back(valid);
		g_free(valid);
	}
}

MailFuzzCase::~MailFuzzCase()
{
	for (const std::string& leaf : leaves)
		unlink((fFolder + "/" + leaf).c_str());
	Outbox outbox;
	for (const std::string& name : FolderNames(outbox.Folder())) {
		if (std::find(outboxBefore.begin(), outboxBefore.end(), name) == outboxBefore.end())
			unlink((outbox.Folder() + "/" + name).c_str());
	}
}

status_t MailFuzzCase::Send()
{
	Outbox outbox;
	outboxBefore = FolderNames(outbox.Folder());

	BMailMessage message;
	message.AddHeaderField("To: ", to.c_str(), false);
	message.AddHeaderField("Subject: ", subject.c_str(), false);
	for (size_t i = 0; i < leaves.size(); i++) {
		std::string path = fFolder + "/" + leaves[i];
		if (i % 2 == 0) {
			message.AddEnclosure(path.c_str(), false);
		} else {
			entry_ref ref;
			if (get_ref_for_path(path.c_str(), &ref) == B_OK)
				message.AddEnclosure(&ref, false);
		}
	}
	status = message.Send(false, false);
	error = mail_error_text(message);

	outboxAfter = FolderNames(outbox.Folder());
	for (const std::string& name : outboxAfter) {
		if (std::find(outboxBefore.begin(), outboxBefore.end(), name) != outboxBefore.end())
			continue;
		// The queued mail is told by its suffix, and the name without it leads to its record:
		// "abc.eml" asks StatePath for "abc".
		if (name.size() > 4 && name.compare(name.size() - 4, 4, ".eml") == 0) {
			mailPath = outbox.Folder() + "/" + name;
			mail = ReadWhole(mailPath);
			entry.Load(outbox.StatePath(name.substr(0, name.size() - 4)));
		}
	}
	return status;
}

std::string MailFuzzCase::CheckStructure(const std::string& mail, size_t enclosures)
{
	if (mail.find('\r') != std::string::npos)
		return "a carriage return in the mail";
	if (mail.find('\0') != std::string::npos)
		return "a NUL byte in the mail";
	size_t at = 0;
	std::string fault = CheckHeaders(mail, &at, {"From", "To", "Subject", "Date", "Message-ID",
		"MIME-Version", "Content-Type", "Content-Transfer-Encoding"}, "message");
	if (!fault.empty())
		return fault;
	// The newline set in front lets a name match only at the start of a line, the very first line
	// included; name + 1 leaves it out of the message.
	for (const char* name : {"\nTo:", "\nSubject:", "\nFrom:"}) {
		if (("\n" + mail.substr(0, at)).find(name) == std::string::npos)
			return std::string("no ") + (name + 1) + " header";
	}
	if (enclosures == 0)
		return "";

	// The boundary of the top Content-Type field (which may be folded).
	size_t type = ("\n" + mail.substr(0, at)).find("\nContent-Type:");
	// With that extra newline in front, the position found is the offset of the field's first
	// letter in mail itself, 0 if it is the first line.
	if (type == std::string::npos)
		return "no Content-Type";
	std::string field;
	// Joins the field's lines without their newlines, until a line does not start with a blank or
	// the header block ends at at.
	for (size_t end = type; end < at;) {
		size_t next = mail.find('\n', end);
		field += mail.substr(end, next - end);
		end = next + 1;
		if (end >= at || (mail[end] != ' ' && mail[end] != '\t'))
			break;
	}
	size_t quote = field.find("boundary=\"");
	if (quote == std::string::npos)
		return "no boundary";
	// Skips the 10 characters of boundary=" to reach the value.
	quote += 10;
	std::string boundary = field.substr(quote, field.find('"', quote) - quote);
	std::string delimiter = "--" + boundary;
	size_t parts = 0;
	size_t next = mail.find(delimiter + "\n", at);
	while (next != std::string::npos) {
		at = next + delimiter.size() + 1;
		fault = CheckHeaders(mail, &at, {"Content-Type", "Content-Disposition",
			"Content-Transfer-Encoding"}, "part");
		if (!fault.empty())
			return fault;
		parts++;
		size_t end = mail.find("\n" + delimiter, at);
		if (end == std::string::npos)
			return "a part does not end";
		for (size_t i = at; i < end; i++) {
			char c = mail[i];
			if (!isalnum((unsigned char)c) && c != '+' && c != '/' && c != '=' && c != '\n')
				return "a part holds more than base64";
		}
		size_t line = end + 1;
		// Compares all that is left of the mail, so nothing may follow the closing delimiter.
		if (mail.compare(line, std::string::npos, delimiter + "--\n") == 0)
			break;
		if (mail.compare(line, delimiter.size() + 1, delimiter + "\n") != 0)
			return "a part is not followed by a boundary";
		next = line;
	}
	// Only a failed first search leaves npos here; the loop itself sets next to delimiters it has
	// found.
	if (next == std::string::npos)
		return "the mail does not end with its closing boundary";
	if (parts != enclosures)
		return "a mail of " + std::to_string(enclosures) + " enclosures has "
			+ std::to_string(parts) + " parts";
	return "";
}
