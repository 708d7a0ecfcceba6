/*
 * Shows one notification per subject over D-Bus, then waits for a click on it. Show asks the
 * server what it can do, subscribes to its signals and sends the notice with the id of the earlier
 * one on that subject, found in a list file that processes share under a lock. WaitForAction runs
 * a main context of its own, in which OnSignal notes the chosen action and ends the loop. It needs
 * a successful Show first, as the id and the subscription come from there.
 */
#include <DesktopNotice.h>

#include <DisplayText.h>
#include <FindDirectory.h>
#include <Path.h>
#include <SessionBus.h>

#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

// Shared by OnSignal and WaitForAction. It is on the heap because the subscription made in Show
// keeps a pointer to it after Show returns.
struct NoticeWaiting {
	GMainLoop* loop = nullptr;
	uint32 id = 0;
	uint32 chosen = 0;
};

namespace {

const char* kService = "org.freedesktop.Notifications";
const char* kObject = "/org/freedesktop/Notifications";
const char* kInterface = "org.freedesktop.Notifications";
const int kCallTimeoutMs = 5000;

struct Shown {
	uint32 id;
	pid_t pid;
	std::string subject;
};

std::vector<Shown> ReadList(int fd)
{
	std::string text;
	char buffer[4096];
	lseek(fd, 0, SEEK_SET);
	for (ssize_t got; (got = read(fd, buffer, sizeof(buffer))) > 0;)
		text.append(buffer, got);
	std::vector<Shown> list;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);) {
		std::istringstream fields(line);
		Shown shown{0, 0, ""};
		fields >> shown.id >> shown.pid;
		// Drops the one space after the pid, so that getline takes the rest, inner spaces
		// included: "12 340 a b" gives id 12, pid 340 and subject "a b".
		fields.get();
		std::getline(fields, shown.subject);
		if (shown.id != 0 && !shown.subject.empty())
			list.push_back(shown);
	}
	return list;
}

// Rewrites the file in place: the lock belongs to this open file, and a new file renamed over it
// would not be locked.
void WriteList(int fd, const std::vector<Shown>& list)
{
	std::string text;
	for (const Shown& shown : list)
		text += std::to_string(shown.id) + " " + std::to_string(shown.pid) + " " + shown.subject
			+ "\n";
	if (ftruncate(fd, 0) == 0 && pwrite(fd, text.data(), text.size(), 0) == (ssize_t)text.size())
		fsync(fd);
}

// The list, opened and locked; -1 when there is no runtime folder.
int OpenList()
{
	int fd = open(DesktopNotice::ListPath().c_str(),
		O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
	// Waits while another process holds the list. Closing the descriptor is what lets the lock go.
	if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
		close(fd);
		return -1;
	}
	return fd;
}

// One line for a subject: a line break in it would make two.
std::string OneLine(const std::string& text)
{
	std::string line = text;
	std::replace(line.begin(), line.end(), '\n', ' ');
	return line;
}

void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
	GVariant* parameters, gpointer data)
{
	NoticeWaiting* waiting = static_cast<NoticeWaiting*>(data);
	// The loop is set only during WaitForAction, so signals drained by the destructor end here.
	if (waiting->loop == nullptr)
		return;
	if (g_strcmp0(name, "ActionInvoked") == 0
		&& g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
		guint32 id = 0;
		const gchar* key = NULL;
		g_variant_get(parameters, "(u&s)", &id, &key);
		// The server's signals can be about other notices too; only this id counts.
		if (id != waiting->id)
			return;
		if (g_strcmp0(key, "retry") == 0)
			waiting->chosen = DesktopNotice::kRetry;
		else if (g_strcmp0(key, "settings") == 0)
			waiting->chosen = DesktopNotice::kSettings;
		// An unknown key leaves chosen at 0 and the wait goes on.
		if (waiting->chosen != 0)
			g_main_loop_quit(waiting->loop);
	} else if (g_strcmp0(name, "NotificationClosed") == 0
		&& g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
		guint32 id = 0, reason = 0;
		g_variant_get(parameters, "(uu)", &id, &reason);
		if (id == waiting->id)
			g_main_loop_quit(waiting->loop);
	}
}

} // namespace

