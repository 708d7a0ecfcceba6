#pragma once

#include <SupportDefs.h>

#include <string>

// A server that takes mail for submission, and where its address came from.
struct SubmissionServer {
	enum Source {
		kNotFound,
		kProviderTable, // the built-in list of large providers
		kDnsRecord,     // the domain's _submissions._tcp or _submission._tcp record
		kMailHost,      // the domain's mail goes to a large provider (its MX record)
		kGuess,         // smtp.<domain> or mail.<domain> answered on a submission port
		kNoAnswer,      // none found: the name servers did not answer
	};

	std::string host;
	uint16 port = 0;
	std::string security; // "tls" or "starttls", as in the mail settings
	Source source = kNotFound;
	// A word for the user about this provider ("" for none).
	std::string note;
};
