/*
 * Sorts descriptions into object kinds, makes the objects and finds the node behind one, and turns
 * a requested action into a message for the node's window.
 */
#include "AtkNode.h"

#include "Accessibility.h"
#include "AtkNodeType.h"

#include <Message.h>

AtkNode::Kind AtkNode::KindOf(const AccessibleNode& node)
{
	switch (node.role) {
		case AccessibleNode::kFrame:
		case AccessibleNode::kDialog:
		case AccessibleNode::kAlert:
		case AccessibleNode::kWindow:
			return kWindow;
		default:
			break;
	}
	// The first match wins: a node with a selection, text and actions becomes kSelection.
	if (node.hasSelection)
		return kSelection;
	if (node.hasText)
		return kText;
	return node.actions.empty() ? kPlain : kAction;
}

AtkNode* AtkNode::Of(AtkObject* object)
{
	// Checking against the plain type is enough, because AtkNodeType derives the other kinds from
	// it.
	if (object == NULL
		|| !g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(object), AtkNodeType::Type(kPlain)))
		return NULL;
	return reinterpret_cast<AtkNodeType::Instance*>(object)->node;
}

AtkObject* AtkNode::New(Kind kind)
{
	return static_cast<AtkObject*>(g_object_new(AtkNodeType::Type(kind), NULL));
}

void AtkNode::Act(AtkObject* object, const char* action)
{
	AtkNode* node = Of(object);
	if (node == NULL || node->defunct || node->node.owner == nullptr)
		return;
	BMessage message(kMsgAccessibleAction);
	message.AddPointer("view", node->node.owner);
	for (int32 index : node->node.path)
		message.AddInt32("path", index);
	message.AddString("action", action);
	node->window.SendMessage(&message);
}
