#include <SecretStore.h>

namespace {

SecretStore* sDefault = NULL;

} // namespace

SecretStore::~SecretStore()
{
}

SecretStore* SecretStore::Default()
{
	return sDefault;
}

void SecretStore::SetDefault(SecretStore* store)
{
	sDefault = store;
}
