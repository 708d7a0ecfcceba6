#pragma once

#include <SupportDefs.h>

#include <string>
#include <vector>

struct entry_ref;

// Text encodings for AddContent; the text is taken as UTF-8 whatever is passed.
enum {
	B_MAIL_UTF8_CONVERSION = 0xffff,
};

// One outgoing mail. Send writes it into the outbox, <home>/mail/out/, and the mail daemon
// (tessolt-maild) delivers it through the transport set with tessolt-mail-settings.
class BMailMessage {
public:
	BMailMessage();
	virtual ~BMailMessage();

	// name as "To: ", "Subject: ", "Cc", ...: the colon and blanks around it are dropped.
	// A second "To", "Cc" or "Bcc" adds its addresses to the first unless clobber is set;
	// any other field replaces an earlier one of the same name.
	status_t AddHeaderField(const char* name, const char* text, bool clobber = false);
	// The file is read by Send; clobber replaces an enclosure of the same leaf name.
	status_t AddEnclosure(entry_ref* ref, bool clobber = false);
	status_t AddEnclosure(const char* path, bool clobber = false);
	// A text body before the enclosures; clobber replaces the text added so far.
	status_t AddContent(const char* text, int32 length,
		uint32 encoding = B_MAIL_UTF8_CONVERSION, bool clobber = false);

	// Composes the mail into the outbox; all enclosures have been read when it returns.
	// sendNow starts the mail daemon; removeWhenSent deletes the mail once delivered
	// instead of keeping it in <home>/mail/sent/.
	status_t Send(bool sendNow = false, bool removeWhenSent = false);

private:
	// Our additions, declared in KitExtensions.h.
	friend const char* mail_error_text(const BMailMessage& mail);
	friend void set_mail_progress_hook(BMailMessage& mail,
		void (*hook)(off_t done, off_t total, void* cookie), void* cookie);

	struct Field {
		std::string name;
		std::string text;
	};
	struct Enclosure {
		std::string path;
		std::string leaf;
	};

	status_t Fail(status_t status, const std::string& text);
	status_t Succeed();
	status_t AddEnclosurePath(const std::string& path, const std::string& leaf, bool clobber);

	std::vector<Field> fFields;
	std::vector<Enclosure> fEnclosures;
	std::string fContent;
	// The first fault of the Add calls; Send refuses the mail with it.
	status_t fFault = B_OK;
	std::string fFaultText;
	std::string fErrorText;
	void (*fProgressHook)(off_t done, off_t total, void* cookie) = nullptr;
	void* fProgressCookie = nullptr;
};
