/*
 * Finds the submission server for a mail address by trying sources in turn, from the surest to the
 * least sure. Find() takes the domain from the address, then asks the provider table, the domain's
 * SRV records, the provider table again by MX host, and last tries common host names. Each step
 * fills the caller's SubmissionServer and returns true when it has found one, which ends the
 * search. Servers from SRV records and guesses are taken only after a TCP connection to them
 * succeeded; those from the provider table are not tried. Name servers that do not answer end the
 * search early.
 */
#include <ServerDiscovery.h>

#include <ProviderTable.h>

#include "ResolvCalls.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// How long the connection tries of the guesses may take together.
const int kConnectMilliseconds = 3000;

struct ServiceRecord {
	std::string target;
	uint16 port;
	uint16 priority;
	uint16 weight;
};

// The usable SRV records of name, best first. A target of "." says the service is not offered.
// silent tells when the name servers did not answer at all.
std::vector<ServiceRecord> QueryServices(res_state state, const std::string& name, bool* silent)
{
	std::vector<ServiceRecord> records;
	unsigned char answer[4096];
	int length = res_nquery(state, name.c_str(), ns_c_in, ns_t_srv, answer, sizeof(answer));
	*silent = length < 0 && state->res_h_errno == TRY_AGAIN;
	if (length <= 0)
		return records;
	ns_msg message;
	// The length can exceed the buffer when the answer was cut off, so it is capped to the bytes
	// that are really there before parsing.
	if (ns_initparse(answer, std::min(length, int(sizeof(answer))), &message) != 0)
		return records;
	for (int i = 0; i < ns_msg_count(message, ns_s_an); i++) {
		ns_rr record;
		// Priority, weight and port take two bytes each and the shortest name one, so an SRV
		// record with fewer than 7 bytes cannot be read.
		if (ns_parserr(&message, ns_s_an, i, &record) != 0 || ns_rr_type(record) != ns_t_srv
			|| ns_rr_rdlen(record) < 7)
			continue;
		const unsigned char* data = ns_rr_rdata(record);
		ServiceRecord service;
		service.priority = ns_get16(data);
		service.weight = ns_get16(data + 2);
		service.port = ns_get16(data + 4);
		char target[NS_MAXDNAME];
		if (ns_name_uncompress(ns_msg_base(message), ns_msg_end(message), data + 6, target,
				sizeof(target)) < 0)
			continue;
		service.target = target;
		// Drops the root dot. A target of "." becomes empty this way and is skipped below, as is
		// port 0.
		while (!service.target.empty() && service.target.back() == '.')
			service.target.pop_back();
		if (service.target.empty() || service.port == 0)
			continue;
		records.push_back(service);
	}
	std::stable_sort(records.begin(), records.end(), [](const ServiceRecord& a, const ServiceRecord& b) {
		// Lower priority comes first, and within one priority the higher weight. Records with
		// priority and weight (20, 0), (10, 5) and (10, 60) end up as (10, 60), (10, 5), (20, 0).
		return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
	});
	return records;
}

// The hosts of the MX records of domain, in the order of their preference.
std::vector<std::string> QueryMailHosts(res_state state, const std::string& domain)
{
	std::vector<std::pair<uint16, std::string>> hosts;
	unsigned char answer[4096];
	int length = res_nquery(state, domain.c_str(), ns_c_in, ns_t_mx, answer, sizeof(answer));
	ns_msg message;
	if (length <= 0 || ns_initparse(answer, std::min(length, int(sizeof(answer))), &message) != 0)
		return {};
	for (int i = 0; i < ns_msg_count(message, ns_s_an); i++) {
		ns_rr record;
		// Two bytes of preference and a name of at least one byte make 3.
		if (ns_parserr(&message, ns_s_an, i, &record) != 0 || ns_rr_type(record) != ns_t_mx
			|| ns_rr_rdlen(record) < 3)
			continue;
		const unsigned char* data = ns_rr_rdata(record);
		char host[NS_MAXDNAME];
		if (ns_name_uncompress(ns_msg_base(message), ns_msg_end(message), data + 2, host,
				sizeof(host)) < 0)
			continue;
		std::string name = host;
		// FindByMailHost() expects lower case and a host without the root dot, so both are settled
		// here.
		for (char& c : name)
			c = tolower((unsigned char)c);
		while (!name.empty() && name.back() == '.')
			name.pop_back();
		hosts.push_back({ns_get16(data), name});
	}
	std::stable_sort(hosts.begin(), hosts.end(), [](const auto& a, const auto& b) {
		return a.first < b.first;
	});
	std::vector<std::string> names;
	for (const auto& host : hosts)
		names.push_back(host.second);
	return names;
}

