#pragma once

#include <SubmissionServer.h>

#include <string>

// Finds the submission server for an e-mail address: the provider table first, then the
// domain's SRV records (_submissions._tcp for implicit TLS, _submission._tcp for STARTTLS),
// the first of their targets that exists and answers, with a note for those passed over and
// for one in another domain; then its MX records when they name a large provider's mail
// hosts, then smtp.<domain> and mail.<domain> that take connections on 465 or 587. Each step
// may wait on the network for a few seconds: call it off the window's thread. Name servers
// that do not answer stop it at the records, found as kNoAnswer.
class ServerDiscovery {
public:
	// The domain of an address in lower case, "" when it has none.
	static std::string DomainOf(const std::string& address);

	static SubmissionServer Find(const std::string& address);

	static bool FromProviderTable(const std::string& domain, SubmissionServer* server);
	static bool FromDnsRecords(const std::string& domain, SubmissionServer* server);
	static bool FromMailHosts(const std::string& domain, SubmissionServer* server);
	static bool FromGuesses(const std::string& domain, SubmissionServer* server);
};
