/*
 * Keeps a tree of ATK objects in step with what the windows say about themselves. Update and
 * Remove only queue a task; the main loop in Run takes the tasks in turn, and Apply stores the
 * description, settles which window is active and has Show run it through Sync, which reuses,
 * makes or retires objects and emits what differs. Objects and tables belong to the loop's thread
 * and have no lock; the task queue has one, as other threads add to it. Post needs GLib, so
 * nothing may be queued before Run has called ready.
 */
#include "AtkBackend.h"

#include "Accessibility.h"
#include "AtkBusProbe.h"
#include "AtkNode.h"
#include "AtkNodeSelection.h"
#include "AtkNodeType.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// object is also among objects, so it has no ref of its own.
struct WindowObjects {
	AtkObject* object = NULL;
	std::unordered_map<std::string, AtkObject*> objects; // every object of the window, one ref each
	bool active = false;                                 // as last told
	std::shared_ptr<AccessibleNode> description;         // as the window last said it
	BMessenger messenger;
};

// Only on the bus's thread. Never destroyed: that thread goes on while the process ends.
AtkObject* sRoot = NULL;
// The window that became active last. Another may still say it is: one whose thread waits in an
// alert hears of its deactivation only once the alert is gone.
const void* sActive = nullptr;
// Ordered by the window's address, which is thus the order of the windows under the root.
std::map<const void*, WindowObjects>& sWindows = *new std::map<const void*, WindowObjects>;
std::map<guint, std::pair<guint, gulong>>& sListeners = *new std::map<guint, std::pair<guint, gulong>>;
guint sNextListener = 1;

AtkRole RoleOf(AccessibleNode::Role role)
{
	switch (role) {
		case AccessibleNode::kApplication: return ATK_ROLE_APPLICATION;
		case AccessibleNode::kFrame: return ATK_ROLE_FRAME;
		case AccessibleNode::kDialog: return ATK_ROLE_DIALOG;
		case AccessibleNode::kAlert: return ATK_ROLE_ALERT;
		case AccessibleNode::kWindow: return ATK_ROLE_WINDOW;
		case AccessibleNode::kPanel: return ATK_ROLE_PANEL;
		case AccessibleNode::kLabel: return ATK_ROLE_LABEL;
		case AccessibleNode::kPushButton: return ATK_ROLE_PUSH_BUTTON;
		case AccessibleNode::kCheckBox: return ATK_ROLE_CHECK_BOX;
		case AccessibleNode::kComboBox: return ATK_ROLE_COMBO_BOX;
		case AccessibleNode::kText: return ATK_ROLE_TEXT;
		case AccessibleNode::kPasswordText: return ATK_ROLE_PASSWORD_TEXT;
		case AccessibleNode::kList: return ATK_ROLE_LIST;
		case AccessibleNode::kListItem: return ATK_ROLE_LIST_ITEM;
		case AccessibleNode::kMenu: return ATK_ROLE_MENU;
		case AccessibleNode::kMenuItem: return ATK_ROLE_MENU_ITEM;
		case AccessibleNode::kSeparator: return ATK_ROLE_SEPARATOR;
		case AccessibleNode::kScrollPane: return ATK_ROLE_SCROLL_PANE;
		case AccessibleNode::kScrollBar: return ATK_ROLE_SCROLL_BAR;
		case AccessibleNode::kProgressBar: return ATK_ROLE_PROGRESS_BAR;
		case AccessibleNode::kUnknown:
		default:
			return ATK_ROLE_UNKNOWN;
	}
}

// A state of ours may stand for two of ATK's: when kEnabled changes, TellStates reports both
// enabled and sensitive.
const struct {
	uint32 state;
	AtkStateType atk;
} kEventStates[] = {
	{AccessibleNode::kFocused, ATK_STATE_FOCUSED},
	{AccessibleNode::kChecked, ATK_STATE_CHECKED},
	{AccessibleNode::kEnabled, ATK_STATE_ENABLED},
	{AccessibleNode::kEnabled, ATK_STATE_SENSITIVE},
	{AccessibleNode::kSelected, ATK_STATE_SELECTED},
	{AccessibleNode::kShowing, ATK_STATE_SHOWING},
	{AccessibleNode::kShowing, ATK_STATE_VISIBLE},
	{AccessibleNode::kEditable, ATK_STATE_EDITABLE},
	{AccessibleNode::kActive, ATK_STATE_ACTIVE},
	{AccessibleNode::kExpanded, ATK_STATE_EXPANDED},
	{AccessibleNode::kFocusable, ATK_STATE_FOCUSABLE},
};

