/*
 * Tries a mail server through the settings tool, run as a child process, and holds both ends of
 * the text protocol between them. Run finds the secret, writes the settings as a request, and
 * feeds each answer line to Take, which fills the result fields; the tool's status line becomes
 * the return value. ReadRequest undoes Request, and FromOneLine undoes OneLine, so each pair must
 * change together.
 */
#include <ProbeClient.h>

#include <SettingsTool.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Beyond the probe's own timeout: the tool's start and its last words.
const int kGraceSeconds = 10;

void Wipe(std::string* text)
{
	// Overwritten before clear, which by itself only sets the length and leaves the characters in
	// memory.
	std::fill(text->begin(), text->end(), '\0');
	text->clear();
}

} // namespace

ProbeClient::ProbeClient(const MailSettings& settings)
	: fSettings(settings)
{
}

std::string ProbeClient::Request(const MailSettings& settings, const std::string& secret)
{
	std::string request;
	for (const std::string& key : MailSettings::Keys()) {
		// The secret is found here; the tool only tries it.
		if (key == "password" || key == "password-command" || !settings.Has(key))
			continue;
		request += key + "=" + settings.Get(key) + "\n";
	}
	if (!secret.empty())
		request += "password=" + secret + "\n";
	// The closing line lets the reader tell a complete request from one that was cut off. A server
	// and a secret give "server=a\npassword=b\nend\n", with no blanks around '='.
	return request + "end\n";
}

status_t ProbeClient::ReadRequest(FILE* input, MailSettings* settings, std::string* error)
{
	char buffer[4096];
	status_t status = B_OK;
	bool ended = false;
	while (!ended && fgets(buffer, sizeof(buffer), input) != NULL) {
		std::string line = buffer;
		// Any line may be the one with the password, so the buffer is zeroed as soon as it is
		// copied.
		memset(buffer, 0, sizeof(buffer));
		// fgets leaves out the line break when a line does not fit: up to 4094 characters and the
		// break do.
		if (line.empty() || line.back() != '\n') {
			*error = "A line of the request is too long.";
			status = B_BAD_VALUE;
		} else {
			line.pop_back();
			// Only the first '=' separates, so "password=a=b" sets the password "a=b".
			size_t equals = line.find('=');
			if (line == "end")
				ended = true;
			else if (equals == std::string::npos) {
				*error = "The request line \"" + line + "\" is not key=value.";
				status = B_BAD_VALUE;
			} else if (status == B_OK) {
				status = settings->Set(line.substr(0, equals), line.substr(equals + 1), error);
			}
		}
		Wipe(&line);
		if (status != B_OK)
			return status;
	}
	if (!ended) {
		*error = "The request ended before its line \"end\".";
		return B_BAD_VALUE;
	}
	return B_OK;
}

std::string ProbeClient::OneLine(const std::string& text)
{
	std::string line;
	for (char c : text) {
		if (c == '\n')
			line += "\\n";
		else if (c == '\\')
			line += "\\\\";
		else
			line += c;
	}
	return line;
}

namespace {

// The text of a line OneLine made.
std::string FromOneLine(const std::string& line)
{
	std::string text;
	for (size_t i = 0; i < line.size(); i++) {
		// Each pair is used up together, so \\n gives a backslash and an n. A lone backslash at
		// the end is kept.
		if (line[i] == '\\' && i + 1 < line.size())
			text += line[++i] == 'n' ? '\n' : line[i];
		else
			text += line[i];
	}
	return text;
}

} // namespace

