/*
 * Stores, finds and removes mail passwords in the desktop keyring, filed under server and login.
 * Store, Lookup and Clear first check that a session bus is there, then make a blocking libsecret
 * call, and hand a failure to one helper that turns the GError into a status and a text. Lookup
 * also leans on Locked, to tell a keyring left locked from a password that was never stored.
 */
#include <KeyringStore.h>

#include <FindDirectory.h>
#include <Path.h>
#include <SessionBus.h>

#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const SecretSchema* Schema()
{
	static SecretSchema schema = [] {
		SecretSchema made;
		// Zeroed first, because libsecret reads the attributes up to an entry without a name: the
		// two set below are followed by such an entry.
		memset(&made, 0, sizeof(made));
		made.name = "org.tessolt.MailPassword";
		made.flags = SECRET_SCHEMA_NONE;
		made.attributes[0] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
		made.attributes[1] = {"login", SECRET_SCHEMA_ATTRIBUTE_STRING};
		return made;
	}();
	return &schema;
}

// Takes over the GError and frees it, so callers must not touch it afterwards. NULL is allowed and
// means a call that failed without saying why. B_NO_INIT is kept for a missing service, the same
// status the callers give without a session bus.
status_t Fault(GError* fault, std::string* error)
{
	if (fault == NULL) {
		*error = "the keyring gave no answer";
		return B_ERROR;
	}
	if (g_error_matches(fault, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
		|| g_error_matches(fault, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
		*error = "no desktop keyring (Secret Service) runs";
		g_error_free(fault);
		return B_NO_INIT;
	}
	if (g_error_matches(fault, G_IO_ERROR, G_IO_ERROR_CANCELLED))
		*error = "the keyring was not unlocked";
	else
		*error = std::string("the desktop keyring failed: ") + fault->message;
	g_error_free(fault);
	return B_ERROR;
}

bool CheckBus(std::string* error)
{
	if (session_bus_present())
		return true;
	*error = "no desktop session runs, so there is no keyring";
	return false;
}

} // namespace

status_t KeyringStore::Store(const std::string& server, const std::string& login,
	const std::string& secret, std::string* error)
{
	if (!CheckBus(error))
		return B_NO_INIT;
	std::string label = "Tessolt mail password for " + (login.empty() ? "" : login + " at ")
		+ server;
	// Given with its length, so a secret with a zero byte in it is not cut short there.
	SecretValue* value = secret_value_new(secret.data(), secret.size(), "text/plain");
	GError* fault = NULL;
	// The attributes are name and value pairs closed by NULL. An item already stored with the same
	// server and login is updated, not doubled.
	gboolean stored = secret_password_store_binary_sync(Schema(), SECRET_COLLECTION_DEFAULT,
		label.c_str(), value, NULL, &fault, "server", server.c_str(), "login", login.c_str(),
		NULL);
	secret_value_unref(value);
	if (!stored && fault != NULL && (g_error_matches(fault, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)
			|| g_error_matches(fault, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT)
			|| g_error_matches(fault, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))) {
		// There was no keyring to take it (gnome-keyring: no object at the default
		// collection's path), and the user did not let one be made.
		g_error_free(fault);
		*error = "no keyring was made for it (its prompt was cancelled or could not be shown)";
		return B_NOT_ALLOWED;
	}
	return stored ? B_OK : Fault(fault, error);
}

status_t KeyringStore::Lookup(const std::string& server, const std::string& login,
	std::string* secret, std::string* error)
{
	if (!CheckBus(error))
		return B_NO_INIT;
	GError* fault = NULL;
	SecretValue* value = secret_password_lookup_binary_sync(Schema(), NULL, &fault,
		"server", server.c_str(), "login", login.c_str(), NULL);
	if (value == NULL && fault == NULL && Locked(server, login)) {
		// The keyring asked the user to unlock it, who did not.
		*error = "the keyring is locked";
		return B_NOT_ALLOWED;
	}
	// A plain miss sets no GError: it has its own status and leaves *error as it was.
	if (value == NULL)
		return fault == NULL ? B_ENTRY_NOT_FOUND : Fault(fault, error);
	gsize length = 0;
	const gchar* bytes = secret_value_get(value, &length);
	// The bytes belong to the SecretValue, so they are copied before it is released.
	secret->assign(bytes, length);
	secret_value_unref(value);
	return B_OK;
}

bool KeyringStore::Locked(const std::string& server, const std::string& login)
{
	if (!session_bus_present())
		return false;
	// Searched without unlocking: nothing is asked of the user.
	GList* items = secret_password_search_sync(Schema(), SECRET_SEARCH_ALL, NULL, NULL,
		"server", server.c_str(), "login", login.c_str(), NULL);
	// No items means not locked, and one unlocked item is enough to make the answer false.
	bool locked = items != NULL;
	for (GList* item = items; item != NULL; item = item->next)
		locked = locked && SECRET_IS_ITEM(item->data) && secret_item_get_locked(SECRET_ITEM(item->data));
	g_list_free_full(items, g_object_unref);
	return locked;
}

status_t KeyringStore::Clear(const std::string& server, const std::string& login,
	std::string* error)
{
	if (!CheckBus(error))
		return B_NO_INIT;
	GError* fault = NULL;
	secret_password_clear_sync(Schema(), NULL, &fault, "server", server.c_str(), "login",
		login.c_str(), NULL);
	// Finding nothing to remove sets no GError, so clearing an absent password is B_OK too.
	return fault == NULL ? B_OK : Fault(fault, error);
}
