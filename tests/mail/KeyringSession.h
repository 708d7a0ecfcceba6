#pragma once

// A session bus of the test's own at $XDG_RUNTIME_DIR/bus that starts no service by itself,
// with gnome-keyring's Secret Service in it (unlocked) when asked. While it lives,
// DBUS_SESSION_BUS_ADDRESS names it, so that the programs the test starts use it.

#include "MailTestEnv.h"
#include "SpawnedProcess.h"

#include <memory>
#include <string>

class KeyringSession {
public:
	// withLogin: with the login keyring made and unlocked, else with no keyring at all, so
	// that the first password stored asks to make one.
	KeyringSession(const MailTestEnv& env, bool withKeyring, bool withLogin = true);
	~KeyringSession();

	// "" once it runs, else why it could not start.
	const std::string& Fault() const { return fFault; }

	// Locks the login keyring, as the desktop does when the screen locks.
	bool Lock() const;
	// The prompts of the keyring (gcr-prompter) on the X display: without it the keyring
	// cannot ask to be unlocked, and every unlock is as if cancelled.
	bool StartPrompter(const std::string& display);

	// The password that unlocks the login keyring.
	static constexpr const char* kPassword = "keyring password";

	// What the keyring holds for the mail password of server and login, as secret-tool sees it.
	bool Lookup(const std::string& server, const std::string& login, std::string* secret) const;

private:
	bool NameHasOwner(const std::string& name) const;

	std::unique_ptr<SpawnedProcess> fBus;
	std::unique_ptr<SpawnedProcess> fKeyring;
	std::unique_ptr<SpawnedProcess> fPrompter;
	std::string fFault;
};
