#pragma once

#include <SecretStore.h>

// The desktop keyring for a program that does not link it (the window program): each call
// runs "tessolt-mail-settings keyring ...", which does, and passes the secret through a pipe.
class KeyringClient : public SecretStore {
public:
	status_t Store(const std::string& server, const std::string& login,
		const std::string& secret, std::string* error) override;
	status_t Lookup(const std::string& server, const std::string& login,
		std::string* secret, std::string* error) override;
	status_t Clear(const std::string& server, const std::string& login,
		std::string* error) override;

	// The settings tool of this program: the build tree's while running from it, else the
	// one beside the program, else the installed one (SettingsTool::Path).
	static std::string Tool();

	// Exit status of "keyring lookup" when nothing is stored.
	static const int kNotFound = 3;
	// Exit status of "keyring" when there is no keyring to ask, and of "keyring store" when
	// it refused.
	static const int kNoKeyring = 4;
	static const int kRefused = 5;

private:
	status_t Call(const std::string& command, const std::string& server,
		const std::string& login, const std::string& input, std::string* output,
		std::string* error);
};
