#pragma once

#include <KitExtensions.h>
#include <MailMessage.h>
#include <QueuedMail.h>
#include <SupportDefs.h>

#include <gmime/gmime.h>

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

class OutputFile;
class TypeSniffer;

// Builds one mail: GMime makes the structure and every header; the enclosures are read in
// large chunks and base64-encoded straight into the output, so memory stays flat however
// large they are.
class MailComposer : public QueuedMail {
public:
	// Only once GMimeSetup::Init() gave B_OK: GMime is opened at its first use.
	MailComposer();
	~MailComposer() override;

	// No address leaves out From: the local mail system adds its own.
	void SetSender(const std::string& name, const std::string& address);
	// Message-ID's domain (the machine's full name unless set); "" leaves it to the mail system.
	void SetMessageIdDomain(const std::string& domain);
	// A checked header field. To, Cc and Bcc are read as address lists (their addresses are
	// the envelope's recipients; Bcc is not written); Subject and others as UTF-8 text.
	status_t AddField(const std::string& name, const std::string& text, std::string* error);
	void SetContent(const std::string& text);
	void AddEnclosure(const std::string& path, const std::string& leaf);
	// The types of the enclosures, in their order, looked at since before the composer was
	// made; without them the composer looks itself.
	void SetTypes(std::unique_ptr<TypeSniffer> types);
	void SetProgressHook(mail_progress_hook hook, void* cookie);

	const std::vector<std::string>& Recipients() const override { return fRecipients; }
	const std::string& Subject() const override { return fSubject; }
	const std::string& MessageId() const { return fMessageId; }
	// The exact size of the mail as it travels (each line end CRLF), known before it is
	// written; what WriteTo writes then has this size or fails.
	off_t WireSize() override;

	// Writes the whole mail. On a fault, error says what went wrong and outputFault tells a
	// fault of the output from one of an enclosure.
	status_t WriteTo(OutputFile& output, std::string* error, bool* outputFault) override;

private:
	struct Enclosure;

	// Builds every header and part header, and takes the enclosures' sizes.
	void Plan();
	status_t WriteEnclosure(OutputFile& output, size_t index, std::string* error,
		bool* outputFault);
	// The file as it was read before, when it has not changed since; false when it has.
	bool WriteKept(OutputFile& output, Enclosure& enclosure, bool* outputFault);
	std::string PartHeaders(const std::string& type, const std::string& leaf);
	void Report(off_t read, bool last);

	struct Enclosure {
		std::string path;
		std::string leaf;
		std::string head; // its part's boundary line and headers
		off_t size = 0;
		// The whole file, read when its type was looked at, and its status then.
		std::string content;
		struct stat status;
		bool kept = false;
	};

	GMimeMessage* fMessage;
	std::vector<Enclosure> fEnclosures;
	std::unique_ptr<TypeSniffer> fTypes;
	std::vector<std::string> fRecipients;
	std::string fContent;
	bool fHasContent = false;
	std::string fSubject;
	std::string fMessageId;
	bool fPlanned = false;
	std::string fHead; // all before the first enclosure (the whole mail when there is none)
	std::string fEnd;
	off_t fWireSize = 0;
	std::vector<uint8> fInput;
	mail_progress_hook fProgressHook = nullptr;
	void* fProgressCookie = nullptr;
	off_t fTotal = 0;
	off_t fRead = 0;
	off_t fReported = 0;
};