// A resolver state that gives up soon: a domain without records should not hold up the rest.
bool StartResolver(struct __res_state* state)
{
	*state = {};
	// Load() has to succeed before anything is parsed: the ns_ calls in the two query functions go
	// through the table it fills. Only after true does the caller have a state to close with
	// res_nclose().
	if (ResolvCalls::Load() != B_OK || res_ninit(state) != 0)
		return false;
	state->retrans = 2;
	state->retry = 1;
	return true;
}

// One connection try of FromGuesses(). With fd >= 0 and connected false it is still open; fd == -1
// means it never started or has failed; connected means it was taken, with fd still to be closed.
struct Attempt {
	std::string host;
	uint16 port;
	int fd = -1;
	bool connected = false;
};

// The addresses of host with the port, or NULL.
struct addrinfo* Resolve(const std::string& host, uint16 port)
{
	struct addrinfo hints = {};
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	struct addrinfo* found = NULL;
	if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
		return NULL;
	return found;
}

// Starts a non-blocking connection to the first of the addresses that takes one, on port.
int StartConnect(const struct addrinfo* addresses, uint16 port)
{
	int fd = -1;
	for (const struct addrinfo* a = addresses; a != NULL && fd < 0; a = a->ai_next) {
		struct sockaddr_storage address;
		// The port is set in a copy, so one address list can serve several ports.
		memcpy(&address, a->ai_addr, a->ai_addrlen);
		if (address.ss_family == AF_INET)
			reinterpret_cast<struct sockaddr_in*>(&address)->sin_port = htons(port);
		else if (address.ss_family == AF_INET6)
			reinterpret_cast<struct sockaddr_in6*>(&address)->sin6_port = htons(port);
		else
			continue;
		fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
		if (fd < 0)
			continue;
		// A non-blocking connect normally reports EINPROGRESS; its outcome is read later with
		// poll() and SO_ERROR. With any other error the next address gets its turn.
		if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), a->ai_addrlen) != 0
			&& errno != EINPROGRESS) {
			close(fd);
			fd = -1;
		}
	}
	return fd;
}

// Whether a connection to addresses on port is taken within milliseconds.
bool Answers(const struct addrinfo* addresses, uint16 port, int milliseconds)
{
	int fd = StartConnect(addresses, port);
	if (fd < 0)
		return false;
	struct pollfd polled = {fd, POLLOUT, 0};
	// Stays ETIMEDOUT when poll() runs out of time or fails, so only a connection confirmed by
	// SO_ERROR being 0 counts as an answer.
	int fault = ETIMEDOUT;
	if (poll(&polled, 1, milliseconds) > 0) {
		socklen_t size = sizeof(fault);
		getsockopt(fd, SOL_SOCKET, SO_ERROR, &fault, &size);
	}
	close(fd);
	return fault == 0;
}

// Whether host is domain or a name within it.
bool InDomain(std::string host, const std::string& domain)
{
	for (char& c : host)
		c = tolower((unsigned char)c);
	// The dot before the suffix matters: for example.org (11 characters), smtp.example.org (16)
	// has a dot at index 16 - 11 - 1 = 4 and is within it, while badexample.org (14) has a "d" at
	// index 2 and is not.
	return host == domain || (host.size() > domain.size()
		&& host.compare(host.size() - domain.size(), domain.size(), domain) == 0
		&& host[host.size() - domain.size() - 1] == '.');
}

} // namespace

