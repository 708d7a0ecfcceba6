#pragma once

#include <AccessibleNode.h>
#include <Messenger.h>
#include <Point.h>

#include <vector>

typedef struct _AtkObject AtkObject;

// One accessible object on the bus: an AtkObject whose class is made at run time (AtkNodeType),
// holding the latest description of what it stands for. Read and changed only on the bus's
// thread.
struct AtkNode {
	enum Kind { kPlain, kAction, kText, kWindow, kSelection, kKinds };

	AccessibleNode node;              // without its children
	std::vector<AtkObject*> children; // owned by the backend's table
	std::vector<const void*> selected; // the parts below it that read selected, if it has a selection
	BMessenger window;                // where its actions go
	BPoint windowOrigin;              // for extents in window coordinates
	bool defunct = false;

	static Kind KindOf(const AccessibleNode& node);
	// The node of an object of one of the types AtkNodeType made.
	static AtkNode* Of(AtkObject* object);
	static AtkObject* New(Kind kind);
	// Sends one of the object's actions, or "focus", to its window.
	static void Act(AtkObject* object, const char* action);
};