void ProbeClient::Take(const std::string& line)
{
	// A name without a blank has an empty value, which counts as no for the flags. Names not
	// listed here are ignored.
	size_t space = line.find(' ');
	std::string name = line.substr(0, space);
	std::string value = space == std::string::npos ? "" : line.substr(space + 1);
	bool yes = value == "1";
	if (name == "connected") {
		fConnected = yes;
	} else if (name == "encrypted") {
		fEncrypted = yes;
	} else if (name == "offers-starttls") {
		fOffersStartTLS = yes;
	} else if (name == "tried-login") {
		fTriedLogin = yes;
	} else if (name == "logged-in") {
		fLoggedIn = yes;
	} else if (name == "announces-size") {
		fAnnouncesSize = yes;
	} else if (name == "size-limit") {
		fSizeLimit = strtoll(value.c_str(), NULL, 10);
	} else if (name == "auth-mechanism") {
		// Comes once for each mechanism, so it adds up; Run empties the list before a new try.
		fAuthMechanisms.push_back(value);
	} else if (name == "sender") {
		// The line itself says that a sender was tried; whether it was taken comes in a line of
		// its own.
		fSenderTried = true;
		fSender = FromOneLine(value);
	} else if (name == "sender-taken") {
		fSenderTaken = yes;
	} else if (name == "certificate-untrusted") {
		fCertificateUntrusted = yes;
	} else if (name == "certificate-changed") {
		fCertificateChanged = yes;
	} else if (name == "certificate-issuer") {
		fCertificate.issuer = FromOneLine(value);
	} else if (name == "certificate-names") {
		fCertificate.names = FromOneLine(value);
	} else if (name == "certificate-until") {
		fCertificate.validUntil = value;
	} else if (name == "certificate-expired") {
		fCertificate.expired = yes;
	} else if (name == "certificate-fingerprint") {
		fCertificate.fingerprint = value;
	} else if (name == "error") {
		fError = FromOneLine(value);
	}
}

status_t ProbeClient::Run()
{
	// Cleared first, so that a second Run shows nothing of the one before, even when it fails
	// early.
	fConnected = fEncrypted = fOffersStartTLS = fTriedLogin = fLoggedIn = false;
	fAnnouncesSize = false;
	fSizeLimit = 0;
	fAuthMechanisms.clear();
	fSenderTried = fSenderTaken = false;
	fSender.clear();
	fCertificateUntrusted = fCertificateChanged = false;
	fCertificate = Certificate();
	fError.clear();
	std::string secret;
	// Without a login no password is fetched, which also means no password command is run. The
	// request then has no password line.
	if (!fSkipLogin && !fSettings.Get("login").empty()) {
		bool lasting = true;
		status_t status = fSettings.Password(&secret, &fError, &lasting);
		if (status != B_OK)
			return status;
	}
	std::string request = Request(fSettings, secret);
	Wipe(&secret);
	std::vector<std::string> arguments = {"probe", "--timeout", std::to_string(fTimeout)};
	if (fSkipLogin)
		arguments.push_back("--skip-login");
	if (MailSettings::CommandHints())
		arguments.push_back("--command-hints");
	std::string output;
	std::string said;
	std::string fault;
	int exitCode = -1;
	// The tool gets its own timeout plus the grace, 30 seconds with the default 20, so it can
	// normally report a time-out itself.
	status_t ran = SettingsTool::Run(arguments, request, fTimeout + kGraceSeconds, &output,
		&said, &exitCode, &fault);
	Wipe(&request);
	if (ran != B_OK) {
		fError = "The server cannot be tried: " + fault + ".";
		return ran;
	}
	status_t status = B_ERROR;
	bool told = false;
	size_t start = 0;
	while (start < output.size()) {
		size_t end = output.find('\n', start);
		// A last line without a break is still read; start then passes the end and the loop stops.
		if (end == std::string::npos)
			end = output.size();
		std::string line = output.substr(start, end - start);
		start = end + 1;
		if (line.compare(0, 7, "status ") == 0) {
			status = strtol(line.c_str() + 7, NULL, 10);
			told = true;
		} else {
			Take(line);
		}
	}
	// A status line counts only if the tool also exited with 0; otherwise its messages become the
	// error.
	if (exitCode != 0 || !told) {
		// The sentence gets its own full stop: "no route.\n" is cut to "no route" before one is
		// added.
		while (!said.empty() && (said.back() == '\n' || said.back() == '.'))
			said.pop_back();
		fError = "The server cannot be tried: " + (said.empty()
			? std::string("tessolt-mail-settings gave no answer") : said) + ".";
		return B_ERROR;
	}
	return status;
}
