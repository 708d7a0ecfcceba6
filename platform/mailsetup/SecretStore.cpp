/*
 * Hands out the process-wide secret store: the one given to SetDefault(), else a keyring client
 * shared by all callers.
 */
#include <SecretStore.h>

#include <KeyringClient.h>

namespace {

SecretStore* sDefault = NULL;

} // namespace

SecretStore::~SecretStore()
{
}

bool SecretStore::Locked(const std::string&, const std::string&)
{
	return false;
}

SecretStore* SecretStore::Default()
{
	static KeyringClient sClient;
	return sDefault != NULL ? sDefault : &sClient;
}

void SecretStore::SetDefault(SecretStore* store)
{
	sDefault = store;
}
