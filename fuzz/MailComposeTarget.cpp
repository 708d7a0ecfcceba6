#include "FuzzCheck.h"
#include "FuzzHome.h"
#include "FuzzTargets.h"
#include "MailFuzzCase.h"

#include <AddressParser.h>

#include <algorithm>

// Send either refuses the mail, with a reason and nothing left in the outbox, or queues one
// whose header block holds only the fields the mail service writes: no text given as To,
// Subject or a file name can start a header line of its own.
int FuzzMailCompose(const uint8_t* data, size_t size)
{
	const FuzzHome& home = FuzzHome::Get();
	MailFuzzCase test(data, size, home.Path("files"));
	test.Send();
	if (test.status != B_OK) {
		FUZZ_CHECK(!test.error.empty(), "a refusal without a reason");
		FUZZ_CHECK(test.outboxAfter == test.outboxBefore, "a refused mail left %zu files",
			test.outboxAfter.size() - test.outboxBefore.size());
		return 0;
	}
	FUZZ_CHECK(test.error.empty(), "a sent mail with the error \"%s\"", test.error.c_str());
	FUZZ_CHECK(!test.mailPath.empty(), "Send succeeded but queued no mail");
	FUZZ_CHECK(test.outboxAfter.size() == test.outboxBefore.size() + 2,
		"the outbox grew by %zu files", test.outboxAfter.size() - test.outboxBefore.size());
	std::string fault = MailFuzzCase::CheckStructure(test.mail, test.leaves.size());
	FUZZ_CHECK(fault.empty(), "%s", fault.c_str());

	FUZZ_CHECK(!test.entry.fRecipients.empty(), "a queued mail without recipients");
	for (const std::string& recipient : test.entry.fRecipients) {
		FUZZ_CHECK(AddressParser::IsValidAddress(recipient), "the envelope recipient \"%s\"",
			recipient.c_str());
	}
	FUZZ_CHECK(test.entry.fSubject.find_first_of("\r\n") == std::string::npos,
		"a line break in the record's subject");
	return 0;
}
