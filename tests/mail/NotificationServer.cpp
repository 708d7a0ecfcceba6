// A notification server of the test's own on the session bus: it owns
// org.freedesktop.Notifications, offers the capabilities given, and writes each call into a
// log, one line each, fields split by tabs (tab, line break and backslash escaped):
//   capabilities
//   notify <id> <replaces_id> <summary> <body> <action keys, comma-separated>
//   closed <id>
// Its own method org.tessolt.TestNotifications.Invoke(u id, s action) plays a click on an
// action: ActionInvoked, then NotificationClosed, as desktop servers send them.
//
//   test-notification-server LOG CAPABILITY,CAPABILITY...

#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// GDBus checks incoming calls against these signatures before it calls OnCall, which is why OnCall
// unpacks arguments without testing their types. A change here needs the matching format string
// changed there.
const char* kIntrospection =
	"<node>"
	"  <interface name='org.freedesktop.Notifications'>"
	"    <method name='GetCapabilities'><arg type='as' direction='out'/></method>"
	"    <method name='Notify'>"
	"      <arg type='s' direction='in'/><arg type='u' direction='in'/>"
	"      <arg type='s' direction='in'/><arg type='s' direction='in'/>"
	"      <arg type='s' direction='in'/><arg type='as' direction='in'/>"
	"      <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
	"      <arg type='u' direction='out'/>"
	"    </method>"
	"    <method name='CloseNotification'><arg type='u' direction='in'/></method>"
	"    <method name='GetServerInformation'>"
	"      <arg type='s' direction='out'/><arg type='s' direction='out'/>"
	"      <arg type='s' direction='out'/><arg type='s' direction='out'/>"
	"    </method>"
	"    <signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
	"    <signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
	"  </interface>"
	"  <interface name='org.tessolt.TestNotifications'>"
	"    <method name='Invoke'><arg type='u' direction='in'/><arg type='s' direction='in'/></method>"
	"  </interface>"
	"</node>";

std::string gLog;
// g_strsplit ends the array with NULL, as the "^as" format requires. An empty argument gives an
// empty array, so no capabilities are offered.
gchar** gCapabilities = NULL;
// Raised before use, so the first id is 1; 0 is kept free because in replaces_id it means "replace
// nothing".
guint32 gLastId = 0;

// A raw tab would shift the later fields and a line break would split the record. The backslash is
// doubled so that a typed backslash and t does not read back as a tab. MailTestEnv::Notices undoes
// this.
std::string Field(const char* text)
{
	std::string field;
	for (const char* c = text; *c != '\0'; c++) {
		if (*c == '\t')
			field += "\\t";
		else if (*c == '\n')
			field += "\\n";
		else if (*c == '\\')
			field += "\\\\";
		else
			field += *c;
	}
	return field;
}

// Opening and closing the file for each line puts it on file before Log returns, so the test
// process can read it at once.
void Log(const std::string& line)
{
	FILE* out = fopen(gLog.c_str(), "a");
	if (out == NULL)
		return;
	fprintf(out, "%s\n", line.c_str());
	fclose(out);
}

// The NULL destination sends the signal to every listener. The call takes over the floating
// parameters, so callers do not free them.
void Emit(GDBusConnection* bus, const char* name, GVariant* parameters)
{
	g_dbus_connection_emit_signal(bus, NULL, "/org/freedesktop/Notifications",
		"org.freedesktop.Notifications", name, parameters, NULL);
}

