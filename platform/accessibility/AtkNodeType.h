#pragma once

#include "AtkNode.h"

#include "AtkCalls.h"

// The GObject types of the objects on the bus, registered at first use: a plain node (AtkObject
// and AtkComponent), one with actions (AtkAction), one with text as well (AtkText), one with
// actions and a selection (AtkSelection), and a window (AtkWindow, whose signals the screen
// reader follows).
class AtkNodeType {
public:
	static GType Type(AtkNode::Kind kind);

	struct Instance {
		AtkObject parent;
		AtkNode* node;
	};
};
