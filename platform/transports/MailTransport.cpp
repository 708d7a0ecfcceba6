/*
 * Gives transports their default behaviour and picks the one the settings name. Create returns a
 * new object that the caller has to delete, or NULL when the settings resolve to no transport.
 */
#include <MailTransport.h>

#include <MailSettings.h>
#include <SendmailTransport.h>
#include <SmtpSession.h>
#include <SmtpTransport.h>

MailTransport::~MailTransport()
{
}

// For transports that need the whole mail: nothing is read from the file, and neither error nor
// permanent is set.
status_t MailTransport::Stream(const OutboxEntry&, int, const std::function<StreamState()>&,
	std::string*, bool*)
{
	return B_UNSUPPORTED;
}

void MailTransport::EndSession()
{
}

void MailTransport::Prepare()
{
	SmtpSession::StartLibrary();
}

MailTransport* MailTransport::Create(const MailSettings& settings, std::string* error)
{
	switch (settings.ResolveTransport(error)) {
		case MailSettings::kSendmail:
			return new SendmailTransport(settings.SendmailProgram());
		case MailSettings::kSmtp:
			return new SmtpTransport(settings);
		case MailSettings::kNoTransport:
			break;
	}
	return NULL;
}