DesktopNotice::DesktopNotice(const std::string& subject, const std::string& title,
	const std::string& body, uint32 actions)
	:
	fSubject(OneLine(subject)),
	fTitle(title),
	fBody(body),
	fActions(actions)
{
}

DesktopNotice::~DesktopNotice()
{
	// The order matters: queued signals may still point to fWaiting, so the subscription ends and
	// the context is drained before fWaiting is deleted.
	if (fSubscription != 0)
		g_dbus_connection_signal_unsubscribe(fBus, fSubscription);
	if (fContext != nullptr) {
		// Lets what the subscription still queued there go.
		while (g_main_context_iteration(fContext, FALSE)) {
		}
		g_main_context_unref(fContext);
	}
	delete fWaiting;
	if (fBus != nullptr)
		g_object_unref(fBus);
}

std::string DesktopNotice::ListPath()
{
	BPath runtime;
	if (find_directory(B_USER_RUNTIME_DIRECTORY, &runtime, true) != B_OK)
		return "";
	return std::string(runtime.Path()) + "/tessolt-notices";
}

status_t DesktopNotice::Show(std::string* error)
{
	if (!session_bus_present()) {
		*error = "no desktop session runs";
		return B_NO_INIT;
	}
	GError* fault = NULL;
	fBus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &fault);
	if (fBus == nullptr) {
		*error = fault != NULL ? fault->message : "no session bus";
		g_clear_error(&fault);
		return B_NO_INIT;
	}
	// What the server can show decides the form.
	bool markup = false;
	bool actions = false;
	// This call also finds out whether a server runs, as the flag keeps the bus from starting one.
	GVariant* reply = g_dbus_connection_call_sync(fBus, kService, kObject, kInterface,
		"GetCapabilities", NULL, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
		kCallTimeoutMs, NULL, &fault);
	if (reply == NULL) {
		*error = fault->message;
		g_clear_error(&fault);
		return B_NO_INIT;
	}
	GVariantIter* capabilities = NULL;
	g_variant_get(reply, "(as)", &capabilities);
	const gchar* capability;
	while (g_variant_iter_loop(capabilities, "&s", &capability)) {
		markup = markup || g_strcmp0(capability, "body-markup") == 0;
		actions = actions || g_strcmp0(capability, "actions") == 0;
	}
	g_variant_iter_free(capabilities);
	g_variant_unref(reply);

	// With 0 here nothing is subscribed, no buttons are sent and WaitForAction returns at once.
	fOffered = actions ? fActions : 0;
	if (fOffered != 0) {
		fContext = g_main_context_new();
		fWaiting = new NoticeWaiting;
		// GDBus delivers signals to the context that is the thread's default at the time of
		// subscribing. They queue in fContext until WaitForAction runs it.
		g_main_context_push_thread_default(fContext);
		fSubscription = g_dbus_connection_signal_subscribe(fBus, NULL, kInterface, NULL,
			kObject, NULL, G_DBUS_SIGNAL_FLAGS_NONE, OnSignal, fWaiting, NULL);
		g_main_context_pop_thread_default(fContext);
	}
	std::string body = fBody;
	if (fOffered & kRetry)
		body += " Choose Retry to try it again now.";
	// D-Bus strings must be UTF-8; both ways replace what is not.
	body = markup ? DisplayText::Plain(body) : DisplayText::Printable(body);

	GVariantBuilder offered;
	g_variant_builder_init(&offered, G_VARIANT_TYPE("as"));
	if (fOffered & kRetry) {
		g_variant_builder_add(&offered, "s", "retry");
		g_variant_builder_add(&offered, "s", "Retry");
	}
	if (fOffered & kSettings) {
		g_variant_builder_add(&offered, "s", "settings");
		g_variant_builder_add(&offered, "s", "Mail settings");
	}
	GVariantBuilder hints;
	g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
	g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("tessolt"));

	// The list stays locked from the read of the earlier id to the write of the new one, so
	// that two notices about one subject never both stay.
	int list = OpenList();
	std::vector<Shown> shown = list >= 0 ? ReadList(list) : std::vector<Shown>();
	// 0 asks the server for a new notice instead of replacing one.
	uint32 replaces = 0;
	for (const Shown& earlier : shown) {
		if (earlier.subject == fSubject)
			replaces = earlier.id;
	}
	reply = g_dbus_connection_call_sync(fBus, kService, kObject, kInterface, "Notify",
		g_variant_new("(susssasa{sv}i)", "Tessolt", replaces, "mail-send",
			DisplayText::Printable(fTitle).c_str(), body.c_str(), &offered, &hints, -1),
		G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, NULL, &fault);
	if (reply == NULL) {
		if (list >= 0)
			close(list);
		*error = fault->message;
		g_clear_error(&fault);
		return B_ERROR;
	}
	g_variant_get(reply, "(u)", &fId);
	g_variant_unref(reply);
	if (list >= 0) {
		// The same id under another subject is stale, for instance after a server restart began
		// its ids anew. Left in, it would let a notice on that subject replace this one.
		shown.erase(std::remove_if(shown.begin(), shown.end(), [&](const Shown& earlier) {
			return earlier.subject == fSubject || earlier.id == fId;
		}), shown.end());
		// New entries go last, so the cut below drops the oldest: of 65, the first.
		shown.push_back({fId, getpid(), fSubject});
		// The list is short: the notices of the last few subjects.
		if (shown.size() > 64)
			shown.erase(shown.begin(), shown.end() - 64);
		WriteList(list, shown);
		close(list);
	}
	return B_OK;
}