// Serves both interfaces and tells methods apart by name alone, so names must stay distinct
// between them. Each branch must answer the invocation exactly once. Calls arrive one at a time
// from the main loop, so the globals need no lock.
void OnCall(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method,
	GVariant* parameters, GDBusMethodInvocation* invocation, gpointer)
{
	if (g_strcmp0(method, "GetCapabilities") == 0) {
		Log("capabilities");
		g_dbus_method_invocation_return_value(invocation,
			g_variant_new("(^as)", gCapabilities));
	} else if (g_strcmp0(method, "Notify") == 0) {
		const gchar *app, *icon, *summary, *body;
		guint32 replaces;
		GVariantIter* actions;
		GVariant* hints;
		gint32 timeout;
		// The "&s" strings are borrowed from parameters and must not be freed; the iterator and
		// hints are owned here and released below.
		g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary,
			&body, &actions, &hints, &timeout);
		std::string keys;
		const gchar* key;
		const gchar* label;
		// Actions come as key and label in turn: "open", "Open", "retry", "Try again" gives
		// "open,retry". A last key without a label is dropped.
		while (g_variant_iter_next(actions, "&s", &key) && g_variant_iter_next(actions, "&s", &label))
			keys += (keys.empty() ? "" : ",") + std::string(key);
		g_variant_iter_free(actions);
		g_variant_unref(hints);
		// Only an id already given out can be replaced. After ids 1 and 2, replacing 2 returns 2,
		// while replacing 9 gets the new id 3.
		guint32 id = replaces != 0 && replaces <= gLastId ? replaces : ++gLastId;
		Log("notify\t" + std::to_string(id) + "\t" + std::to_string(replaces) + "\t"
			+ Field(summary) + "\t" + Field(body) + "\t" + keys);
		g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
	} else if (g_strcmp0(method, "CloseNotification") == 0) {
		guint32 id;
		g_variant_get(parameters, "(u)", &id);
		Log("closed\t" + std::to_string(id));
		// In the notification specification, reason 3 means closed by this call and 2, used by
		// Invoke, dismissed by the user.
		Emit(bus, "NotificationClosed", g_variant_new("(uu)", id, 3));
		g_dbus_method_invocation_return_value(invocation, NULL);
	} else if (g_strcmp0(method, "GetServerInformation") == 0) {
		g_dbus_method_invocation_return_value(invocation,
			g_variant_new("(ssss)", "test", "tessolt", "1", "1.2"));
	} else if (g_strcmp0(method, "Invoke") == 0) {
		guint32 id;
		const gchar* action;
		g_variant_get(parameters, "(u&s)", &id, &action);
		// The action must come before the close, as a client may forget the notification once it
		// is closed.
		Emit(bus, "ActionInvoked", g_variant_new("(us)", id, action));
		Emit(bus, "NotificationClosed", g_variant_new("(uu)", id, 2));
		Log("closed\t" + std::to_string(id));
		g_dbus_method_invocation_return_value(invocation, NULL);
	} else {
		g_dbus_method_invocation_return_dbus_error(invocation,
			"org.freedesktop.DBus.Error.UnknownMethod", method);
	}
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: test-notification-server LOG CAPABILITIES\n");
		return 2;
	}
	gLog = argv[1];
	gCapabilities = g_strsplit(argv[2], ",", -1);
	GError* error = NULL;
	GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
	if (bus == NULL) {
		fprintf(stderr, "no session bus: %s\n", error->message);
		return 1;
	}
	GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, NULL);
	static const GDBusInterfaceVTable table = {OnCall, NULL, NULL, {NULL}};
	// Both interfaces share one object path. Registration returns 0 on failure, otherwise an id.
	for (int i = 0; node->interfaces[i] != NULL; i++) {
		if (g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
				node->interfaces[i], &table, NULL, NULL, &error) == 0) {
			fprintf(stderr, "cannot register: %s\n", error->message);
			return 1;
		}
	}
	// The name is requested only after the objects are registered, so a client that sees it can
	// call at once. Flag 4 means do not queue: if another process owns the name, the call returns
	// instead of waiting for it.
	GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus",
		"/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
		g_variant_new("(su)", "org.freedesktop.Notifications", 4), G_VARIANT_TYPE("(u)"),
		G_DBUS_CALL_FLAGS_NONE, 5000, NULL, &error);
	guint32 result = 0;
	if (reply != NULL) {
		g_variant_get(reply, "(u)", &result);
		g_variant_unref(reply);
	}
	// 1 means this process is now the owner. A failed call leaves result at 0 and ends here too.
	if (result != 1) {
		fprintf(stderr, "the name org.freedesktop.Notifications is not ours\n");
		return 1;
	}
	printf("ready\n");
	// Standard output to a pipe is buffered and the loop below does not return, so without the
	// flush RecordNotifications would never see "ready".
	fflush(stdout);
	GMainLoop* loop = g_main_loop_new(NULL, FALSE);
	// Nothing quits this loop; the server runs until a signal ends it.
	g_main_loop_run(loop);
	return 0;
}
