#include "AtkBusProbe.h"

#include "AtkCalls.h"

#include <cstdlib>
#include <cstring>

namespace {

const int kTimeout = 2000; // ms

// A call on the session bus, never starting the service it names; NULL when it fails.
GVariant* Call(GDBusConnection* bus, const char* service, const char* path, const char* interface,
	const char* method, GVariant* arguments)
{
	GError* error = NULL;
	GVariant* reply = g_dbus_connection_call_sync(bus, service, path, interface, method, arguments,
		NULL, G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeout, NULL, &error);
	if (error != NULL)
		g_error_free(error);
	return reply;
}

bool StatusSays(GDBusConnection* bus, const char* property)
{
	GVariant* reply = Call(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
		"Get", g_variant_new("(ss)", "org.a11y.Status", property));
	if (reply == NULL)
		return false;
	GVariant* value = NULL;
	g_variant_get(reply, "(v)", &value);
	bool on = value != NULL && g_variant_get_boolean(value);
	if (value != NULL)
		g_variant_unref(value);
	g_variant_unref(reply);
	return on;
}

bool Wanted(GDBusConnection* bus)
{
	GVariant* reply = Call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
		"NameHasOwner", g_variant_new("(s)", "org.a11y.Bus"));
	if (reply == NULL)
		return false;
	gboolean running = FALSE;
	g_variant_get(reply, "(b)", &running);
	g_variant_unref(reply);
	return running && (StatusSays(bus, "IsEnabled") || StatusSays(bus, "ScreenReaderEnabled"));
}

struct Watch {
	GDBusConnection* bus;
	GMainLoop* loop;
};

// The accessibility bus's switches changed, or it started and a screen reader switched them.
void Changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
	gpointer data)
{
	Watch* watch = static_cast<Watch*>(data);
	if (Wanted(watch->bus))
		g_main_loop_quit(watch->loop);
}

} // namespace

bool AtkBusProbe::WaitUntilWanted()
{
	const char* off = getenv("NO_AT_BRIDGE");
	if (off != NULL && strcmp(off, "1") == 0)
		return false;
	const char* address = getenv("AT_SPI_BUS_ADDRESS");
	if (address != NULL && address[0] != '\0')
		return true;
	const char* session = getenv("DBUS_SESSION_BUS_ADDRESS");
	if (session == NULL || session[0] == '\0')
		return false;
	if (AtkCalls::LoadGio() != B_OK)
		return false;
	GError* error = NULL;
	GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
	if (bus == NULL) {
		if (error != NULL)
			g_error_free(error);
		return false;
	}
	// The session ending is no reason for the program to end.
	g_dbus_connection_set_exit_on_close(bus, FALSE);
	// Listening first, then asking: a switch turned on meanwhile is heard either way.
	Watch watch{bus, g_main_loop_new(NULL, FALSE)};
	guint subscription = g_dbus_connection_signal_subscribe(bus, NULL, "org.freedesktop.DBus.Properties",
		"PropertiesChanged", "/org/a11y/bus", "org.a11y.Status", G_DBUS_SIGNAL_FLAGS_NONE, Changed, &watch,
		NULL);
	if (!Wanted(bus))
		g_main_loop_run(watch.loop);
	g_dbus_connection_signal_unsubscribe(bus, subscription);
	g_main_loop_unref(watch.loop);
	g_object_unref(bus);
	return true;
}
