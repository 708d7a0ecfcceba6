#pragma once

#include <MailSettings.h>
#include <ProbeResult.h>
#include <SupportDefs.h>

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

// SmtpProbe for a program that does not link the SMTP library: "tessolt-mail-settings probe"
// runs it and prints what it found, one line each. The settings (with the secret for the
// login) go to it through a pipe, never its arguments.
class ProbeClient : public ProbeResult {
public:
	explicit ProbeClient(const MailSettings& settings);

	// The whole try may take this long (20 seconds unless set).
	void SetTimeout(int seconds) { fTimeout = seconds; }
	// Only greets (and encrypts): enough to learn what the server announces.
	void SkipLogin() { fSkipLogin = true; }
	// As SmtpProbe::Run.
	status_t Run();


	// What the tool reads: "key = value" lines of the settings to try, the password the one
	// to log in with, then a line "end".
	static std::string Request(const MailSettings& settings, const std::string& secret);
	// The tool's side: the settings from the request; B_BAD_VALUE with *error when they are
	// not usable.
	static status_t ReadRequest(FILE* input, MailSettings* settings, std::string* error);
	// A text on one answer line: a line break as \n, a backslash as \\.
	static std::string OneLine(const std::string& text);

private:
	void Take(const std::string& line);

	MailSettings fSettings;
	int fTimeout = 20;
	bool fSkipLogin = false;
};
