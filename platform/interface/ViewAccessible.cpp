// The accessible side of every view: what a plain view is told as.

#include <View.h>

#include "AccessibleNode.h"
#include "StringRecorder.h"

#include <InterfaceDefs.h>

// Gives a plain view its accessible description by running its drawing code against a
// StringRecorder: the non-empty strings it draws, joined by spaces, become the name and turn the
// role from panel to label; otherwise the role stays panel.
std::vector<std::string> BView::RecordStrings(const std::function<void()>& draw)
{
	StringRecorder recorder;
	draw();
	return recorder.Strings();
}

void BView::DescribeAccessible(AccessibleNode* node, AccessibleNames*)
{
	node->role = AccessibleNode::kPanel;
	if ((Flags() & B_WILL_DRAW) == 0)
		return;
	std::string text;
	for (const std::string& string : RecordStrings([this] { Draw(Bounds()); })) {
		if (string.empty())
			continue;
		if (!text.empty())
			text += ' ';
		text += string;
	}
	if (text.empty())
		return;
	node->role = AccessibleNode::kLabel;
	node->name = text;
}

void BView::DoAccessibleAction(const AccessibleAction&)
{
}