bool DesktopNotice::StillOurs() const
{
	int list = OpenList();
	// Without a list nothing can show that the notice was replaced, so it counts as ours.
	if (list < 0)
		return true;
	std::vector<Shown> shown = ReadList(list);
	close(list);
	for (const Shown& notice : shown) {
		// The pid is compared as well, since a restarted server may give the same id to another
		// process's notice.
		if (notice.subject == fSubject)
			return notice.id == fId && notice.pid == getpid();
	}
	return false;
}

uint32 DesktopNotice::WaitForAction(int seconds)
{
	if (fOffered == 0 || fBus == nullptr || fId == 0 || fWaiting == nullptr)
		return 0;
	GMainContext* context = fContext;
	g_main_context_push_thread_default(context);
	NoticeWaiting& waiting = *fWaiting;
	waiting.loop = g_main_loop_new(context, FALSE);
	// Set before the loop runs, so that a click queued since Show is matched against the right id.
	waiting.id = fId;
	// A server that went (or a bus that closed) took its notices with it.
	guint watch = g_bus_watch_name_on_connection(fBus, kService, G_BUS_NAME_WATCHER_FLAGS_NONE,
		NULL, [](GDBusConnection*, const gchar*, gpointer data) {
			g_main_loop_quit(static_cast<NoticeWaiting*>(data)->loop);
		}, &waiting, NULL);
	// Now and then: is it still this process's notice, or has a later one taken its place?
	struct Check {
		DesktopNotice* notice;
		GMainLoop* loop;
		gint64 end;
	} check{this, waiting.loop, g_get_monotonic_time() + (gint64)seconds * G_USEC_PER_SEC};
	// The end time is looked at only on these ticks: for 12 seconds the checks come at about 5, 10
	// and 15, and the third ends the wait.
	GSource* timer = g_timeout_source_new_seconds(5);
	g_source_set_callback(timer, [](gpointer data) -> gboolean {
		Check* check = static_cast<Check*>(data);
		if (g_get_monotonic_time() >= check->end || !check->notice->StillOurs()) {
			g_main_loop_quit(check->loop);
			return G_SOURCE_REMOVE;
		}
		return G_SOURCE_CONTINUE;
	}, &check, NULL);
	g_source_attach(timer, context);
	g_main_loop_run(waiting.loop);
	// Both the timer and the watch point to locals of this method, so they must be gone before it
	// returns. Destroying a timer that already removed itself does nothing, and the reference held
	// here keeps it valid until the unref.
	g_source_destroy(timer);
	g_source_unref(timer);
	g_bus_unwatch_name(watch);
	g_main_loop_unref(waiting.loop);
	waiting.loop = nullptr;
	g_main_context_pop_thread_default(context);
	// An action of a notice replaced meanwhile belongs to the process that replaced it.
	return waiting.chosen != 0 && StillOurs() ? waiting.chosen : 0;
}