// #pragma mark - the bus's thread

// Tasks pass between threads under a lock of our own rather than GLib's, whose futex a race
// checker cannot see. Never destroyed: the bus's thread may still run at the process's end.
std::mutex& TaskLock()
{
	static std::mutex* lock = new std::mutex;
	return *lock;
}

std::deque<std::function<void()>>& Tasks()
{
	static std::deque<std::function<void()>>* tasks = new std::deque<std::function<void()>>;
	return *tasks;
}

gboolean RunTasks(gpointer)
{
	for (;;) {
		std::function<void()> task;
		{
			// Held only while a task is taken, not while it runs, so others can post meanwhile. A
			// post during the last task finds the queue empty and attaches another source; this
			// loop may take that task first, and the later source then finds nothing and ends.
			std::lock_guard<std::mutex> hold(TaskLock());
			if (Tasks().empty())
				return G_SOURCE_REMOVE;
			task = std::move(Tasks().front());
			Tasks().pop_front();
		}
		task();
	}
}

// Runs task on the bus's thread, whichever thread asks, in the order asked.
void Post(std::function<void()> task)
{
	bool idle;
	{
		std::lock_guard<std::mutex> hold(TaskLock());
		idle = Tasks().empty();
		Tasks().push_back(std::move(task));
	}
	// A queue that was not empty is being emptied already.
	if (!idle)
		return;
	// Attached to the default context, the one Run's loop serves. The context keeps a ref, so ours
	// can go.
	GSource* source = g_idle_source_new();
	g_source_set_callback(source, RunTasks, NULL, NULL);
	g_source_attach(source, NULL);
	g_source_unref(source);
}

std::string KeyOf(const AccessibleNode& node, const std::string& parentKey, size_t index)
{
	char key[64];
	// A node with an identity keeps its key, and so its object, wherever it moves in the window;
	// one without is known by its place, as the parent's key followed by /2 and so on. Role and
	// kind are part of both, so a change of either makes a new object.
	if (node.identity != nullptr)
		snprintf(key, sizeof(key), "%p:%d:%d", node.identity, int(node.role), int(AtkNode::KindOf(node)));
	else
		snprintf(key, sizeof(key), "/%zu:%d:%d", index, int(node.role), int(AtkNode::KindOf(node)));
	return node.identity != nullptr ? std::string(key) : parentKey + key;
}

int32 CommonPrefix(const std::string& a, const std::string& b)
{
	int32 n = 0;
	int32 most = int32(std::min(a.size(), b.size()));
	while (n < most && a[n] == b[n])
		n++;
	// Back to the first byte of a character: é (c3 a9) and è (c3 a8) share one byte, but a[1] is a
	// continuation byte, so n goes from 1 to 0.
	while (n > 0 && n < int32(a.size()) && (uint8(a[n]) & 0xc0) == 0x80)
		n--;
	return n;
}

int32 CommonSuffix(const std::string& a, const std::string& b, int32 prefix)
{
	int32 n = 0;
	// Bytes of the prefix may not count again: from "aa" to "aaa" the prefix is 2, which leaves 0
	// for the suffix and one inserted byte.
	int32 most = int32(std::min(a.size(), b.size())) - prefix;
	while (n < most && a[a.size() - 1 - n] == b[b.size() - 1 - n])
		n++;
	// Keep whole characters: the suffix starts at a character's first byte.
	while (n > 0 && (uint8(a[a.size() - n]) & 0xc0) == 0x80)
		n--;
	return n;
}

gint Characters(const std::string& text, int32 from, int32 length)
{
	// Our offsets are bytes, ATK's are characters. from must be at the start of a character.
	return gint(g_utf8_strlen(text.c_str() + from, length));
}

