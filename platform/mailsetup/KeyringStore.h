#pragma once

#include <SecretStore.h>

// The desktop keyring, through the Secret Service of the session bus (libsecret). Only the
// programs that need it link it: the mail daemon and the settings tool.
class KeyringStore : public SecretStore {
public:
	status_t Store(const std::string& server, const std::string& login,
		const std::string& secret, std::string* error) override;
	status_t Lookup(const std::string& server, const std::string& login,
		std::string* secret, std::string* error) override;
	bool Locked(const std::string& server, const std::string& login) override;
	status_t Clear(const std::string& server, const std::string& login,
		std::string* error) override;
};
