/*
 * Registers the GObject types and supplies what the kinds have in common: children, states,
 * extents and focus. Each object owns one AtkNode, made in InitInstance and deleted in Finalize,
 * and the functions between reach it through AtkNode::Of. Action and window derive from plain,
 * text and selection from action, so the class functions set up once for plain are inherited by
 * the rest.
 */
#include "AtkNodeType.h"

#include "AtkNodeActions.h"
#include "AtkNodeSelection.h"
#include "AtkNodeText.h"

#include <mutex>

namespace {

// Set by InitClass before the first object exists; Finalize needs it to pass control up to
// AtkObject.
AtkObjectClass* sParentClass = NULL;

// A node state may appear twice: kEnabled gives both ENABLED and SENSITIVE, kShowing both SHOWING
// and VISIBLE. RefStateSet goes through the whole table, so every matching row counts.
const struct {
	uint32 state;
	AtkStateType atk;
} kStates[] = {
	{AccessibleNode::kFocusable, ATK_STATE_FOCUSABLE},
	{AccessibleNode::kFocused, ATK_STATE_FOCUSED},
	{AccessibleNode::kCheckable, ATK_STATE_CHECKABLE},
	{AccessibleNode::kChecked, ATK_STATE_CHECKED},
	{AccessibleNode::kEnabled, ATK_STATE_ENABLED},
	{AccessibleNode::kEnabled, ATK_STATE_SENSITIVE},
	{AccessibleNode::kSelectable, ATK_STATE_SELECTABLE},
	{AccessibleNode::kSelected, ATK_STATE_SELECTED},
	{AccessibleNode::kShowing, ATK_STATE_SHOWING},
	{AccessibleNode::kShowing, ATK_STATE_VISIBLE},
	{AccessibleNode::kEditable, ATK_STATE_EDITABLE},
	{AccessibleNode::kActive, ATK_STATE_ACTIVE},
	{AccessibleNode::kModal, ATK_STATE_MODAL},
	{AccessibleNode::kSingleLine, ATK_STATE_SINGLE_LINE},
	{AccessibleNode::kExpandable, ATK_STATE_EXPANDABLE},
	{AccessibleNode::kExpanded, ATK_STATE_EXPANDED},
	{AccessibleNode::kMultiSelectable, ATK_STATE_MULTISELECTABLE},
	{AccessibleNode::kDefault, ATK_STATE_DEFAULT},
	{AccessibleNode::kHorizontal, ATK_STATE_HORIZONTAL},
	{AccessibleNode::kVertical, ATK_STATE_VERTICAL},
};

gint NChildren(AtkObject* object)
{
	AtkNode* node = AtkNode::Of(object);
	return node != NULL ? gint(node->children.size()) : 0;
}

AtkObject* RefChild(AtkObject* object, gint index)
{
	AtkNode* node = AtkNode::Of(object);
	if (node == NULL || index < 0 || index >= gint(node->children.size()))
		return NULL;
	// The caller owns the added reference; the one held by the backend's table is untouched.
	return static_cast<AtkObject*>(g_object_ref(node->children[index]));
}

gint IndexInParent(AtkObject* object)
{
	// The answer is -1 without a parent, with a parent of a foreign type, or when the parent's
	// list does not hold this object.
	AtkNode* parent = object->accessible_parent != NULL ? AtkNode::Of(object->accessible_parent) : NULL;
	if (parent == NULL)
		return -1;
	for (size_t i = 0; i < parent->children.size(); i++) {
		if (parent->children[i] == object)
			return gint(i);
	}
	return -1;
}

AtkStateSet* RefStateSet(AtkObject* object)
{
	AtkStateSet* set = atk_state_set_new();
	AtkNode* node = AtkNode::Of(object);
	// A defunct object reports that state alone, whatever its last description said.
	if (node == NULL || node->defunct) {
		atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
		return set;
	}
	for (const auto& state : kStates) {
		if (node->node.Has(state.state))
			atk_state_set_add_state(set, state.atk);
	}
	return set;
}

void Finalize(GObject* object)
{
	AtkNodeType::Instance* instance = reinterpret_cast<AtkNodeType::Instance*>(object);
	// The children are not released here, since the backend's table owns them. The parent's
	// finalize must still run to release what AtkObject itself holds.
	delete instance->node;
	instance->node = NULL;
	reinterpret_cast<GObjectClass*>(sParentClass)->finalize(object);
}

void InitInstance(GTypeInstance* instance, gpointer)
{
	reinterpret_cast<AtkNodeType::Instance*>(instance)->node = new AtkNode;
}

void InitClass(gpointer klass, gpointer)
{
	// Runs for the plain type only. If a derived type ran it as well, the parent class would
	// become the plain one and Finalize would call itself without end.
	sParentClass = static_cast<AtkObjectClass*>(g_type_class_peek_parent(klass));
	AtkObjectClass* atk = static_cast<AtkObjectClass*>(klass);
	atk->get_n_children = NChildren;
	atk->ref_child = RefChild;
	atk->get_index_in_parent = IndexInParent;
	atk->ref_state_set = RefStateSet;
	static_cast<GObjectClass*>(klass)->finalize = Finalize;
}

void Extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType type)
{
	AtkNode* node = AtkNode::Of(reinterpret_cast<AtkObject*>(component));
	BRect frame = node != NULL ? node->node.frame : BRect();
	// A missing node leaves the default rectangle, which is invalid, so past this test node is not
	// NULL.
	if (!frame.IsValid()) {
		*x = *y = *width = *height = -1;
		return;
	}
	// With the window at x 100, a frame from 110 to 129 starts at 10 in window coordinates. BRect
	// includes both edges, so its width of 19 covers 20 pixels, hence the 1 added below.
	if (type == ATK_XY_WINDOW)
		frame.OffsetBy(-node->windowOrigin.x, -node->windowOrigin.y);
	*x = gint(frame.left);
	*y = gint(frame.top);
	*width = gint(frame.IntegerWidth() + 1);
	*height = gint(frame.IntegerHeight() + 1);
}

