/*
 * Hands out one secret store for the whole program, the one last set or else a KeyringClient.
 */
#include <SecretStore.h>

#include <KeyringClient.h>

namespace {

SecretStore* sDefault = NULL;

} // namespace

SecretStore::~SecretStore()
{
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
