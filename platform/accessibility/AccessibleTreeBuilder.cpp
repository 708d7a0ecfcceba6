/*
 * Describes a window as a tree of nodes by walking its views from the top, each view filling in
 * its own node before its child views are added below it. When a parent's children are complete,
 * fields that still lack a name take the text of the nearest label to their left. FindView goes
 * the other way and looks for a pointer kept from such a tree among the views the window has now.
 */
#include "AccessibleTreeBuilder.h"

#include <InterfaceDefs.h>
#include <View.h>
#include <Window.h>

#include <cmath>

namespace {

// The text that names a field from beside it: a label's, or the title of a pop-up's menu.
const std::string* LabelText(const AccessibleNode& node)
{
	if (node.role == AccessibleNode::kLabel && !node.name.empty())
		return &node.name;
	if (node.role == AccessibleNode::kComboBox && !node.children.empty()
		&& !node.children[0].name.empty())
		return &node.children[0].name;
	return nullptr;
}

bool TakesLabel(const AccessibleNode& node)
{
	// A field that already named itself keeps its name.
	switch (node.role) {
		case AccessibleNode::kText:
		case AccessibleNode::kPasswordText:
		case AccessibleNode::kList:
		case AccessibleNode::kProgressBar:
			return node.name.empty();
		default:
			return false;
	}
}

// Nodes of a view's parts that do not yet say whose they are.
void Own(AccessibleNode* node, const void* owner, std::vector<int32>* path)
{
	for (size_t i = 0; i < node->children.size(); i++) {
		AccessibleNode& child = node->children[i];
		// path holds the child indexes from the view down to this part: the third child of the
		// first part gets 0, 2.
		path->push_back(int32(i));
		child.owner = owner;
		child.path = *path;
		Own(&child, owner, path);
		path->pop_back();
	}
}

} // namespace

AccessibleNode AccessibleTreeBuilder::Describe(BWindow* window, AccessibleNames* names)
{
	names->Next();
	AccessibleNode node;
	node.identity = window;
	node.frame = window->Frame();
	if (!window->IsHidden())
		node.states |= AccessibleNode::kShowing;
	if (window->IsActive())
		node.states |= AccessibleNode::kActive;
	node.states |= AccessibleNode::kEnabled;
	window->DescribeAccessible(&node);
	bool showing = !window->IsHidden();
	for (int32 i = 0; i < window->CountChildren(); i++) {
		node.children.emplace_back();
		// back() stays valid meanwhile: the call adds to that node's children, not to this vector.
		DescribeView(window->ChildAt(i), &node.children.back(), names, showing, window->IsActive(),
			window->CurrentFocus());
	}
	NameFromLabels(&node);
	return node;
}

void AccessibleTreeBuilder::DescribeView(BView* view, AccessibleNode* node, AccessibleNames* names,
	bool windowShowing, bool windowActive, BView* focus)
{
	node->identity = view;
	node->owner = view;
	node->frame = view->ConvertToScreen(view->Bounds());
	bool showing = windowShowing && !view->IsHidden();
	node->Set(AccessibleNode::kShowing, showing);
	node->Set(AccessibleNode::kEnabled, true);
	node->Set(AccessibleNode::kFocusable, (view->Flags() & B_NAVIGABLE) != 0);
	node->Set(AccessibleNode::kFocused, view == focus && windowActive);
	// After the defaults above, so that a view can change them.
	view->DescribeAccessible(node, names);
	std::vector<int32> path;
	// Before the child views are added, since each of those sets its own owner and would otherwise
	// be given this one.
	Own(node, view, &path);
	for (int32 i = 0; i < view->CountChildren(); i++) {
		node->children.emplace_back();
		DescribeView(view->ChildAt(i), &node->children.back(), names, showing, windowActive, focus);
	}
	NameFromLabels(node);
}

void AccessibleTreeBuilder::NameFromLabels(AccessibleNode* parent)
{
	for (AccessibleNode& field : parent->children) {
		AccessibleNode* target = &field;
		// A list in its scroll view is named from beside the scroll view.
		if (field.role == AccessibleNode::kScrollPane) {
			for (AccessibleNode& inner : field.children) {
				if (inner.role == AccessibleNode::kList)
					target = &inner;
			}
		}
		if (!TakesLabel(*target))
			continue;
		const AccessibleNode* best = nullptr;
		float bestGap = 0;
		for (const AccessibleNode& label : parent->children) {
			if (&label == &field || LabelText(label) == nullptr)
				continue;
			bool sameRow = label.frame.top <= field.frame.bottom && label.frame.bottom >= field.frame.top;
			// With the field's left edge at 105, a label ending at 100 has a gap of 5 and wins
			// over one ending at 40, whose gap is 65. An overlap of up to 2 still counts as
			// beside.
			float gap = field.frame.left - label.frame.right;
			if (!sameRow || gap < -2)
				continue;
			if (best == nullptr || gap < bestGap) {
				best = &label;
				bestGap = gap;
			}
		}
		if (best != nullptr) {
			target->name = *LabelText(*best);
			target->labelledBy = best->identity;
		}
	}
}

BView* AccessibleTreeBuilder::FindView(BWindow* window, const void* wanted)
{
	std::vector<BView*> views;
	for (int32 i = 0; i < window->CountChildren(); i++)
		views.push_back(window->ChildAt(i));
	while (!views.empty()) {
		BView* view = views.back();
		views.pop_back();
		// wanted is only compared, so it may point to a view that has gone.
		if (view == wanted)
			return view;
		for (int32 i = 0; i < view->CountChildren(); i++)
			views.push_back(view->ChildAt(i));
	}
	return nullptr;
}