std::string ServerDiscovery::DomainOf(const std::string& address)
{
	size_t at = address.rfind('@');
	if (at == std::string::npos)
		return "";
	std::string domain = address.substr(at + 1);
	while (!domain.empty() && (domain.back() == '.' || domain.back() == '>' || isspace((unsigned char)domain.back())))
		domain.pop_back();
	for (char& c : domain) {
		// One character other than a letter, digit, dot or hyphen rejects the whole domain, as it
		// goes on into DNS queries and host names.
		if (!isalnum((unsigned char)c) && c != '.' && c != '-')
			return "";
		c = tolower((unsigned char)c);
	}
	// An empty domain has no dot either, so the first test also keeps domain[0] from being read on
	// it.
	if (domain.find('.') == std::string::npos || domain[0] == '.' || domain[0] == '-')
		return "";
	return domain;
}

SubmissionServer ServerDiscovery::Find(const std::string& address)
{
	SubmissionServer server;
	std::string domain = DomainOf(address);
	if (domain.empty())
		return server;
	// The table comes first, as it needs no query for the domain's records.
	if (FromProviderTable(domain, &server) || FromDnsRecords(domain, &server))
		return server;
	// FromDnsRecords() returned false but left this mark: the MX query and the guesses would wait
	// on the same silent name servers. The caller gets a result with nothing but the source set,
	// which tells this case from a domain without a known server.
	if (server.source == SubmissionServer::kNoAnswer) {
		SubmissionServer none;
		none.source = SubmissionServer::kNoAnswer;
		return none;
	}
	if (FromMailHosts(domain, &server) || FromGuesses(domain, &server))
		return server;
	return SubmissionServer();
}

bool ServerDiscovery::FromProviderTable(const std::string& domain, SubmissionServer* server)
{
	return ProviderTable::Find(domain, server);
}

bool ServerDiscovery::FromDnsRecords(const std::string& domain, SubmissionServer* server)
{
	struct __res_state state;
	if (!StartResolver(&state))
		return false;
	bool found = false;
	// Collects what was wrong with the targets passed over. It reaches the caller only with a
	// server that was found; otherwise it is dropped.
	std::string notes;
	// Implicit TLS first: nothing crosses the network before encryption.
	for (const char* service : {"_submissions._tcp.", "_submission._tcp."}) {
		// Each target in the records' order: one that does not exist or answer is passed over.
		bool silent = false;
		std::vector<ServiceRecord> records = QueryServices(&state, service + domain, &silent);
		if (silent) {
			// Nothing else can be looked up either: said now, not after every other try.
			server->source = SubmissionServer::kNoAnswer;
			break;
		}
		for (const ServiceRecord& record : records) {
			struct addrinfo* addresses = Resolve(record.target, record.port);
			if (addresses == NULL) {
				notes += "The server " + record.target + " that the domain's records name does "
					"not exist. ";
				continue;
			}
			// Each target gets the full wait of its own here, unlike the guesses, which share one
			// deadline.
			bool answers = Answers(addresses, record.port, kConnectMilliseconds);
			freeaddrinfo(addresses);
			if (!answers) {
				notes += "The server " + record.target + " does not answer on port "
					+ std::to_string(record.port) + ". ";
				continue;
			}
			server->host = record.target;
			server->port = record.port;
			// The service name decides the security, not the port: a _submissions record on an
			// unusual port still means TLS from the start.
			server->security = strcmp(service, "_submissions._tcp.") == 0 ? "tls" : "starttls";
			server->source = SubmissionServer::kDnsRecord;
			// The server is still taken; the note only lets the user see that the records lead
			// elsewhere.
			if (!InDomain(record.target, domain)) {
				notes += "The server " + record.target + " is in another domain than "
					+ domain + ". ";
			}
			// Every note ends with a space to part it from the next, so the last one is trimmed.
			while (!notes.empty() && notes.back() == ' ')
				notes.pop_back();
			server->note = notes;
			found = true;
			break;
		}
		if (found)
			break;
	}
	res_nclose(&state);
	return found;
}

