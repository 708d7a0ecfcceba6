#pragma once

#include <string>

// Mails the server took whose outbox record could not say so (a home gone read-only): noted
// outside the home, in /var/tmp/tessolt-delivered-<uid> (kept over a reboot, the same for
// every session; refused unless it is the user's own and closed to others), so that no later
// daemon sends them again. A mark goes once the record is written.
class DeliveredMarks {
public:
	explicit DeliveredMarks(const std::string& outboxFolder);

	// True once the mark is on the disk.
	bool Add(const std::string& id) const;
	bool Has(const std::string& id) const;
	void Remove(const std::string& id) const;

	static std::string Folder();

private:
	std::string Key() const;

	std::string fOutbox;
};