void TellText(AtkObject* object, const AccessibleNode& before, const AccessibleNode& after)
{
	if (before.text != after.text) {
		// From "cat" to "cart" the prefix is 2 and the suffix 1, so nothing is removed and "r" is
		// inserted at 2. at is right for both signals, as the texts are alike up to there.
		int32 prefix = CommonPrefix(before.text, after.text);
		int32 suffix = CommonSuffix(before.text, after.text, prefix);
		gint at = Characters(before.text, 0, prefix);
		int32 removed = int32(before.text.size()) - prefix - suffix;
		int32 inserted = int32(after.text.size()) - prefix - suffix;
		if (removed > 0) {
			std::string gone = before.text.substr(prefix, removed);
			g_signal_emit_by_name(object, "text-remove", at, Characters(before.text, prefix, removed), gone.c_str());
		}
		if (inserted > 0) {
			std::string added = after.text.substr(prefix, inserted);
			g_signal_emit_by_name(object, "text-insert", at, Characters(after.text, prefix, inserted), added.c_str());
		}
	}
	// A caret outside the text is moved to its nearest end before it is counted.
	gint caretBefore = Characters(before.text, 0, std::clamp(before.caret, int32(0), int32(before.text.size())));
	gint caretAfter = Characters(after.text, 0, std::clamp(after.caret, int32(0), int32(after.text.size())));
	if (caretBefore != caretAfter || before.text != after.text)
		g_signal_emit_by_name(object, "text-caret-moved", caretAfter);
	if (before.selectionStart != after.selectionStart || before.selectionEnd != after.selectionEnd)
		g_signal_emit_by_name(object, "text-selection-changed");
}

void TellStates(AtkObject* object, uint32 before, uint32 after)
{
	for (const auto& state : kEventStates) {
		bool was = (before & state.state) != 0;
		bool is = (after & state.state) != 0;
		if (was != is) {
			atk_object_notify_state_change(object, state.atk, is);
		}
	}
}

void TellChildren(AtkObject* object, const std::vector<AtkObject*>& before, const std::vector<AtkObject*>& after)
{
	if (before == after)
		return;
	// From the back, so that the indexes of those still to be removed hold. From A, B, C to A, D
	// this removes 2, then 1, and adds D at 1.
	for (int32 i = int32(before.size()) - 1; i >= 0; i--) {
		if (std::find(after.begin(), after.end(), before[i]) == after.end())
			g_signal_emit_by_name(object, "children-changed::remove", gint(i), before[i]);
	}
	for (size_t i = 0; i < after.size(); i++) {
		if (std::find(before.begin(), before.end(), after[i]) == before.end())
			g_signal_emit_by_name(object, "children-changed::add", gint(i), after[i]);
	}
}

struct Sync {
	WindowObjects& window;
	BMessenger messenger;
	BPoint origin;
	std::unordered_map<std::string, AtkObject*> next;
	std::unordered_map<const void*, AtkObject*> byIdentity;
	std::vector<AtkObject*> fresh;

	AtkObject* Node(const AccessibleNode& description, const std::string& parentKey, size_t index,
		AtkObject* parent)
	{
		std::string key = KeyOf(description, parentKey, index);
		// Two nodes with the same key would share an object; the second gets its index added.
		if (next.count(key) != 0)
			key += "#" + std::to_string(index);
		AtkObject* object = NULL;
		auto found = window.objects.find(key);
		if (found != window.objects.end()) {
			object = found->second;
			window.objects.erase(found);
		}
		bool isNew = object == NULL;
		if (isNew) {
			object = AtkNode::New(AtkNode::KindOf(description));
			fresh.push_back(object);
		}
		next[key] = object;
		if (description.identity != nullptr)
			byIdentity[description.identity] = object;
		AtkNode* node = AtkNode::Of(object);

		std::vector<AtkObject*> children;
		// Children first, so that their objects are there when this one tells of them.
		for (size_t i = 0; i < description.children.size(); i++)
			children.push_back(Node(description.children[i], key, i, object));

		AccessibleNode before = std::move(node->node);
		node->node = description;
		node->node.children.clear();
		node->window = messenger;
		node->windowOrigin = origin;
		std::vector<AtkObject*> childrenBefore = std::move(node->children);
		node->children = children;

		if (object->accessible_parent != parent)
			atk_object_set_parent(object, parent);
		if (isNew || before.role != description.role)
			atk_object_set_role(object, RoleOf(description.role));
		if (isNew || before.name != description.name)
			atk_object_set_name(object, description.name.c_str());
		if (isNew || before.description != description.description)
			atk_object_set_description(object, description.description.c_str());
		std::vector<const void*> selected;
		if (description.hasSelection)
			selected = AtkNodeSelection::Selected(description);
		bool selectionChanged = selected != node->selected;
		node->selected = std::move(selected);
		// A new object has no earlier state to compare; it becomes known through the
		// children-changed of a parent that was there before.
		if (!isNew) {
			TellChildren(object, childrenBefore, children);
			TellStates(object, before.states, description.states);
			if (description.hasText)
				TellText(object, before, node->node);
			if (description.hasSelection && selectionChanged)
				g_signal_emit_by_name(object, "selection-changed");
		}
		return object;
	}

