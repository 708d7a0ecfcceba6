#pragma once

#include <SupportDefs.h>

#include <string>

struct NoticeWaiting;

// A notification on the desktop, through the notification server of the session bus
// (org.freedesktop.Notifications). One is shown per subject: a later notice about the same
// subject (a mail, a server) replaces the earlier one, also from another process, through a
// small list in the runtime folder. The texts are plain; they go as markup, escaped, only to a
// server that reads markup. Only the mail daemon's "notice" command links this (GIO).
class DesktopNotice {
public:
	enum {
		kRetry = 1 << 0,    // "Retry": tries the mail in the outbox again
		kSettings = 1 << 1, // "Mail settings": opens the settings window
	};

	DesktopNotice(const std::string& subject, const std::string& title,
		const std::string& body, uint32 actions);
	~DesktopNotice();

	// B_OK once the notification server has it; B_NO_INIT without a session bus or server.
	status_t Show(std::string* error);
	// Waits until the notice is closed, replaced by a later one, or one of its actions is
	// chosen (at most seconds); the action chosen, 0 for none. At once 0 when the server
	// takes no actions.
	uint32 WaitForAction(int seconds);

	// The list of the notices shown: one line "id pid subject" each.
	static std::string ListPath();

private:
	bool StillOurs() const;

	std::string fSubject;
	std::string fTitle;
	std::string fBody;
	uint32 fActions;
	uint32 fOffered = 0;
	uint32 fId = 0;
	struct _GDBusConnection* fBus = nullptr;
	// Signals are heard from before the notice is shown, so that a click made at once is kept.
	struct _GMainContext* fContext = nullptr;
	NoticeWaiting* fWaiting = nullptr;
	unsigned fSubscription = 0;
};
