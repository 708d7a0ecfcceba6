#pragma once

#include <SubmissionServer.h>

#include <string>

// The submission servers of large mail providers, by the domain of their addresses.
class ProviderTable {
public:
	// domain in lower case; false when it is not a known provider's.
	static bool Find(const std::string& domain, SubmissionServer* server);
	// The same for a domain of its own whose mail a provider takes: by the host of its MX
	// record, in lower case.
	static bool FindByMailHost(const std::string& host, SubmissionServer* server);
};