	// Relations and the focus of what is new, once the whole window is in place.
	void Finish()
	{
		// A field may come before its label in the tree, so byIdentity has to be complete by now.
		// The relation is told from both ends.
		for (auto& [key, object] : next) {
			AtkNode* node = AtkNode::Of(object);
			if (node->node.labelledBy == nullptr)
				continue;
			auto label = byIdentity.find(node->node.labelledBy);
			if (label == byIdentity.end())
				continue;
			atk_object_add_relationship(object, ATK_RELATION_LABELLED_BY, label->second);
			atk_object_add_relationship(label->second, ATK_RELATION_LABEL_FOR, object);
		}
		for (AtkObject* object : fresh) {
			if (AtkNode::Of(object)->node.Has(AccessibleNode::kFocused))
				atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE);
		}
	}
};

void Forget(std::unordered_map<std::string, AtkObject*>& objects)
{
	for (auto& [key, object] : objects) {
		AtkNode* node = AtkNode::Of(object);
		// The bridge may still hold a ref, so the object is marked before ours goes. children are
		// plain pointers to objects this loop also lets go.
		node->defunct = true;
		node->children.clear();
		atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
		g_object_unref(object);
	}
	objects.clear();
}

void RootChildrenChanged()
{
	std::vector<AtkObject*> children;
	for (auto& [id, window] : sWindows) {
		if (window.object != NULL)
			children.push_back(window.object);
	}
	AtkNode* root = AtkNode::Of(sRoot);
	std::vector<AtkObject*> before = root->children;
	root->children = children;
	TellChildren(sRoot, before, children);
}

// Neither active nor holding the focus.
void Deactivate(AccessibleNode* node)
{
	node->Set(AccessibleNode::kActive, false);
	node->Set(AccessibleNode::kFocused, false);
	for (AccessibleNode& child : node->children)
		Deactivate(&child);
}

// Brings the window's objects in line with its last description, as active only if it is sActive.
void Show(const void* id)
{
	WindowObjects& window = sWindows[id];
	BMessenger messenger = window.messenger;
	std::shared_ptr<AccessibleNode> description = window.description;
	if (id != sActive && description->Has(AccessibleNode::kActive)) {
		// A copy, since Apply and Drop read from window.description what the window itself said.
		auto inactive = std::make_shared<AccessibleNode>(*description);
		Deactivate(inactive.get());
		description = inactive;
	}
	AtkNode* root = AtkNode::Of(sRoot);
	// The application takes the name of the first window that has one and keeps it.
	if (root->node.name.empty() && !description->name.empty()) {
		root->node.name = description->name;
		atk_object_set_name(sRoot, description->name.c_str());
	}
	Sync sync{window, messenger, description->frame.LeftTop(), {}, {}, {}};
	AtkObject* object = sync.Node(*description, "", 0, sRoot);
	// Must come before the assignment below, which would drop the pointers left over without
	// giving up their refs.
	Forget(window.objects);
	window.objects = std::move(sync.next);
	bool isNew = window.object != object;
	window.object = object;
	if (isNew) {
		RootChildrenChanged();
		g_signal_emit_by_name(object, "create");
	}
	bool active = description->Has(AccessibleNode::kActive);
	if (active != window.active || (isNew && active))
		g_signal_emit_by_name(object, active ? "activate" : "deactivate");
	window.active = active;
	sync.Finish();
}

void Apply(const void* id, BMessenger messenger, std::shared_ptr<AccessibleNode> description)
{
	WindowObjects& window = sWindows[id];
	// Read before the new description replaces the old.
	bool said = window.description != nullptr && window.description->Has(AccessibleNode::kActive);
	bool says = description->Has(AccessibleNode::kActive);
	window.description = description;
	window.messenger = messenger;
	// A window becomes the active one when it starts to say so, or when no other is. One waiting
	// behind an alert may be described again and still say it is active: said is true and sActive
	// is the alert, so it stays inactive.
	if (says && (!said || sActive == nullptr) && sActive != id) {
		const void* before = sActive;
		sActive = id;
		// Shown again from its last description, now without the active and focused states.
		if (before != nullptr && sWindows.count(before) != 0)
			Show(before);
	} else if (!says && sActive == id) {
		sActive = nullptr;
	}
	Show(id);
}

