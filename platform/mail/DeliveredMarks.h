#pragma once

#include <string>

// Mails the server took whose outbox record could not say so (a home gone read-only): noted in
// the runtime folder, which lasts the session, so that a daemon started after this one ended
// does not send them again. A mark goes once the record is written.
class DeliveredMarks {
public:
	explicit DeliveredMarks(const std::string& outboxFolder);

	bool Add(const std::string& id) const;
	bool Has(const std::string& id) const;
	void Remove(const std::string& id) const;

private:
	bool Ready() const;
	std::string Path(const std::string& id) const;

	std::string fOutbox;
};
