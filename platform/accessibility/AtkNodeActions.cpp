/*
 * Serves AtkAction from a node's list of action names. ActionAt checks the index for the functions
 * that take one, and DoAction only passes the name to AtkNode::Act, which messages the window.
 */
#include "AtkNodeActions.h"

#include "AtkNode.h"
#include "AtkCalls.h"

namespace {

AtkNode* NodeOf(AtkAction* action)
{
	return AtkNode::Of(reinterpret_cast<AtkObject*>(action));
}

const std::string* ActionAt(AtkAction* action, gint index)
{
	AtkNode* node = NodeOf(action);
	if (node == NULL || index < 0 || index >= gint(node->node.actions.size()))
		return NULL;
	// Points into the node's own list, so the name holds only until that list changes.
	return &node->node.actions[index];
}

gboolean DoAction(AtkAction* action, gint index)
{
	const std::string* name = ActionAt(action, index);
	if (name == NULL || !NodeOf(action)->node.Has(AccessibleNode::kEnabled))
		return FALSE;
	AtkNode::Act(reinterpret_cast<AtkObject*>(action), name->c_str());
	// TRUE says the request was handed to Act, which drops it without a word if the node is
	// defunct or has no owner.
	return TRUE;
}

gint CountActions(AtkAction* action)
{
	AtkNode* node = NodeOf(action);
	return node != NULL ? gint(node->node.actions.size()) : 0;
}

const gchar* Name(AtkAction* action, gint index)
{
	const std::string* name = ActionAt(action, index);
	return name != NULL ? name->c_str() : NULL;
}

const gchar* Description(AtkAction* action, gint index)
{
	return ActionAt(action, index) != NULL ? "" : NULL;
}

} // namespace

void AtkNodeActions::Init(gpointer iface, gpointer)
{
	AtkActionIface* action = static_cast<AtkActionIface*>(iface);
	action->do_action = DoAction;
	action->get_n_actions = CountActions;
	action->get_name = Name;
	action->get_localized_name = Name;
	action->get_description = Description;
}