void Drop(const void* id)
{
	auto found = sWindows.find(id);
	if (found == sWindows.end())
		return;
	AtkObject* object = found->second.object;
	if (object != NULL)
		g_signal_emit_by_name(object, "destroy");
	// Taken out of the entry, as erase destroys it; the refs are given up only after the root has
	// told which child went, since that signal passes the object.
	std::unordered_map<std::string, AtkObject*> objects = std::move(found->second.objects);
	sWindows.erase(found);
	RootChildrenChanged();
	Forget(objects);
	if (sActive != id)
		return;
	// Those that still say they are active say it again once their threads are free: the first
	// to do so (or to become active meanwhile) is the active one.
	sActive = nullptr;
	for (auto& [other, window] : sWindows) {
		if (window.description != nullptr && window.description->Has(AccessibleNode::kActive))
			window.messenger.SendMessage(kMsgAccessibleDescribe);
	}
}

// #pragma mark - AtkUtil

AtkObject* Root()
{
	return sRoot;
}

const gchar* ToolkitName()
{
	return "Tessolt";
}

const gchar* ToolkitVersion()
{
	return "1.0";
}

// "Atk:AtkObject:state-change": the bridge follows every ATK signal through emission hooks.
guint AddListener(GSignalEmissionHook listener, const gchar* event)
{
	gchar** parts = g_strsplit(event, ":", 3);
	guint id = 0;
	if (parts[0] != NULL && parts[1] != NULL && parts[2] != NULL) {
		GType type = g_type_from_name(parts[1]);
		if (type != 0) {
			// A type's signals are registered when its class or interface is first set up, so
			// without this ref the lookup below could find none.
			if (type == ATK_TYPE_OBJECT)
				g_type_class_ref(type);
			else
				g_type_default_interface_ref(type);
			guint signal = g_signal_lookup(parts[2], type);
			if (signal != 0) {
				// The hook gets its own copy of event, freed with g_free when the hook is removed.
				gulong hook = g_signal_add_emission_hook(signal, 0, listener, g_strdup(event), g_free);
				id = sNextListener++;
				sListeners[id] = {signal, hook};
			}
		}
	}
	g_strfreev(parts);
	return id;
}

void RemoveListener(guint id)
{
	auto found = sListeners.find(id);
	if (found == sListeners.end())
		return;
	g_signal_remove_emission_hook(found->second.first, found->second.second);
	sListeners.erase(found);
}

void SetUpUtil()
{
	AtkUtilClass* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
	// The bridge calls these, so Run sets them and sRoot before it starts the bridge.
	util->get_root = Root;
	util->get_toolkit_name = ToolkitName;
	util->get_toolkit_version = ToolkitVersion;
	util->add_global_event_listener = AddListener;
	util->remove_global_event_listener = RemoveListener;
}

} // namespace

bool AtkBackend::Run(const std::function<void()>& ready)
{
	if (!AtkBusProbe::WaitUntilWanted())
		return false;
	std::string error;
	// Before any other GLib or ATK call here, as those go through the tables this fills. The probe
	// may have returned without opening GLib.
	if (AtkCalls::LoadAtk(&error) != B_OK) {
		fprintf(stderr, "%s: no screen reader support: %s\n", program_invocation_short_name, error.c_str());
		return false;
	}
	GMainLoop* loop = g_main_loop_new(NULL, FALSE);
	SetUpUtil();
	sRoot = AtkNode::New(AtkNode::kPlain);
	AtkNode::Of(sRoot)->node.role = AccessibleNode::kApplication;
	atk_object_set_role(sRoot, ATK_ROLE_APPLICATION);
	if (atk_bridge_adaptor_init(NULL, NULL) != 0)
		return false;
	// The loop is not running yet; what is posted from here on waits for it.
	ready();
	g_main_loop_run(loop);
	return true;
}

void AtkBackend::Update(const void* window, BMessenger messenger, std::shared_ptr<AccessibleNode> description)
{
	// The window pointer is only a key here, as the window may be gone when the task runs.
	Post([window, messenger, description] { Apply(window, messenger, description); });
}

void AtkBackend::Remove(const void* window)
{
	Post([window] { Drop(window); });
}