bool ServerDiscovery::FromMailHosts(const std::string& domain, SubmissionServer* server)
{
	struct __res_state state;
	if (!StartResolver(&state))
		return false;
	bool found = false;
	// Hosts come in order of preference, so the most preferred one that the table knows decides.
	for (const std::string& host : QueryMailHosts(&state, domain)) {
		if (ProviderTable::FindByMailHost(host, server)) {
			found = true;
			break;
		}
	}
	res_nclose(&state);
	return found;
}

bool ServerDiscovery::FromGuesses(const std::string& domain, SubmissionServer* server)
{
	// In the order they are preferred; all are tried at once.
	std::vector<Attempt> attempts;
	for (const char* prefix : {"smtp.", "mail."}) {
		std::string host = prefix + domain;
		// Port 0 is a placeholder: StartConnect() puts in the real one, so one lookup serves both
		// ports. If the name does not resolve, the list is NULL and both attempts get fd -1.
		struct addrinfo* addresses = Resolve(host, 0);
		for (uint16 port : {465, 587}) {
			// The order of this list is the ranking: smtp. on 465, smtp. on 587, mail. on 465,
			// mail. on 587. Both loops below rely on it.
			attempts.push_back({host, port});
			attempts.back().fd = StartConnect(addresses, port);
		}
		if (addresses != NULL)
			freeaddrinfo(addresses);
	}

	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectMilliseconds);
	for (;;) {
		// The best one that could still answer decides: stop once it has, or none can.
		const Attempt* best = NULL;
		for (const Attempt& attempt : attempts) {
			// Failed attempts are skipped, so best is the highest-ranked one not ruled out. If
			// smtp. on 587 has connected while 465 is still open, the loop goes on waiting for 465
			// until it is settled or the deadline passes.
			if (attempt.connected || attempt.fd >= 0) {
				best = &attempt;
				break;
			}
		}
		if (best == NULL || best->connected)
			break;
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
			deadline - std::chrono::steady_clock::now()).count();
		if (left <= 0)
			break;
		std::vector<struct pollfd> polled;
		for (const Attempt& attempt : attempts) {
			// Connected sockets stay out: they are writable at once, and poll() would return
			// without waiting.
			if (attempt.fd >= 0 && !attempt.connected)
				polled.push_back({attempt.fd, POLLOUT, 0});
		}
		// After EINTR the revents are still 0 as set above, so nothing is settled and the next
		// round polls with the time that is left.
		if (poll(polled.data(), polled.size(), int(left)) < 0 && errno != EINTR)
			break;
		for (Attempt& attempt : attempts) {
			if (attempt.fd < 0 || attempt.connected)
				continue;
			for (const struct pollfd& p : polled) {
				if (p.fd != attempt.fd || p.revents == 0)
					continue;
				int fault = 0;
				socklen_t size = sizeof(fault);
				getsockopt(attempt.fd, SOL_SOCKET, SO_ERROR, &fault, &size);
				// A socket also becomes ready when its connection fails; SO_ERROR tells the two
				// apart.
				if (fault == 0) {
					attempt.connected = true;
				} else {
					close(attempt.fd);
					attempt.fd = -1;
				}
			}
		}
	}

	bool found = false;
	for (Attempt& attempt : attempts) {
		// Takes the first connected attempt in ranking order, also when the deadline ended the
		// wait for a better one. The loop runs on to the end because every descriptor still open
		// has to be closed.
		if (attempt.connected && !found) {
			server->host = attempt.host;
			server->port = attempt.port;
			server->security = attempt.port == 465 ? "tls" : "starttls";
			server->source = SubmissionServer::kGuess;
			server->note.clear();
			found = true;
		}
		if (attempt.fd >= 0)
			close(attempt.fd);
	}
	return found;
}
