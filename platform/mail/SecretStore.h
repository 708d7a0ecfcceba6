#pragma once

#include <SupportDefs.h>

#include <string>

// A place for the mail password outside the settings file, found by server and login: the
// desktop keyring. The programs that link libsecret set KeyringStore; the others reach the
// keyring through them (KeyringClient).
class SecretStore {
public:
	virtual ~SecretStore();

	// B_OK once stored; otherwise error says in words why it was not: B_NO_INIT when there is
	// no keyring to ask, B_NOT_ALLOWED when it refused (no keyring was made for it).
	virtual status_t Store(const std::string& server, const std::string& login,
		const std::string& secret, std::string* error) = 0;
	// B_OK with the secret, B_ENTRY_NOT_FOUND when none is kept, B_NOT_ALLOWED when it is
	// kept locked and was not unlocked (the unlock asked of the user was cancelled), else an
	// error.
	virtual status_t Lookup(const std::string& server, const std::string& login,
		std::string* secret, std::string* error) = 0;
	// B_OK also when there was nothing to remove.
	virtual status_t Clear(const std::string& server, const std::string& login,
		std::string* error) = 0;

	// Whether the secret is kept, but locked: a Lookup would ask the user to unlock it first.
	virtual bool Locked(const std::string& server, const std::string& login);

	// The store of this program: the one set, else a KeyringClient.
	static SecretStore* Default();
	static void SetDefault(SecretStore* store);
};
