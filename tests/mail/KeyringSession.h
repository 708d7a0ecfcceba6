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
	KeyringSession(const MailTestEnv& env, bool withKeyring);
	~KeyringSession();

	// "" once it runs, else why it could not start.
	const std::string& Fault() const { return fFault; }

	// What the keyring holds for the mail password of server and login, as secret-tool sees it.
	bool Lookup(const std::string& server, const std::string& login, std::string* secret) const;

private:
	bool NameHasOwner(const std::string& name) const;

	std::unique_ptr<SpawnedProcess> fBus;
	std::unique_ptr<SpawnedProcess> fKeyring;
	std::string fFault;
};
