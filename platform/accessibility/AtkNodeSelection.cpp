/*
 * Serves AtkSelection from the selected states of the nodes below the object, so no list of its
 * own has to be kept in step. Two kinds of index are in use: RefSelection counts along the
 * selected nodes at any depth, while IsChildSelected and AddSelection count along the choices
 * ChoicesOf finds. Adding to the selection sends a click; clearing, removing and selecting all are
 * refused.
 */
#include "AtkNodeSelection.h"

#include "AtkNode.h"
#include "AtkCalls.h"

namespace {

AtkNode* NodeOf(AtkSelection* selection)
{
	return AtkNode::Of(reinterpret_cast<AtkObject*>(selection));
}

// The parts chosen from: a combo box's are its menu's items.
AtkNode* ChoicesOf(AtkNode* node)
{
	// A menu stands in for the node only as its sole child; otherwise the node's own children are
	// the choices.
	if (node != NULL && node->children.size() == 1) {
		AtkNode* only = AtkNode::Of(node->children[0]);
		if (only != NULL && only->node.role == AccessibleNode::kMenu)
			return only;
	}
	return node;
}

void CollectSelected(AtkNode* node, std::vector<AtkObject*>* selected)
{
	for (AtkObject* child : node->children) {
		AtkNode* part = AtkNode::Of(child);
		if (part == NULL)
			continue;
		if (part->node.Has(AccessibleNode::kSelected))
			selected->push_back(child);
		// Goes on below a selected part too, so the list is depth first with a parent ahead of its
		// children.
		CollectSelected(part, selected);
	}
}

std::vector<AtkObject*> SelectedOf(AtkSelection* selection)
{
	std::vector<AtkObject*> selected;
	AtkNode* node = NodeOf(selection);
	if (node != NULL && !node->defunct)
		CollectSelected(node, &selected);
	return selected;
}

AtkObject* RefSelection(AtkSelection* selection, gint index)
{
	std::vector<AtkObject*> selected = SelectedOf(selection);
	if (index < 0 || index >= gint(selected.size()))
		return NULL;
	// The caller receives a reference of its own and must release it.
	return static_cast<AtkObject*>(g_object_ref(selected[index]));
}

gint CountSelected(AtkSelection* selection)
{
	return gint(SelectedOf(selection).size());
}

AtkNode* ChoiceAt(AtkSelection* selection, gint index)
{
	AtkNode* choices = ChoicesOf(NodeOf(selection));
	if (choices == NULL || index < 0 || index >= gint(choices->children.size()))
		return NULL;
	return AtkNode::Of(choices->children[index]);
}

gboolean IsChildSelected(AtkSelection* selection, gint index)
{
	AtkNode* choice = ChoiceAt(selection, index);
	return choice != NULL && choice->node.Has(AccessibleNode::kSelected);
}

// Choosing is what clicking the part does.
gboolean AddSelection(AtkSelection* selection, gint index)
{
	AtkNode* choices = ChoicesOf(NodeOf(selection));
	AtkNode* choice = ChoiceAt(selection, index);
	// A NULL choices makes choice NULL as well, so choices can be used below without a check. A
	// part with children of its own is not clicked.
	if (choice == NULL || !choice->node.Has(AccessibleNode::kEnabled) || !choice->children.empty())
		return FALSE;
	for (const std::string& action : choice->node.actions) {
		if (action == "click") {
			AtkNode::Act(choices->children[index], "click");
			return TRUE;
		}
	}
	return FALSE;
}

gboolean Refuse(AtkSelection*)
{
	return FALSE;
}

gboolean RefuseAt(AtkSelection*, gint)
{
	return FALSE;
}

// Walks a description in the same order as CollectSelected walks the nodes, but gathers
// identities, which can be compared without any AtkObject.
void Collect(const AccessibleNode& node, std::vector<const void*>* selected)
{
	for (const AccessibleNode& child : node.children) {
		if (child.Has(AccessibleNode::kSelected))
			selected->push_back(child.identity);
		Collect(child, selected);
	}
}

} // namespace

std::vector<const void*> AtkNodeSelection::Selected(const AccessibleNode& description)
{
	std::vector<const void*> selected;
	Collect(description, &selected);
	return selected;
}

void AtkNodeSelection::Init(gpointer iface, gpointer)
{
	AtkSelectionIface* selection = static_cast<AtkSelectionIface*>(iface);
	selection->add_selection = AddSelection;
	selection->clear_selection = Refuse;
	selection->ref_selection = RefSelection;
	selection->get_selection_count = CountSelected;
	selection->is_child_selected = IsChildSelected;
	selection->remove_selection = RefuseAt;
	selection->select_all_selection = Refuse;
}
