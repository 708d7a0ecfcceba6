/*
 * Read runs a Python script on the mail and parses its output, one kind and one hex value per
 * line, into the fields; Structure checks the raw file with MailFuzzCase instead. Hex keeps a
 * value with spaces or line breaks a single word.
 */
#include "MailReadBack.h"
#include "MailFuzzCase.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::string Unhex(const std::string& hex)
{
	std::string text;
	// An empty value is written "-", as >> cannot read an empty word.
	if (hex == "-")
		return text;
	for (size_t i = 0; i + 1 < hex.size(); i += 2)
		text += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
	return text;
}

} // namespace

// Without a "defects" line defects stays -1, so a comparison with 0 fails.
MailReadBack MailReadBack::Read(const MailTestEnv& env, const std::string& path)
{
	RunResult result = env.Run({"/usr/bin/python3", TESSOLT_HARDENING_DIR "/mail_values.py", path});
	EXPECT_EQ(result.status, 0) << result.output;
	MailReadBack mail;
	std::istringstream in(result.output);
	for (std::string line; std::getline(in, line);) {
		std::istringstream words(line);
		std::string kind, value;
		words >> kind >> value;
		if (kind == "header")
			mail.headers.push_back(Unhex(value));
		else if (kind == "to")
			mail.to.push_back(Unhex(value));
		else if (kind == "subject")
			mail.subject = Unhex(value);
		else if (kind == "file")
			mail.files.push_back(Unhex(value));
		else if (kind == "name")
			mail.names.push_back(Unhex(value));
		else if (kind == "defects")
			mail.defects = std::stoi(value);
	}
	return mail;
}

std::string MailReadBack::Structure(const std::string& path, size_t enclosures)
{
	std::string raw = MailTestEnv::ReadFile(path);
	std::string text;
	for (size_t i = 0; i < raw.size(); i++) {
		// Only the CR of a CRLF goes; a lone CR stays for the check to see.
		if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
			continue;
		text += raw[i];
	}
	return MailFuzzCase::CheckStructure(text, enclosures);
}