gboolean GrabFocus(AtkComponent* component)
{
	AtkObject* object = reinterpret_cast<AtkObject*>(component);
	AtkNode* node = AtkNode::Of(object);
	if (node == NULL || !node->node.Has(AccessibleNode::kFocusable))
		return FALSE;
	// Focus is not looked up in the node's actions; being focusable is enough.
	AtkNode::Act(object, "focus");
	return TRUE;
}

void InitComponent(gpointer iface, gpointer)
{
	AtkComponentIface* component = static_cast<AtkComponentIface*>(iface);
	component->get_extents = Extents;
	component->grab_focus = GrabFocus;
}

// The window interface is wanted for its signals, so there are no functions to fill in.
void InitWindow(gpointer, gpointer)
{
}

GType Register(GType parent, const char* name, GInterfaceInitFunc init, GType iface, bool base)
{
	GTypeInfo info = {};
	info.class_size = sizeof(AtkObjectClass);
	info.instance_size = sizeof(AtkNodeType::Instance);
	// GObject runs the instance_init of each ancestor for a new object. Setting it on derived
	// types too would make a second AtkNode and lose the first.
	if (base) {
		info.class_init = InitClass;
		info.instance_init = InitInstance;
	}
	GType type = g_type_register_static(parent, name, &info, GTypeFlags(0));
	GInterfaceInfo interface = {init, NULL, NULL};
	g_type_add_interface_static(type, iface, &interface);
	return type;
}

} // namespace

GType AtkNodeType::Type(AtkNode::Kind kind)
{
	static GType types[AtkNode::kKinds];
	static std::once_flag once;
	// The names can be registered only once in a process, and threads may ask at the same time. A
	// parent must come before the types derived from it, so plain and action are made first.
	std::call_once(once, [] {
		GType plain = Register(ATK_TYPE_OBJECT, "TessoltAccessible", InitComponent, ATK_TYPE_COMPONENT, true);
		GType action = Register(plain, "TessoltAccessibleAction", AtkNodeActions::Init, ATK_TYPE_ACTION, false);
		GType text = Register(action, "TessoltAccessibleText", AtkNodeText::Init, ATK_TYPE_TEXT, false);
		GType window = Register(plain, "TessoltAccessibleWindow", InitWindow, ATK_TYPE_WINDOW, false);
		GType selection = Register(action, "TessoltAccessibleSelection", AtkNodeSelection::Init,
			ATK_TYPE_SELECTION, false);
		types[AtkNode::kPlain] = plain;
		types[AtkNode::kAction] = action;
		types[AtkNode::kText] = text;
		types[AtkNode::kWindow] = window;
		types[AtkNode::kSelection] = selection;
	});
	return types[kind];
}
