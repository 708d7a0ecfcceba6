#pragma once

#include <AccessibleNode.h>

#include <vector>

class BView;
class BWindow;

// Describes a window and every view in it, in the order of the views, for a screen reader.
// On the window's thread with the window locked.
class AccessibleTreeBuilder {
public:
	static AccessibleNode Describe(BWindow* window, AccessibleNames* names);

	// The view of window that node stands for, or NULL when it has gone.
	static BView* FindView(BWindow* window, const void* view);

private:
	static void DescribeView(BView* view, AccessibleNode* node, AccessibleNames* names,
		bool windowShowing, bool windowActive, BView* focus);
	static void NameFromLabels(AccessibleNode* parent);
};
